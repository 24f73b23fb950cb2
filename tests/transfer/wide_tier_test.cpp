// The wide code tiers against the portable path, through the public entry
// point: every pair of format codes on every layout pair, in shapes with odd
// pitches, several rows and single tiles, on surfaces against guard pages at
// either end. The counters prove which tier served each target, so a wide
// tier cannot pass by leaving its work to the MMX tier or the portable path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "format/code_tier_order.h"
#include "codegen/fragment_table.h"
#include "format/surface_addressing.h"
#include "hardening/hostile_request.h"
#include "hardening/hostile_transfer.h"
#include "support/fuzz_corpus.h"
#include "support/transfer_request.h"
#include "portable/converter_table.h"
#include "support/code_tier.h"
#include "transfer/generated_path_surfaces.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"
#include "support/versioned_record.h"

namespace {


constexpr uint32_t LIN = hox::LINEAR, T2K = hox::TILED_2K, T4K = hox::TILED_4K;

struct LayoutPair {
    uint32_t source, target;
};
const LayoutPair kLayoutPairs[] = {{LIN, LIN}, {LIN, T2K}, {LIN, T4K}, {T2K, T2K}, {T4K, T4K}};

// A surface of exactly pitch x height bytes, its last byte before a guard
// page or its first byte after one.
struct Surface {
    std::unique_ptr<hoxtest::GuardedBuffer> memory;
    SurfaceDesc desc{};
    Surface(uint32_t format, uint32_t tiling, uint32_t pitch, uint32_t height, bool endAligned)
        : memory(new hoxtest::GuardedBuffer(size_t(pitch) * height, endAligned)) {
        desc.format = format;
        desc.tiling = tiling;
        desc.pitch = pitch;
        desc.height = height;
        desc.base = memory->data();
    }
    uint8_t *bytes() { return memory->data(); }
    size_t size() const { return memory->size(); }
};

// 8- and 16-bit sources run through every value when they have enough pixels.
void fillSource(Surface &s) {
    uint32_t bits = hox::bitsPerPixel(s.desc.format);
    uint8_t *p = s.bytes();
    if (bits == 16) {
        for (size_t k = 0; k + 1 < s.size(); k += 2) {
            uint32_t v = uint32_t(k / 2) * 40503u + 777u;
            p[k] = uint8_t(v);
            p[k + 1] = uint8_t(v >> 8);
        }
    } else if (bits == 8) {
        for (size_t k = 0; k < s.size(); ++k) p[k] = uint8_t(k * 167u + 3u);
    } else {
        uint32_t v = s.desc.format * 2654435761u;
        for (size_t k = 0; k < s.size(); ++k) {
            v = v * 1664525u + 1013904223u;
            p[k] = uint8_t(v >> 24);
        }
    }
}

uint8_t targetFill(size_t k) { return uint8_t(0x5A ^ (k * 13)); }

void fillTarget(Surface &s) {
    for (size_t k = 0; k < s.size(); ++k) s.bytes()[k] = targetFill(k);
}

hox::FragmentSlotKind slotKind(uint32_t source, uint32_t target) {
    return hox::fragmentSlotKind(hox::fragmentSlot(
        hox::conversionFragmentSlot(hox::formatIndex(source), hox::formatIndex(target))));
}

bool oneOf(uint32_t code, std::initializer_list<uint32_t> codes) {
    for (uint32_t c : codes)
        if (c == code) return true;
    return false;
}

// What the wide tiers serve, stated apart from the planner: LINEAR to LINEAR
// of whole-byte pixels, same-size raw copies, and the composite conversions
// between the formats with wide stages (the L4A4 targets of the luminance
// and alpha sources have direct fragments of their own and stay MMX); LINEAR
// to TILED_2K and TILED_4K copies of one 8-, 16- or 32-bit format, and the
// same conversions into either tiled layout.
bool wideTierServes(uint32_t s, uint32_t t, const LayoutPair &layouts) {
    auto wholeBytes = [](uint32_t f) {
        uint32_t b = hox::bitsPerPixel(f);
        return (f & 0x30000) == 0 && (b == 8 || b == 16 || b == 24 || b == 32);
    };
    hox::FragmentSlotKind kind = slotKind(s, t);
    if (layouts.source == LIN && (layouts.target == T4K || layouts.target == T2K) && s == t)
        return wholeBytes(s) && hox::bitsPerPixel(s) != 24 && kind == hox::FragmentSlotKind::RawCopy;
    // Conversions into either tiled layout (whose formats have 8, 16 or 32 bits).
    const bool tiledConversion = layouts.source == LIN && (layouts.target == T4K || layouts.target == T2K);
    if (layouts.source != LIN || (layouts.target != LIN && !tiledConversion)) return false;
    if (!wholeBytes(s) || !wholeBytes(t)) return false;
    if (kind == hox::FragmentSlotKind::RawCopy) return hox::bitsPerPixel(s) == hox::bitsPerPixel(t);
    if (kind != hox::FragmentSlotKind::Fragment) return false;
    const bool expands = oneOf(s, {hoxFormat_L8, hoxFormat_L8_B, hoxFormat_A8, hoxFormat_R5G6B5,
                                   hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4, hoxFormat_B8G8R8,
                                   hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8, hoxFormat_X8B8G8R8,
                                   hoxFormat_R8G8B8A8});
    const bool reduces = oneOf(t, {hoxFormat_L8, hoxFormat_L8_B, hoxFormat_L4A4, hoxFormat_A8,
                                   hoxFormat_R5G6B5, hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4,
                                   hoxFormat_B8G8R8, hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8,
                                   hoxFormat_X8B8G8R8});
    const bool direct =
        t == hoxFormat_L4A4 && oneOf(s, {hoxFormat_L8, hoxFormat_L8_B, hoxFormat_A8});
    return expands && reduces && !direct;
}

bool mmxTierServes(uint32_t s, uint32_t t, const LayoutPair &layouts) {
    hox::FragmentSlotKind kind = slotKind(s, t);
    return (kind == hox::FragmentSlotKind::Fragment || kind == hox::FragmentSlotKind::RawCopy) &&
           hoxtest::generatorServesLayouts(s, layouts.source, t, layouts.target);
}

// Whether the portable path converts the pair through its per-pixel table, so
// that a strip of a target gets the bytes the whole target would. (It serves
// X8B8G8R8 to A1R5G5B5 by a case of its own, with rows of its own.)
bool portableConverts(uint32_t s, uint32_t t) {
    if (s == hoxFormat_X8B8G8R8 && t == hoxFormat_A1R5G5B5) return false;
    return s == t || hox::converterCell(hox::formatIndex(s), hox::formatIndex(t)) != nullptr;
}

struct FpuState {
    uint16_t tags;  // 0xFFFF: every x87 register empty
};
__attribute__((noinline)) FpuState readFpuState() {
    uint32_t environment[7];
    __asm__ __volatile__("fnstenv %0" : "=m"(environment));
    __asm__ __volatile__("fldenv %0" : : "m"(environment));
    return FpuState{uint16_t(environment[2])};
}

struct Shape {
    uint32_t width, height;
    uint32_t sourcePad, targetPad;  // bytes beyond the rectangle's row
    bool endAligned;
};

class WideTier : public ::testing::TestWithParam<hoxCodeTier> {
protected:
    uint32_t servedByWide = 0, servedByMmx = 0, servedPortably = 0, compared = 0;
    // Whether the next compare() expects its routine to stream its stores.
    bool streamingExpected = false;

