// The generated path against the portable path: for every pair of format
// codes and every layout pair the generator serves, both must write the same
// bytes, over sources that hold every value of an 8- or 16-bit pixel. The
// counters prove that the generated path really served each such pair.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codegen/fragment_table.h"
#include "codegen/routine_test_requests.h"
#include "portable/converter_table.h"
#include "portable/portable_unscaled.h"
#include "transfer/fast_path_walk.h"
#include "transfer/generated_path_surfaces.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace {

using hoxtest::OneTargetRequest;
using hoxtest::TestSurface;

constexpr uint32_t LIN = hox::LINEAR, T2K = hox::TILED_2K, T4K = hox::TILED_4K;

struct LayoutPair {
    uint32_t source, target;
};
const LayoutPair kLayoutPairs[] = {{LIN, LIN}, {LIN, T2K}, {LIN, T4K}, {T2K, T2K}, {T4K, T4K}};

// Fills the source's bytes so that, for 8- and 16-bit pixels, consecutive
// pixels run through a permutation of all values: a tightly pitched source
// of at least 256 (65536) pixels then holds every value.
void fillSource(TestSurface &s) {
    uint32_t bits = hox::bitsPerPixel(s.desc.format);
    uint8_t *p = s.bytes();
    if (bits == 16) {
        for (size_t k = 0; k + 1 < s.size(); k += 2) {
            uint32_t v = static_cast<uint32_t>(k / 2) * 40503u + 12345u;
            p[k] = static_cast<uint8_t>(v);
            p[k + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else if (bits == 8) {
        for (size_t k = 0; k < s.size(); ++k) p[k] = static_cast<uint8_t>(k * 167u + 11u);
    } else {
        uint32_t v = s.desc.format;
        for (size_t k = 0; k < s.size(); ++k) {
            v = v * 1664525u + 1013904223u;
            p[k] = static_cast<uint8_t>(v >> 24);
        }
    }
}

void fillTarget(TestSurface &s) {
    for (size_t k = 0; k < s.size(); ++k) s.bytes()[k] = static_cast<uint8_t>(0xA5 ^ (k * 7));
}

bool slotServes(uint32_t source, uint32_t target) {
    hox::FragmentSlotKind kind = hox::fragmentSlotKind(hox::fragmentSlot(
        hox::conversionFragmentSlot(hox::formatIndex(source), hox::formatIndex(target))));
    return kind == hox::FragmentSlotKind::Fragment || kind == hox::FragmentSlotKind::RawCopy;
}

// The portable result for a pair: the portable unscaled path for pixel
// formats; for blocks (which only ever copy to their own format) the blocks
// moved to where the addressing puts them.
std::vector<uint8_t> portableResult(TestSurface &source, TestSurface &target, uint32_t w,
                                    uint32_t h) {
    OneTargetRequest r({source.desc.format, source.desc.tiling, source.desc.pitch,
                        source.desc.height},
                       {target.desc.format, target.desc.tiling, target.desc.pitch,
                        target.desc.height},
                       w, h, source.bytes(), target.bytes());
    if ((source.desc.format & 0x30000) == 0) {
        EXPECT_EQ(hox::portableTransferUnscaled(nullptr, r.key(), r.get(), 0), hoxStatus_Ok);
        return std::vector<uint8_t>(target.bytes(), target.bytes() + target.size());
    }
    std::vector<uint8_t> expected(target.bytes(), target.bytes() + target.size());
    uint32_t unit = hoxtest::bytesPerUnit(source.desc.format);
    for (uint32_t y = 0; y < h; y += 4)
        for (uint32_t x = 0; x < w; x += 4)
            std::memcpy(&expected[hoxtest::unitOffset(target.desc, x, y)],
                        source.bytes() + hoxtest::unitOffset(source.desc, x, y), unit);
    return expected;
}

struct Shape {
    uint32_t width, height;
    bool paddedPitch;
};

// A TILED_2K 32-bit source two tiles wide, read for a TILED_2K 8-bit target:
// the step that crosses into the next row of source tiles moves the source
// by the same 32 bytes as a step inside a micro-tile, so the walk is no
// nest of loops and the generator declines it.
bool walkRepeatsItsFirstPattern(const SurfaceDesc &source, const SurfaceDesc &target) {
    return source.tiling == T2K && target.tiling == T2K && hox::bitsPerPixel(source.format) == 32 &&
           hox::bitsPerPixel(target.format) == 8 && hox::deriveAddressing(source).tilesPerRow == 2;
}

class GeneratedVersusPortable : public ::testing::Test {
protected:
    uint32_t compared = 0, generatedOnly = 0;

    void SetUp() override {
        hox::clearRoutineCache();
        hox::resetTransferCounters();
    }
    void TearDown() override { hox::clearRoutineCache(); }

    // Runs one pair on one shape both ways and compares every byte of the
    // target surfaces.
    void compare(uint32_t sourceCode, uint32_t targetCode, const LayoutPair &layouts,
                 const Shape &shape) {
        uint32_t w = shape.width, h = shape.height;
        hox::TileExtent st = hox::surfaceTile(layouts.source, sourceCode);
        hox::TileExtent tt = hox::surfaceTile(layouts.target, targetCode);
        uint32_t sourcePad = shape.paddedPitch ? hoxtest::pitchFor(sourceCode, st.width) : 0;
        uint32_t targetPad = shape.paddedPitch ? hoxtest::pitchFor(targetCode, tt.width) : 0;
        uint32_t extraRows = shape.paddedPitch ? tt.height : 0;
        TestSurface source(sourceCode, layouts.source, hoxtest::pitchFor(sourceCode, w) + sourcePad,
                           h);
        TestSurface fast(targetCode, layouts.target, hoxtest::pitchFor(targetCode, w) + targetPad,
                         h + extraRows);
        TestSurface portable(targetCode, layouts.target, fast.desc.pitch, fast.desc.height);
        fillSource(source);
        fillTarget(fast);
        fillTarget(portable);

        OneTargetRequest r({sourceCode, layouts.source, source.desc.pitch, source.desc.height},
                           {targetCode, layouts.target, fast.desc.pitch, fast.desc.height}, w, h,
                           source.bytes(), fast.bytes());
        uint32_t servedBefore = hox::transferCounters.targetsServedByRoutine;
        if (walkRepeatsItsFirstPattern(source.desc, fast.desc)) {
            std::vector<uint8_t> before(fast.bytes(), fast.bytes() + fast.size());
            EXPECT_FALSE(hox::transferWithRoutine(nullptr, r.key(), r.get(), 0));
            EXPECT_EQ(std::memcmp(fast.bytes(), before.data(), before.size()), 0);
            return;
        }
        ASSERT_TRUE(hox::transferWithRoutine(nullptr, r.key(), r.get(), 0));
        ASSERT_EQ(hox::transferCounters.targetsServedByRoutine, servedBefore + 1);
        // Pairs with an empty converter cell (every conversion into X8B8G8R8,
        // R8G8B8A8 to A8B8G8R8, X8B8G8R8 to B8G8R8) exist only as generated
        // code: there are no portable bytes to compare with.
        if (sourceCode != targetCode &&
            hox::converterCell(hox::formatIndex(sourceCode), hox::formatIndex(targetCode)) ==
                nullptr) {
            ++generatedOnly;
            return;
        }
        ++compared;
        std::vector<uint8_t> expected = portableResult(source, portable, w, h);
        ASSERT_EQ(expected.size(), fast.size());
        size_t first = 0;
        while (first < expected.size() && expected[first] == fast.bytes()[first]) ++first;
        EXPECT_EQ(first, expected.size())
            << "first difference at byte " << first << ": generated "
            << int(fast.bytes()[first]) << ", portable " << int(expected[first]);
    }
};

TEST_F(GeneratedVersusPortable, EveryServedPairWritesThePortableBytes) {
    uint32_t combinations = 0, declined = 0;
    for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
        for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
            for (const LayoutPair &layouts : kLayoutPairs) {
                hox::TileExtent st = hox::surfaceTile(layouts.source, s.code);
                hox::TileExtent tt = hox::surfaceTile(layouts.target, t.code);
                if (st.width == 0 || tt.width == 0) continue;  // no such surface
                SCOPED_TRACE(testing::Message() << s.name << " " << layouts.source << " to "
                                                << t.name << " " << layouts.target);
                uint32_t tileW = st.width > tt.width ? st.width : tt.width;
                uint32_t tileH = st.height > tt.height ? st.height : tt.height;
                if (!slotServes(s.code, t.code) ||
                    !hoxtest::generatorServesLayouts(s.code, layouts.source, t.code,
                                                     layouts.target)) {
                    // Declined before anything is written.
                    TestSurface source(s.code, layouts.source, hoxtest::pitchFor(s.code, tileW),
                                       tileH);
                    TestSurface target(t.code, layouts.target, hoxtest::pitchFor(t.code, tileW),
                                       tileH);
                    fillTarget(target);
                    std::vector<uint8_t> before(target.bytes(), target.bytes() + target.size());
                    OneTargetRequest r({s.code, layouts.source, source.desc.pitch, tileH},
                                       {t.code, layouts.target, target.desc.pitch, tileH}, tileW,
                                       tileH, source.bytes(), target.bytes());
                    EXPECT_FALSE(hox::transferWithRoutine(nullptr, r.key(), r.get(), 0));
                    EXPECT_EQ(std::memcmp(target.bytes(), before.data(), before.size()), 0);
                    ++declined;
                    continue;
                }
                // Enough pixels for every value of an 8- or 16-bit source.
                uint32_t w = tileW, h = tileH;
                uint32_t needed = s.bitsPerPixel == 16 ? 65536 : 256;
                while (w * h < needed) {
                    if (w <= h) w *= 2; else h *= 2;
                }
                compare(s.code, t.code, layouts, {w, h, false});
                compare(s.code, t.code, layouts, {tileW, tileH, true});
                compare(s.code, t.code, layouts, {tileW * 2, tileH * 2, true});
                ++combinations;
            }
        }
    }
    // Every slot kind and layout pair met: 153 fragment and raw-copy pairs
    // over the layout pairs their formats allow.
    EXPECT_GT(combinations, 400u);
    EXPECT_GT(compared, 3 * 370u);
    EXPECT_GT(generatedOnly, 0u);
    EXPECT_GT(declined, 1000u);
}

}  // namespace
