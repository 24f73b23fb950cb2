// The generated path against the portable path, through the public entry
// point: for every pair of format codes and every layout pair, a transfer with
// no flags and the same transfer flagged portable-only must write the same
// bytes, over sources that hold every value of an 8- or 16-bit pixel. The
// counters prove that the generated path really served every pair whose
// conversion slot holds a fragment or a raw copy in a layout pair it serves,
// so the comparison cannot pass by both sides taking the portable path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codegen/fragment_table.h"
#include "support/code_tier.h"
#include "support/transfer_request.h"
#include "portable/converter_table.h"
#include "transfer/generated_path_surfaces.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"
#include "support/versioned_record.h"

namespace {

using hoxtest::TransferRequest;
using hoxtest::oneTargetRequest;
using hoxtest::GuardedSurface;

constexpr uint32_t LIN = hox::LINEAR, T2K = hox::TILED_2K, T4K = hox::TILED_4K;

struct LayoutPair {
    uint32_t source, target;
};
const LayoutPair kLayoutPairs[] = {{LIN, LIN}, {LIN, T2K}, {LIN, T4K}, {T2K, T2K}, {T4K, T4K}};

// Fills the source's bytes so that, for 8- and 16-bit pixels, consecutive
// pixels run through a permutation of all values: a tightly pitched source
// of at least 256 (65536) pixels then holds every value.
void fillSource(GuardedSurface &s) {
    uint32_t bits = hox::bitsPerPixel(s.desc().format);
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
        uint32_t v = s.desc().format;
        for (size_t k = 0; k < s.size(); ++k) {
            v = v * 1664525u + 1013904223u;
            p[k] = static_cast<uint8_t>(v >> 24);
        }
    }
}

void fillTarget(GuardedSurface &s) {
    for (size_t k = 0; k < s.size(); ++k) s.bytes()[k] = static_cast<uint8_t>(0xA5 ^ (k * 7));
}

bool slotServes(uint32_t source, uint32_t target) {
    hox::FragmentSlotKind kind = hox::fragmentSlotKind(hox::fragmentSlot(
        hox::conversionFragmentSlot(hox::formatIndex(source), hox::formatIndex(target))));
    return kind == hox::FragmentSlotKind::Fragment || kind == hox::FragmentSlotKind::RawCopy;
}

// A TILED_2K 32-bit source two tiles wide, read for a TILED_2K 8-bit target:
// the step that crosses into the next row of source tiles moves the source
// by the same 32 bytes as a step inside a micro-tile, so the walk is no
// nest of loops and the generator declines it.
bool walkRepeatsItsFirstPattern(const SurfaceDesc &source, const SurfaceDesc &target) {
    return source.tiling == T2K && target.tiling == T2K && hox::bitsPerPixel(source.format) == 32 &&
           hox::bitsPerPixel(target.format) == 8 && hox::deriveAddressing(source).tilesPerRow == 2;
}

struct Shape {
    uint32_t width, height;
    bool paddedPitch;
    bool guardBefore = false;  // surfaces start right after a guard page (else end before one)
};

class GeneratedVersusPortable : public ::testing::Test {
protected:
    uint32_t compared = 0, refusedByBoth = 0, servedByRoutine = 0;

    void SetUp() override {
        hox::clearRoutineCache();
        hox::resetTransferCounters();
    }
    void TearDown() override { hox::clearRoutineCache(); }