    void SetUp() override {
        hox::resetTransferCounters();
        if (!hox::tierAtLeast(hox::supportedCodeTier(), GetParam())) GTEST_SKIP() << "the processor lacks the tier";
    }

    // The source rectangle written into a fresh target by the active tier;
    // `explained` receives what hoxSurface_ExplainTarget said beforehand.
    void run(const Surface &source, Surface &target, uint32_t w, uint32_t h, uint32_t flags,
             hoxTargetReport *explained = nullptr) {
        hoxtest::TransferRequest r(source.desc, 0, 0, w, h);
        SurfaceDesc into = target.desc;
        into.base = target.bytes();
        r.addTarget(into, hoxtest::targetRect(0, 0, int32_t(w), int32_t(h)), 1.0f, 1.0f, flags);
        if (explained != nullptr) {
            ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, r.get(), 0, explained), hoxStatus_Ok);
        }
        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, r.get()), hoxStatus_Ok);
    }

    // `split`: the shape is not whole tiles wide, so a routine serves only
    // its whole tiles (and the portable path the rest).
    void compare(uint32_t s, uint32_t t, const LayoutPair &layouts, const Shape &shape,
                 hoxCodeTier expected, bool split = false) {
        SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height << " pads "
                                        << shape.sourcePad << "/" << shape.targetPad
                                        << (shape.endAligned ? " end" : " start"));
        const uint32_t w = shape.width, h = shape.height;
        Surface source(s, layouts.source, hoxtest::pitchFor(s, w) + shape.sourcePad, h,
                       shape.endAligned);
        Surface fast(t, layouts.target, hoxtest::pitchFor(t, w) + shape.targetPad, h,
                     shape.endAligned);
        Surface reference(t, layouts.target, fast.desc.pitch, h, !shape.endAligned);
        fillSource(source);
        fillTarget(fast);
        fillTarget(reference);

        hox::TransferCounters before = hox::transferCounters();
        hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
        run(source, fast, w, h, 0, &report);
        // The dry run names the path and tier the transfer then took.
        EXPECT_EQ(report.tier, uint32_t(expected));
        if (expected != hoxTier_Portable) {
            EXPECT_EQ(report.path, uint32_t(split ? hoxPath_RoutineAndPortable : hoxPath_Routine));
        }
        ASSERT_EQ(readFpuState().tags, 0xFFFF) << "x87 registers left in use";
        const hox::TransferCounters &after = hox::transferCounters();
        for (uint32_t tier = hoxTier_MMX; tier < hox::kCodeTierValueCount; ++tier)
            ASSERT_EQ(after.targetsServedByTier[tier] - before.targetsServedByTier[tier],
                      tier == uint32_t(expected) ? 1u : 0u)
                << "served by tier " << tier;
        // Without a routine the portable path serves the target or refuses it.
        ASSERT_EQ(after.targetsServedPortably - before.targetsServedPortably +
                      after.targetsUntouched - before.targetsUntouched,
                  expected == hoxTier_Portable ? 1u : 0u);
        ASSERT_EQ(after.targetsServedByBodyAndEdge - before.targetsServedByBodyAndEdge,
                  split && expected != hoxTier_Portable ? 1u : 0u);
        ASSERT_EQ(after.streamingRoutineCalls - before.streamingRoutineCalls,
                  streamingExpected ? 1u : 0u)
            << "calls into a routine of the streaming store form";
        if (expected == GetParam())
            ++servedByWide;
        else if (expected == hoxTier_MMX)
            ++servedByMmx;
        else
            ++servedPortably;

        // Pairs without a converter exist only as generated code: the MMX
        // tier's routine is the reference there. Into a layout the MMX tier
        // does not write, its LINEAR result, copied into the layout portably.
        if (s != t && hox::converterCell(hox::formatIndex(s), hox::formatIndex(t)) == nullptr) {
            if (expected == hoxTier_Portable) return;  // nothing writes either target
            // Without the MMX tier such a pair would have no reference here.
            ASSERT_TRUE(hox::kHasMmxTier) << "a wide routine for a pair without a converter";
            hoxtest::ScopedCodeTier mmx(hoxTier_MMX);
            if (mmxTierServes(s, t, layouts)) {
                run(source, reference, w, h, 0);
            } else {
                ASSERT_TRUE(mmxTierServes(s, t, {layouts.source, LIN}));
                Surface linear(t, LIN, hoxtest::pitchFor(t, w), h, true);
                run(source, linear, w, h, 0);
                run(linear, reference, w, h, hoxTargetFlag_PortableOnly);
            }
        } else {
            run(source, reference, w, h, hoxTargetFlag_PortableOnly);
        }
        ++compared;
        size_t first = 0;
        while (first < fast.size() && reference.bytes()[first] == fast.bytes()[first]) ++first;
        ASSERT_EQ(first, fast.size())
            << "first difference at byte " << first << ": routine " << int(fast.bytes()[first])
            << ", reference " << int(reference.bytes()[first]);
    }
};

