// Every ordered pair of the 17 pixel formats, in every shape a target takes
// (LINEAR whole tiles, not whole tiles and an odd pitch; TILED_2K and
// TILED_4K whole and not whole), through the public entry point on every code
// tier the processor has, each with no flags, flagged portable-only and with
// executable memory refused, and the wide tiers also with every store that
// may stream streaming. All of these runs must write the same bytes. A pair the library serves must be
// written on every run, one it refuses on none, and no run may change a byte
// of the target surface outside the rectangle's pixels or of the memory
// around the surface. The counters prove that the routine tiers really ran
// routines, so the comparison cannot pass by every run taking the portable
// path.
//
// One test per source format, so that shards of the suite split the work.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codegen/fragment_table.h"
#include "format/code_tier_order.h"
#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"
#include "platform/executable_memory.h"
#include "portable/converter_table.h"
#include "support/code_tier.h"
#include "support/guarded_buffer.h"
#include "support/transfer_request.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace {

constexpr uint32_t LIN = hox::LINEAR, T2K = hox::TILED_2K, T4K = hox::TILED_4K;

// A target shape: the rectangle (at the origin of both surfaces), the
// target surface around it, and the target's extra pitch bytes.
struct Shape {
    const char *name;
    uint32_t sourceTiling;
    uint32_t targetTiling;
    uint32_t width, height;              // the rectangle
    uint32_t surfaceWidth, surfaceHeight;  // the target surface, in pixels
    uint32_t extraPitch;                 // bytes past the target's pixel rows
    bool sourceGuardBefore;              // source starts right after a guard page
};

// Widths and heights are multiples of every format's tile where the shape
// says whole (LINEAR tiles are at most 128 pixels wide; TILED_2K tiles 64 x
// 32 at most, TILED_4K 64 x 64), and a few pixels off where it does not.
const Shape kShapes[] = {
    {"LINEAR whole tiles", LIN, LIN, 256, 2, 256, 2, 0, false},
    {"LINEAR not whole tiles", LIN, LIN, 133, 3, 133, 3, 0, true},
    {"LINEAR odd pitch", LIN, LIN, 128, 3, 128, 4, 1, false},
    {"TILED_2K whole tiles", LIN, T2K, 64, 32, 64, 32, 0, true},
    {"TILED_2K not whole tiles", LIN, T2K, 40, 20, 64, 32, 0, false},
    {"TILED_4K whole tiles", LIN, T4K, 64, 64, 64, 64, 0, false},
    {"TILED_4K not whole tiles", LIN, T4K, 40, 24, 64, 64, 0, true},
    // Tiled sources into their own layout, which the MMX tier also serves.
    {"TILED_2K to TILED_2K whole tiles", T2K, T2K, 64, 32, 64, 32, 0, false},
    {"TILED_4K to TILED_4K whole tiles", T4K, T4K, 64, 64, 64, 64, 0, true},
};

// Bytes before a target surface that no run may write.
constexpr uint32_t kCanaryBytes = 64;

uint8_t fillByte(size_t k) { return static_cast<uint8_t>(0xA5 ^ (k * 7)); }

// A target surface against a guard page after its last byte, with checked
// canary bytes before its first.
struct TargetMemory {
    std::unique_ptr<hoxtest::GuardedBuffer> buffer;
    size_t surfaceBytes;
    TargetMemory(size_t bytes) : buffer(new hoxtest::GuardedBuffer(bytes + kCanaryBytes)), surfaceBytes(bytes) {
        for (size_t k = 0; k < buffer->size(); ++k) buffer->data()[k] = fillByte(k);
    }
    uint8_t *surface() { return buffer->data() + kCanaryBytes; }
    std::vector<uint8_t> snapshot() const {
        return std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->size());
    }
};

bool isPixelFormat(const hox::FormatInfo &f) { return f.blockKind == 0; }

bool layoutHolds(uint32_t tiling, uint32_t code) { return hox::surfaceTile(tiling, code).width != 0; }

// What the converter table says of the pair; equal codes are a copy.
bool libraryServesPair(uint32_t source, uint32_t target) {
    return source == target || hox::converterCell(hox::formatIndex(source), hox::formatIndex(target)) != nullptr;
}

bool slotHasRoutine(uint32_t source, uint32_t target) {
    const hox::FragmentSlotKind kind = hox::fragmentSlotKind(
        hox::fragmentSlot(hox::conversionFragmentSlot(hox::formatIndex(source), hox::formatIndex(target))));
    return kind == hox::FragmentSlotKind::Fragment || kind == hox::FragmentSlotKind::RawCopy;
}

// How a run differs from a plain transfer on its tier.
enum class Way {
    Default,
    PortableOnly,   // the target flagged hoxTargetFlag_PortableOnly
    MemoryRefused,  // the system refuses executable memory
    Streaming,      // every target that may stream its stores streams them
};