    // Runs one pair on one shape both ways and compares every byte of the
    // two target surfaces.
    void compare(uint32_t sourceCode, uint32_t targetCode, const LayoutPair &layouts,
                 const Shape &shape, bool generatorServes) {
        uint32_t w = shape.width, h = shape.height;
        hox::TileExtent st = hox::surfaceTile(layouts.source, sourceCode);
        hox::TileExtent tt = hox::surfaceTile(layouts.target, targetCode);
        uint32_t sourcePad = shape.paddedPitch ? hoxtest::pitchFor(sourceCode, st.width) : 0;
        uint32_t targetPad = shape.paddedPitch ? hoxtest::pitchFor(targetCode, tt.width) : 0;
        uint32_t extraRows = shape.paddedPitch ? tt.height : 0;
        const bool endAligned = !shape.guardBefore;
        GuardedSurface source(sourceCode, layouts.source, hoxtest::pitchFor(sourceCode, w) + sourcePad, h,
                              endAligned);
        GuardedSurface fast(targetCode, layouts.target, hoxtest::pitchFor(targetCode, w) + targetPad,
                            h + extraRows, endAligned);
        GuardedSurface portable(targetCode, layouts.target, fast.desc().pitch, fast.desc().height, endAligned);
        fillSource(source);
        fillTarget(fast);
        fillTarget(portable);
        if (walkRepeatsItsFirstPattern(source.desc(), fast.desc())) generatorServes = false;
        if (!hoxtest::kBuildMakesRoutines) generatorServes = false;

        TransferRequest r = oneTargetRequest({sourceCode, layouts.source, source.desc().pitch, source.desc().height},
                           {targetCode, layouts.target, fast.desc().pitch, fast.desc().height}, w, h,
                           source.bytes(), fast.bytes());
        // The dry run says beforehand what the transfer then does.
        hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
        ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, r.get(), 0, &report), hoxStatus_Ok);
        // Without the MMX tier the wide tiers' routines serve what their own
        // shapes allow (LINEAR sources only, some conversions into TILED_2K
        // the MMX walk leaves out): there the dry run says which, and the
        // transfer's counters below must agree with it.
        if (hox::kHasMmxTier)
            EXPECT_EQ(report.path == hoxPath_Routine, generatorServes);
        else
            generatorServes = report.path == hoxPath_Routine;
        uint32_t servedBefore = hox::transferCounters().targetsServedByRoutine;
        uint32_t untouchedBefore = hox::transferCounters().targetsUntouched;
        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, r.get()), hoxStatus_Ok);
        EXPECT_EQ(hox::transferCounters().targetsUntouched - untouchedBefore,
                  report.path == hoxPath_Untouched ? 1u : 0u);
        uint32_t served = hox::transferCounters().targetsServedByRoutine - servedBefore;
        ASSERT_EQ(served, generatorServes ? 1u : 0u);
        servedByRoutine += served;

        r.target(0).base = portable.bytes();
        r.flags(0) = hoxTargetFlag_PortableOnly;
        ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, r.get(), 0, &report), hoxStatus_Ok);
        EXPECT_NE(report.path, uint32_t(hoxPath_Routine));
        untouchedBefore = hox::transferCounters().targetsUntouched;
        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, r.get()), hoxStatus_Ok);
        EXPECT_EQ(hox::transferCounters().targetsUntouched - untouchedBefore,
                  report.path == hoxPath_Untouched ? 1u : 0u);
        ASSERT_EQ(hox::transferCounters().targetsServedByRoutine, servedBefore + served);

        // Pairs with an empty converter cell: the portable path leaves the
        // target as it was, and no routine converts them either (the
        // converter table has a cell for every pair a routine writes).
        if (sourceCode != targetCode &&
            hox::converterCell(hox::formatIndex(sourceCode), hox::formatIndex(targetCode)) ==
                nullptr) {
            EXPECT_FALSE(generatorServes);
            std::vector<uint8_t> untouched(portable.size());
            for (size_t k = 0; k < untouched.size(); ++k)
                untouched[k] = static_cast<uint8_t>(0xA5 ^ (k * 7));
            EXPECT_EQ(std::memcmp(portable.bytes(), untouched.data(), untouched.size()), 0);
            EXPECT_EQ(report.path, uint32_t(hoxPath_Untouched));
            EXPECT_EQ(report.refusal, uint32_t(hoxRefusal_FormatPair));
            ++refusedByBoth;
            return;
        }
        ++compared;
        size_t first = 0;
        while (first < fast.size() && portable.bytes()[first] == fast.bytes()[first]) ++first;
        EXPECT_EQ(first, fast.size())
            << "first difference at byte " << first << ": generated "
            << int(fast.bytes()[first]) << ", portable " << int(portable.bytes()[first]);
    }
};

TEST_F(GeneratedVersusPortable, EveryPairWritesThePortableBytes) {
    uint32_t servedPairs = 0;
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
                // Conversions into RAW16 write zeros: the portable path is
                // the faster way, and the plan takes it.
                const bool portableFaster = t.code == hoxFormat_RAW16 && s.code != t.code;
                bool serves = slotServes(s.code, t.code) && !portableFaster &&
                              hoxtest::generatorServesLayouts(s.code, layouts.source, t.code,
                                                              layouts.target);
                if (!serves) {
                    // Both sides portable: one small shape is enough.
                    compare(s.code, t.code, layouts, {tileW, tileH, false}, false);
                    continue;
                }
                // Enough pixels for every value of an 8- or 16-bit source.
                uint32_t w = tileW, h = tileH;
                uint32_t needed = s.bitsPerPixel == 16 ? 65536 : 256;
                while (w * h < needed) {
                    if (w <= h)
                        w *= 2;
                    else
                        h *= 2;
                }
                compare(s.code, t.code, layouts, {w, h, false}, true);
                compare(s.code, t.code, layouts, {tileW, tileH, true}, true);
                compare(s.code, t.code, layouts, {tileW * 2, tileH * 2, true}, true);
                // Against a guard page before the surfaces: a routine that
                // reached below a surface's first byte would fault.
                compare(s.code, t.code, layouts, {tileW * 2, tileH * 2, false, true}, true);
                ++servedPairs;
            }
        }
    }
    // The 153 fragment and raw-copy pairs over the layout pairs their formats
    // allow, each in four shapes; conversions into RAW16 go portably.
    EXPECT_GT(servedPairs, 380u);
    if (hox::kHasMmxTier) {
        EXPECT_GT(servedByRoutine, 4 * 380u);
    } else if (hoxtest::kBuildMakesRoutines) {
        // The SSE2 tier's routines serve 1021 of the transfers.
        EXPECT_GT(servedByRoutine, 1000u);
    } else {
        EXPECT_EQ(servedByRoutine, 0u);
    }
    EXPECT_GT(compared, 4 * 370u);
    EXPECT_GT(refusedByBoth, 0u);
}

}  // namespace