TEST_P(WideTier, EveryPairAndLayoutWritesTheReferenceBytes) {
    hoxtest::ScopedCodeTier scoped(GetParam());
    ASSERT_EQ(scoped.active, GetParam());
    for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
        for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
            for (const LayoutPair &layouts : kLayoutPairs) {
                hox::TileExtent st = hox::surfaceTile(layouts.source, s.code);
                hox::TileExtent tt = hox::surfaceTile(layouts.target, t.code);
                if (st.width == 0 || tt.width == 0) continue;  // no such surface
                SCOPED_TRACE(testing::Message() << s.name << " " << layouts.source << " to "
                                                << t.name << " " << layouts.target);
                const uint32_t tileW = st.width > tt.width ? st.width : tt.width;
                const uint32_t tileH = st.height > tt.height ? st.height : tt.height;
                // Conversions into RAW16 write zeros: the portable path is the
                // faster way, and the plan takes it. Where no wide routine
                // serves, the MMX tier's does, if the build has that tier.
                const bool portableFaster = t.code == hoxFormat_RAW16 && s.code != t.code;
                const bool mmxServes = hox::kHasMmxTier && mmxTierServes(s.code, t.code, layouts);
                hoxCodeTier expected = portableFaster                           ? hoxTier_Portable
                                       : wideTierServes(s.code, t.code, layouts) ? GetParam()
                                       : mmxServes                               ? hoxTier_MMX
                                                                                 : hoxTier_Portable;
                if (expected == hoxTier_MMX && layouts.source == T2K &&
                    hox::bitsPerPixel(s.code) == 32 && hox::bitsPerPixel(t.code) == 8 &&
                    tileW * 2 / st.width == 2)
                    expected = hoxTier_Portable;  // two source tiles wide: no loop nest
                if (layouts.source == LIN && layouts.target != LIN) {
                    // Bank-flipped odd rows of tiles (2 x 2), tiles per row odd
                    // and a padded source (3 x 2), a single tile, and
                    // rectangles short of their surface's width.
                    compare(s.code, t.code, layouts, {tileW * 2, tileH * 2, 0, 0, true}, expected);
                    compare(s.code, t.code, layouts, {tileW * 3, tileH * 2, 12, 0, false}, expected);
                    compare(s.code, t.code, layouts, {tileW, tileH, 4, 0, true}, expected);
                    compare(s.code, t.code, layouts,
                            {tileW * 2, tileH * 4, 0, hoxtest::pitchFor(t.code, tileW * 2), false},
                            expected);
                    // One target tile of a bank-flipped row of two: an odd count
                    // of tiles per call, so the flip must start over at each
                    // band. (Narrower than the source's LINEAR tile where that
                    // is wider: the MMX tier's routines refuse it, as below.)
                    compare(s.code, t.code, layouts,
                            {tt.width, tt.height * 2, 0, hoxtest::pitchFor(t.code, tt.width), true},
                            expected == GetParam() || tt.width % st.width == 0 ? expected
                                                                            : hoxTier_Portable);
                    // Whole target tiles that are not whole LINEAR tiles of the
                    // source (3 x 64 pixels of an 8-bit source, whose LINEAR
                    // tiles are 128 wide): the wide tiers serve them all the
                    // same; the MMX tier's routines need whole tiles of both,
                    // so they write the whole tiles of both and the portable
                    // path the columns past them, where it converts the pair
                    // pixel by pixel (not blocks).
                    const uint32_t across = tt.width * 3;
                    const bool portableConvertsPair =
                        s.code == t.code ||
                        hox::converterCell(hox::formatIndex(s.code), hox::formatIndex(t.code)) != nullptr;
                    if (across % st.width != 0) {
                        // (A body needs one whole tile of both: at least one source tile.)
                        const bool split = expected == hoxTier_MMX && portableConvertsPair && across > st.width &&
                                           hox::isWholeBytePixel(s.code) && hox::isWholeBytePixel(t.code);
                        compare(s.code, t.code, layouts, {across, tt.height * 2, 4, 0, false},
                                expected == GetParam() || split ? expected : hoxTier_Portable, split);
                    }
                    continue;
                }
                if (layouts.source != LIN || layouts.target != LIN) {
                    compare(s.code, t.code, layouts, {tileW * 2, tileH * 2, 0, 0, true}, expected);
                    continue;
                }
                // Enough pixels for every value of an 8- or 16-bit source.
                uint32_t w = tileW, h = tileH;
                while (w * h < (s.bitsPerPixel == 16 ? 65536u : 256u)) (w <= h * 64) ? w *= 2 : h *= 2;
                const Shape shapes[] = {
                    {w, h, 0, 0, true},                  // back-to-back rows: one run
                    {tileW * 3, 5 * tileH, 3, 5, false},  // odd pitches: unaligned rows
                    {tileW * 2, 3 * tileH, 0, 16, true},  // target rows apart, source not
                    {tileW, tileH, 0, 0, false},          // a single tile
                };
                for (const Shape &shape : shapes) compare(s.code, t.code, layouts, shape, expected);
                // Rows not whole tiles long: the whole tiles by routine, the rest
                // portably, where the portable path converts the pair at all.
                // (Block formats have 4-row tiles: 3 rows are not whole tiles.)
                const hoxCodeTier split = tileH == 1 && portableConverts(s.code, t.code)
                                              ? expected
                                              : hoxTier_Portable;
                compare(s.code, t.code, layouts, {tileW * 2 + 3, 3, 1, 0, true}, split, true);
                compare(s.code, t.code, layouts, {tileW + 1, 1, 0, 0, false}, split, true);
                compare(s.code, t.code, layouts, {tileW * 3 + tileW - 1, 2, 0, 7, true}, split, true);
                // Narrower than a tile: all edge.
                if (tileW > 1)
                    compare(s.code, t.code, layouts, {tileW - 1, 2, 0, 0, false}, hoxTier_Portable);
            }
        }
    }
    // Some 120 pairs have wide routines, each in four shapes.
    EXPECT_GT(servedByWide, 4 * 100u);
    if (hox::kHasMmxTier)
        EXPECT_GT(servedByMmx, 0u);
    else
        EXPECT_EQ(servedByMmx, 0u);
    EXPECT_GT(compared, servedByWide + servedByMmx);
}