struct PathRun {
    hoxCodeTier tier;
    Way way;
    std::string name() const {
        static const char *const kWays[] = {" default", " portable-only", " memory refused", " streaming"};
        return std::string(hoxtest::tierName(tier)) + kWays[static_cast<int>(way)];
    }
    bool routinesMayServe() const {
        return tier != hoxTier_Portable && hoxtest::kBuildMakesRoutines &&
               (way == Way::Default || way == Way::Streaming);
    }
};

// The surroundings of a run for the life of the object: refused executable
// memory, or streaming thresholds of 0.
struct ScopedWay {
    explicit ScopedWay(Way way) : way(way) {
        if (way == Way::MemoryRefused) hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::Always);
        if (way == Way::Streaming) {
            hox::overrideStreamingThreshold(0);
            hox::overrideTiledStreamingThreshold(0);
        }
    }
    ~ScopedWay() {
        if (way == Way::MemoryRefused) hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::None);
        if (way == Way::Streaming) hox::restoreStreamingThreshold();
    }
    ScopedWay(const ScopedWay &) = delete;
    ScopedWay &operator=(const ScopedWay &) = delete;
    Way way;
};

struct Outcome {
    std::vector<uint8_t> bytes;  // canary and target surface after the run
    bool byRoutine;
};

// The source for a pair and shape: the rectangle's size, tightly pitched,
// random bytes.
struct SourceMemory {
    std::unique_ptr<hoxtest::GuardedBuffer> buffer;
    SurfaceDesc desc{};
    SourceMemory(uint32_t code, const Shape &shape, uint32_t seed) {
        const uint32_t pitch = shape.width * hox::bitsPerPixel(code) / 8;
        buffer.reset(new hoxtest::GuardedBuffer(size_t(pitch) * shape.height, !shape.sourceGuardBefore));
        uint32_t v = seed * 2654435761u + 1;
        for (size_t k = 0; k < buffer->size(); ++k) {
            v = v * 1664525u + 1013904223u;
            buffer->data()[k] = static_cast<uint8_t>(v >> 24);
        }
        desc = hoxtest::surfaceDesc(code, shape.sourceTiling, buffer->data(), pitch, shape.height);
    }
};

SurfaceDesc targetDesc(uint32_t code, const Shape &shape, uint8_t *base) {
    const uint32_t pitch = shape.surfaceWidth * hox::bitsPerPixel(code) / 8 + shape.extraPitch;
    return hoxtest::surfaceDesc(code, shape.targetTiling, base, pitch, shape.surfaceHeight);
}

// Which bytes of the target surface the rectangle's pixels occupy.
std::vector<bool> rectangleBytes(const SurfaceDesc &target, const Shape &shape) {
    const hox::SurfaceAddressing a = hox::deriveAddressing(target);
    const uint32_t bytes = hox::bitsPerPixel(target.format) / 8;
    std::vector<bool> covered(size_t(target.pitch) * target.height, false);
    for (uint32_t y = 0; y < shape.height; ++y) {
        for (uint32_t x = 0; x < shape.width; ++x) {
            const uint32_t offset = hox::pixelOffset(a, x, y);
            for (uint32_t b = 0; b < bytes; ++b) covered[offset + b] = true;
        }
    }
    return covered;
}

class AllPairsDifferential : public ::testing::TestWithParam<uint32_t> {
protected:
    void TearDown() override { hox::clearRoutineCache(); }