// The fuzz corpus on the tier: every hostile request handled safely, every
// target the routines serve equal to the portable path's bytes, and every
// target's dry run in agreement with what the transfer then did; once with
// the default streaming threshold and once streaming every target that may
// (hostile bases and pitches must then keep ordinary stores).
TEST_P(WideTier, FuzzCorpusIsHandledSafelyAndExplainedOnTheTier) {
  for (uint32_t threshold : {hox::streamingThresholdBytes(), 0u}) {
    SCOPED_TRACE(testing::Message() << "streaming from " << threshold << " bytes");
    hoxtest::ScopedStreamingThreshold streamingFrom(threshold);
    hoxtest::ScopedCodeTier scoped(GetParam());
    const uint32_t streamingBefore = hox::transferCounters().streamingRoutineCalls;
    const std::vector<std::filesystem::path> files = hoxtest::fuzzCorpusFiles();
    ASSERT_GE(files.size(), 50u) << "the corpus is missing";
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    uint32_t crossChecked = 0, servedByTier = 0;
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const hoxtest::HostileCase c = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
        const uint32_t before = hox::transferCounters().targetsServedByTier[GetParam()];
        const hoxtest::CaseOutcome run = hoxtest::runHostileCase(c, context);
        EXPECT_TRUE(run.ok) << file.filename().string() << ": " << run.failure;
        servedByTier += hox::transferCounters().targetsServedByTier[GetParam()] - before;
        const hoxtest::CaseOutcome cross = hoxtest::crossCheckPaths(c, context);
        EXPECT_TRUE(cross.ok) << file.filename().string() << ": " << cross.failure;
        crossChecked += cross.crossChecked;
        const hoxtest::CaseOutcome explained = hoxtest::checkExplanations(c, context);
        EXPECT_TRUE(explained.ok) << file.filename().string() << ": " << explained.failure;
    }
    hoxContext_Destroy(context);
    EXPECT_GT(servedByTier, 0u) << "no corpus input reached the tier's routines";
    EXPECT_GE(crossChecked, 10u);
    if (threshold == 0) {
        EXPECT_GT(hox::transferCounters().streamingRoutineCalls - streamingBefore, 0u)
            << "no corpus input reached a streaming routine";
    }
  }
}

// The streaming store form (the threshold forced to 0) against the portable
// path, for every LINEAR pair the tier serves: aligned rows stream, rows or
// starts off the vector's alignment keep ordinary stores, and a target not
// whole tiles wide streams its body.
TEST_P(WideTier, StreamingStoresWriteTheReferenceBytes) {
    hoxtest::ScopedCodeTier scoped(GetParam());
    hoxtest::ScopedStreamingThreshold everyTarget(0);
    const uint32_t vector = GetParam() == hoxTier_AVX2 ? 32 : 16;
    const LayoutPair linear{LIN, LIN};
    uint32_t pairs = 0;
    for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
        for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
            if (!wideTierServes(s.code, t.code, linear)) continue;
            SCOPED_TRACE(testing::Message() << s.name << " to " << t.name);
            const uint32_t tileW = std::max(hox::surfaceTile(LIN, s.code).width,
                                            hox::surfaceTile(LIN, t.code).width);
            const uint32_t rowBytes = hoxtest::pitchFor(t.code, tileW);  // 96 or 128
            ASSERT_EQ(rowBytes % vector, 0u);
            struct Case {
                Shape shape;
                bool streams;
            };
            const Case cases[] = {
                // A page-aligned start, rows back to back: one run.
                {{tileW * 2, 4, 0, 0, false}, true},
                // Ending at a page with whole-vector rows apart (and a padded source).
                {{tileW * 3, 3, 5, vector, true}, true},
                // Rows half a vector apart: the second row is off the alignment.
                {{tileW * 2, 3, 0, vector / 2, false}, false},
                // One row starting 4 bytes off the alignment.
                {{tileW, 1, 0, 4, true}, false},
                // One row: its pitch does not matter.
                {{tileW, 1, 0, vector / 2, false}, true},
            };
            for (const Case &c : cases) {
                streamingExpected = c.streams;
                compare(s.code, t.code, linear, c.shape, GetParam());
            }
            if (portableConverts(s.code, t.code)) {
                // The body of a target with an edge: its rows one vector apart.
                const uint32_t w = tileW * 2 + 3;
                const uint32_t pad = (vector - hoxtest::pitchFor(t.code, w) % vector) % vector;
                streamingExpected = true;
                compare(s.code, t.code, linear, {w, 3, 1, pad, false}, GetParam(), true);
            }
            streamingExpected = false;
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 100u);
}