    // The runs of this processor: every tier it has, each in the ways that
    // change something on it (in a build without routines, every tier of the
    // row functions).
    static std::vector<PathRun> runs() {
        std::vector<PathRun> all;
        for (hoxCodeTier tier : {hoxTier_Portable, hoxTier_MMX, hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
            hoxtest::ScopedCodeTier scoped(tier);
            if (scoped.active != tier && hox::activeRowCodeTier() != tier) continue;
            all.push_back({tier, Way::Default});
            all.push_back({tier, Way::PortableOnly});
            if (tier != hoxTier_Portable) all.push_back({tier, Way::MemoryRefused});
            if (hox::isWideTier(tier)) all.push_back({tier, Way::Streaming});
        }
        return all;
    }

    Outcome transfer(uint32_t sourceCode, uint32_t targetCode, const Shape &shape, bool portableOnly) {
        SourceMemory source(sourceCode, shape, sourceCode * 31 + targetCode);
        const SurfaceDesc probe = targetDesc(targetCode, shape, nullptr);
        TargetMemory target(size_t(probe.pitch) * probe.height);
        hoxtest::TransferRequest request(source.desc, 0, 0, shape.width, shape.height);
        request.addTarget(targetDesc(targetCode, shape, target.surface()),
                          hoxtest::targetRect(0, 0, int32_t(shape.width), int32_t(shape.height)), 1.0f, 1.0f,
                          portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
        const uint32_t before = hox::transferCounters().targetsServedByRoutine;
        EXPECT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
        return {target.snapshot(), hox::transferCounters().targetsServedByRoutine != before};
    }
};

TEST_P(AllPairsDifferential, EveryTierAndPathWritesTheSameBytes) {
    const hox::FormatInfo &source = hox::kFormatCatalogue[GetParam()];
    const std::vector<PathRun> all = runs();
    ASSERT_GE(all.size(), 4u) << "the portable tier and one other at least";

    // outcomes[target][shape][run]
    std::vector<std::vector<std::vector<Outcome>>> outcomes(
        hox::kFormatCount, std::vector<std::vector<Outcome>>(std::size(kShapes)));
    for (const PathRun &run : all) {
        hoxtest::ScopedCodeTier scoped(run.tier);
        ScopedWay way(run.way);
        hox::clearRoutineCache();
        const hox::TransferCounters before = hox::transferCounters();
        for (const hox::FormatInfo &target : hox::kFormatCatalogue) {
            if (!isPixelFormat(target)) continue;
            for (size_t s = 0; s < std::size(kShapes); ++s)
                outcomes[hox::formatIndex(target.code)][s].push_back(
                    transfer(source.code, target.code, kShapes[s], run.way == Way::PortableOnly));
        }
        // Every routine of a streaming run may stream: LINEAR targets always can.
        if (run.way == Way::Streaming &&
            hox::transferCounters().targetsServedByRoutine != before.targetsServedByRoutine) {
            EXPECT_GT(hox::transferCounters().streamingRoutineCalls, before.streamingRoutineCalls) << run.name();
        }
    }

    for (const hox::FormatInfo &target : hox::kFormatCatalogue) {
        if (!isPixelFormat(target)) continue;
        for (size_t s = 0; s < std::size(kShapes); ++s) {
            const Shape &shape = kShapes[s];
            SCOPED_TRACE(testing::Message() << source.name << " to " << target.name << ", " << shape.name);
            const std::vector<Outcome> &got = outcomes[hox::formatIndex(target.code)][s];
            const SurfaceDesc desc = targetDesc(target.code, shape, nullptr);
            const bool served = libraryServesPair(source.code, target.code) && layoutHolds(shape.sourceTiling, source.code) &&
                                layoutHolds(shape.targetTiling, target.code);
            std::vector<bool> inside;
            if (served) inside = rectangleBytes(desc, shape);

            for (size_t r = 0; r < got.size(); ++r) {
                const std::vector<uint8_t> &bytes = got[r].bytes;
                SCOPED_TRACE(all[r].name());
                size_t written = 0, outsideChanged = 0;
                for (size_t k = 0; k < bytes.size(); ++k) {
                    if (bytes[k] == fillByte(k)) continue;
                    const bool inRect = served && k >= kCanaryBytes && inside[k - kCanaryBytes];
                    if (inRect)
                        ++written;
                    else
                        ++outsideChanged;
                }
                EXPECT_EQ(outsideChanged, 0u) << "bytes outside the rectangle changed";
                if (served) {
                    EXPECT_GT(written, 0u) << "a served pair left untouched";
                }
                if (r == 0) continue;
                const std::vector<uint8_t> &first = got[0].bytes;
                size_t k = 0;
                while (k < bytes.size() && bytes[k] == first[k]) ++k;
                EXPECT_EQ(k, bytes.size()) << "differs from " << all[0].name() << " at byte "
                                           << int64_t(k) - int64_t(kCanaryBytes) << " of the surface: "
                                           << int(bytes[k]) << " against " << int(first[k]);
            }

            // Routines ran where the fragment table has one, on every
            // routine tier: LINEAR whole tiles are their plainest case.
            // Conversions into RAW16 may go the portable way, which is faster;
            // a build without the MMX tier has no routine for the pairs only
            // that tier converts.
            const bool routineExpected = s == 0 && slotHasRoutine(source.code, target.code) &&
                                         target.code != hoxFormat_RAW16 &&
                                         (hox::kHasMmxTier || !hoxtest::onlyMmxRoutinesConvert(source.code, target.code));
            for (size_t r = 0; r < got.size(); ++r) {
                if (!all[r].routinesMayServe()) {
                    EXPECT_FALSE(got[r].byRoutine) << all[r].name();
                } else if (routineExpected) {
                    EXPECT_TRUE(got[r].byRoutine) << all[r].name() << " served it without a routine";
                }
            }
        }
    }
}

std::vector<uint32_t> pixelFormatIndices() {
    std::vector<uint32_t> indices;
    for (const hox::FormatInfo &f : hox::kFormatCatalogue)
        if (isPixelFormat(f)) indices.push_back(hox::formatIndex(f.code));
    return indices;
}

INSTANTIATE_TEST_SUITE_P(FromEachPixelFormat, AllPairsDifferential, ::testing::ValuesIn(pixelFormatIndices()),
                         [](const testing::TestParamInfo<uint32_t> &info) {
                             return std::string(hox::kFormatCatalogue[info.param].name);
                         });

}  // namespace