// The streaming store form into tiled targets (the tiled threshold forced to
// 0) against the portable path, for every pair the tier serves into either
// layout: every wide tier streams copies and conversions (AVX2 a lane at a
// time); conversions into runs shorter than 16 bytes gather rows into whole
// pieces or go through scratch on the stack. Bank-flipped rows of tiles, an odd count of
// tiles per row, and surfaces ending at a page.
TEST_P(WideTier, TiledStreamingStoresWriteTheReferenceBytes) {
    hoxtest::ScopedCodeTier scoped(GetParam());
    hoxtest::ScopedTiledStreamingThreshold everyTarget(0);
    uint32_t streamed = 0, shortRuns = 0;
    for (const LayoutPair &layouts : {LayoutPair{LIN, T2K}, LayoutPair{LIN, T4K}}) {
        for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
            for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
                if (!wideTierServes(s.code, t.code, layouts)) continue;
                SCOPED_TRACE(testing::Message() << s.name << " to " << t.name << " "
                                                << layouts.target);
                const hox::TileExtent tt = hox::surfaceTile(layouts.target, t.code);
                if (tt.width == 0) continue;  // no such surface (24-bit pixels)
                SurfaceDesc probe{};
                probe.format = t.code;
                probe.tiling = layouts.target;
                probe.pitch = hoxtest::pitchFor(t.code, tt.width);
                probe.height = tt.height;
                const hox::SurfaceAddressing a = hox::deriveAddressing(probe);
                const uint32_t runBytes = a.runPixels << a.log2BytesPerPixel;
                const bool copy = slotKind(s.code, t.code) == hox::FragmentSlotKind::RawCopy;
                streamingExpected = true;
                ++streamed;
                shortRuns += !copy && runBytes < 16 ? 1 : 0;
                compare(s.code, t.code, layouts, {tt.width * 2, tt.height * 2, 0, 0, true},
                        GetParam());
                compare(s.code, t.code, layouts, {tt.width * 3, tt.height, 12, 0, false},
                        GetParam());
                compare(s.code, t.code, layouts, {tt.width, tt.height, 4, 0, true}, GetParam());
                streamingExpected = false;
            }
        }
    }
    // Conversions into 4- and 8-byte runs (8- and 16-bit TILED_2K targets)
    // are among them on every tier.
    EXPECT_GT(streamed, 20u);
    EXPECT_GT(shortRuns, 0u);
}

// The routine cache holds a key's two store forms apart: each request gets
// the form it asks for, generated once, and the dry run agrees with each.
TEST_P(WideTier, TheCacheServesEachStoreFormItsOwnRoutine) {
    hoxtest::ScopedCodeTier scoped(GetParam());
    struct Target {
        uint32_t sourceFormat, targetFormat, tiling, width, height;
        uint32_t (*overrideThreshold)(uint32_t);
    };
    const std::vector<Target> targets = {
        {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, LIN, 256, 8, hox::overrideStreamingThreshold},
        {hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, T4K, 64, 64, hox::overrideTiledStreamingThreshold}};
    uint32_t expectedEntries = 0;
    for (const Target &t : targets) {
        SCOPED_TRACE(testing::Message() << "target layout " << t.tiling);
        const uint32_t w = t.width, h = t.height;
        Surface source(t.sourceFormat, LIN, hoxtest::pitchFor(t.sourceFormat, w), h, false);
        Surface target(t.targetFormat, t.tiling, hoxtest::pitchFor(t.targetFormat, w), h, false);
        fillSource(source);
        // The threshold counts the bytes the transfer moves: source and target.
        const uint32_t bytes = w * h * (hox::bitsPerPixel(t.sourceFormat) + hox::bitsPerPixel(t.targetFormat)) / 8;
        hoxtest::ScopedStreamingThreshold restoreAtEnd(~0u);
        struct Step {
            uint32_t threshold;
            bool streams, generates;
        };
        const Step steps[] = {
            {bytes + 1, false, true},   // ordinary, generated
            {bytes, true, true},        // at the threshold: streaming, generated
            {bytes + 1, false, false},  // the ordinary routine again, from the cache
            {0, true, false},           // the streaming one again
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(testing::Message() << "threshold " << step.threshold);
            t.overrideThreshold(step.threshold);
            const hox::TransferCounters before = hox::transferCounters();
            hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
            run(source, target, w, h, 0, &report);
            EXPECT_EQ(report.path, uint32_t(hoxPath_Routine));
            EXPECT_EQ(report.tier, uint32_t(GetParam()));
            const hox::TransferCounters &after = hox::transferCounters();
            EXPECT_EQ(after.streamingRoutineCalls - before.streamingRoutineCalls, step.streams ? 1u : 0u);
            EXPECT_EQ(after.routinesGenerated - before.routinesGenerated, step.generates ? 1u : 0u);
            EXPECT_EQ(after.cacheHits - before.cacheHits, step.generates ? 0u : 1u);
        }
        expectedEntries += 2;
        uint32_t entries = 0, streamingEntries = 0;
        const hox::RoutineCacheView cache = hox::routineCacheView();
        for (uint32_t p = 0; p < cache.entryCount; ++p) {
            entries += 1;
            streamingEntries += cache.entries[p].streaming ? 1 : 0;
        }
        EXPECT_EQ(entries, expectedEntries);
        EXPECT_EQ(streamingEntries, expectedEntries / 2);
    }
}

// A pair the wide tier leaves to the MMX tier has one routine for both
// forms: a request that would stream takes the cached MMX routine.
TEST_P(WideTier, AnMmxRoutineServesBothStoreForms) {
    HOXTEST_SKIP_WITHOUT_MMX_TIER();
    hoxtest::ScopedCodeTier scoped(GetParam());
    const uint32_t w = 256, h = 8;  // L8 into L4A4: a direct MMX fragment
    Surface source(hoxFormat_L8, LIN, w, h, false);
    Surface target(hoxFormat_L4A4, LIN, w, h, false);
    fillSource(source);
    for (uint32_t threshold : {~0u, 0u, ~0u}) {
        hoxtest::ScopedStreamingThreshold scopedThreshold(threshold);
        const hox::TransferCounters before = hox::transferCounters();
        hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
        run(source, target, w, h, 0, &report);
        EXPECT_EQ(report.tier, uint32_t(hoxTier_MMX));
        const hox::TransferCounters &after = hox::transferCounters();
        EXPECT_EQ(after.targetsServedByTier[hoxTier_MMX] - before.targetsServedByTier[hoxTier_MMX], 1u);
        EXPECT_EQ(after.streamingRoutineCalls, before.streamingRoutineCalls);
    }
    EXPECT_EQ(hox::transferCounters().routinesGenerated, 1u);
    EXPECT_EQ(hox::cachedRoutineCount(), 1u);
}

// The same pair where the build has no MMX tier: no wide routine converts it,
// so the portable path writes it in either store form and nothing is
// generated or cached.
TEST_P(WideTier, WithoutTheMmxTierADirectFragmentPairGoesPortable) {
    if (hox::kHasMmxTier) GTEST_SKIP() << "the MMX tier serves the pair";
    hoxtest::ScopedCodeTier scoped(GetParam());
    const uint32_t w = 256, h = 8;
    Surface source(hoxFormat_L8, LIN, w, h, false);
    Surface target(hoxFormat_L4A4, LIN, w, h, false);
    Surface reference(hoxFormat_L4A4, LIN, w, h, true);
    fillSource(source);
    fillTarget(target);
    fillTarget(reference);
    run(source, reference, w, h, hoxTargetFlag_PortableOnly);
    for (uint32_t threshold : {~0u, 0u}) {
        hoxtest::ScopedStreamingThreshold scopedThreshold(threshold);
        const hox::TransferCounters before = hox::transferCounters();
        hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
        run(source, target, w, h, 0, &report);
        EXPECT_EQ(report.tier, uint32_t(hoxTier_Portable));
        const hox::TransferCounters &after = hox::transferCounters();
        EXPECT_EQ(after.targetsServedPortably - before.targetsServedPortably, 1u);
        EXPECT_EQ(after.targetsServedByRoutine, before.targetsServedByRoutine);
        EXPECT_EQ(after.routinesGenerated, before.routinesGenerated);
        EXPECT_EQ(std::memcmp(target.bytes(), reference.bytes(), size_t(w) * h), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, WideTier, ::testing::Values(hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2),
                         [](const ::testing::TestParamInfo<hoxCodeTier> &info) {
                             return std::string(hoxtest::tierName(info.param));
                         });

// One routine call for a whole rectangle whose rows lie back to back, one per
// rectangle either way: the walk pays no call per tile on the wide tiers.
TEST_P(WideTier, ARectangleCostsOneCall) {
    hoxtest::ScopedCodeTier scoped(GetParam());
    const uint32_t w = 256, h = 64;
    Surface source(hoxFormat_A8R8G8B8, LIN, w * 4, h, true);
    Surface target(hoxFormat_R5G6B5, LIN, w * 2 + 64, h, true);
    fillSource(source);
    hox::TransferCounters before = hox::transferCounters();
    run(source, target, w, h, 0);
    EXPECT_EQ(hox::transferCounters().wideRoutineCalls - before.wideRoutineCalls, 1u);
    EXPECT_EQ(hox::transferCounters().tilesRun - before.tilesRun, 0u);
    EXPECT_EQ(hox::transferCounters().targetsServedByTier[GetParam()] -
                  before.targetsServedByTier[GetParam()],
              1u);
}

// The reductions that pack with signed saturation or move bytes by shifts
// and masks, on every combination of channel values at the edges that
// matter: the bits each target keeps turning over (x7/x8, xB/xC) and each
// byte's top bit (7F/80), in every channel at once. Random pixels hit some
// of these; this fixture hits all 16^4 of them.
TEST_P(WideTier, ChannelExtremesReduceToTheReferenceBytes) {
    hoxtest::ScopedCodeTier scoped(GetParam());
    const uint8_t edges[16] = {0x00, 0x03, 0x04, 0x07, 0x08, 0x7B, 0x7C, 0x7F,
                               0x80, 0x83, 0x84, 0xF7, 0xF8, 0xFB, 0xFC, 0xFF};
    const uint32_t w = 256, h = 256;
    Surface source(hoxFormat_A8R8G8B8, LIN, w * 4, h, true);
    for (uint32_t i = 0; i < w * h; ++i)
        for (uint32_t c = 0; c < 4; ++c) source.bytes()[4 * i + c] = edges[(i >> (4 * c)) & 15];
    for (uint32_t format : {hoxFormat_R5G6B5, hoxFormat_B8G8R8, hoxFormat_A1R5G5B5}) {
        SCOPED_TRACE(hox::bitsPerPixel(format));
        const uint32_t pitch = hoxtest::pitchFor(format, w);
        Surface fast(format, LIN, pitch, h, true), reference(format, LIN, pitch, h, false);
        fillTarget(fast);
        fillTarget(reference);
        hox::TransferCounters before = hox::transferCounters();
        run(source, fast, w, h, 0);
        ASSERT_EQ(hox::transferCounters().targetsServedByTier[GetParam()] -
                      before.targetsServedByTier[GetParam()],
                  1u);
        run(source, reference, w, h, hoxTargetFlag_PortableOnly);
        size_t first = 0;
        while (first < fast.size() && reference.bytes()[first] == fast.bytes()[first]) ++first;
        ASSERT_EQ(first, fast.size()) << "first difference at byte " << first;
    }
}

}  // namespace
