/*
 * Runs generated copy and conversion routines straight from a plan and checks target bytes,
 * counters and cache contents. A test wraps a source and a target surface in a request and hands
 * it to runFastPath, which plans target 0 and runs the planned routine on it. The routine cache,
 * the transfer counters and the executable-memory fault setting outlive a single test, so the
 * fixture resets them. Expected bytes, or a snapshot of the target, have to be taken before the
 * run, because the routine writes in place.
 */
#include "support/code_tier.h"
#include "transfer/fast_path_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codegen/fragment_table.h"
#include "support/transfer_request.h"
#include "platform/cpu_features.h"
#include "platform/executable_memory.h"
#include "transfer/generated_path_surfaces.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace {

using hoxtest::TransferRequest;
using hoxtest::oneTargetRequest;
using hoxtest::GuardedSurface;

constexpr uint32_t LIN = hox::LINEAR, T2K = hox::TILED_2K, T4K = hox::TILED_4K;

class FastPathWalk : public ::testing::Test {
protected:
    void SetUp() override {
        HOXTEST_SKIP_WITHOUT_ROUTINES();
        // Tests compare absolute numbers, such as one routine generated or one cached, so routines
        // and counts left by an earlier test would break them.
        hox::clearRoutineCache();
        hox::resetTransferCounters();
    }
    void TearDown() override {
        // Done here and not just at the end of the test that sets it, so that a body left early
        // cannot pass refused memory on to the next test.
        hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::None);
        hox::clearRoutineCache();
    }
};

// Fills the whole surface, pitch padding included, with bytes fixed by the seed. The multiplier is
// odd, so different seeds start from different states; giving source and target different seeds
// makes a unit that was not copied show up.
void fillPattern(GuardedSurface &s, uint32_t seed) {
    uint32_t v = seed * 2654435761u + 1;
    for (size_t i = 0; i < s.size(); ++i) {
        v = v * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a sequence repeat quickly: multiplier
        // and increment are both odd, so bit 0 just alternates.
        s.bytes()[i] = static_cast<uint8_t>(v >> 24);
    }
}

// The request points at the surfaces' own bytes, so both must outlive it. Width and height are
// independent of the surface sizes, which lets a test ask for a rectangle that does not fit.
TransferRequest requestFor(GuardedSurface &source, GuardedSurface &target, uint32_t width,
                            uint32_t height) {
    return oneTargetRequest({source.desc().format, source.desc().tiling, source.desc().pitch,
                             source.desc().height},
                            {target.desc().format, target.desc().tiling, target.desc().pitch,
                             target.desc().height},
                            width, height, source.bytes(), target.bytes());
}

// The routine part of the target's plan, carried out: false when the plan
// has no routine for the whole target or none could be had.
bool runFastPath(TransferRequest &r) {
    const hox::TargetPlan plan = hox::planTarget(r.get(), 0, hox::activeCodeTier());
    // The order matters: without a planned routine the run is never attempted, so a declined plan
    // cannot count as a failed generation.
    return plan.path == hoxPath_Routine &&
           hox::runPlannedRoutine(nullptr, r.get(), 0, plan.routine, plan.source, plan.target);
}

// What a same-format copy must leave in the target: every unit of the
// rectangle moved from its source offset to its target offset.
std::vector<uint8_t> referenceCopy(GuardedSurface &source, GuardedSurface &target, uint32_t width,
                                   uint32_t height) {
    // Starts from the target's present contents, so padding and extra rows are expected to
    // survive. It must therefore be called after the target is filled and before the routine runs.
    std::vector<uint8_t> expected(target.bytes(), target.bytes() + target.size());
    uint32_t unit = hoxtest::bytesPerUnit(source.desc().format);
    uint32_t side = hoxtest::pixelsPerUnitSide(source.desc().format);
    // A block format moves 4 x 4 pixels as one unit of 8 or 16 bytes, so x and y advance by 4;
    // other formats advance by one pixel.
    for (uint32_t y = 0; y < height; y += side)
        for (uint32_t x = 0; x < width; x += side)
            std::memcpy(&expected[hoxtest::unitOffset(target.desc(), x, y)],
                        source.bytes() + hoxtest::unitOffset(source.desc(), x, y), unit);
    return expected;
}

struct LayoutPair {
    uint32_t source, target;
};
// No pair leads from a tiled source to LINEAR or to the other tiling, since generatorServesLayouts
// refuses those.
const LayoutPair kLayoutPairs[] = {
    {LIN, LIN}, {LIN, T2K}, {LIN, T4K}, {T2K, T2K}, {T4K, T4K}};

// The MMX tier's tile walk over every layout pair; the wide tiers' copies
// (LINEAR sources only) are checked in wide_tier_test.cpp.
TEST_F(FastPathWalk, SameFormatCopiesWriteTheLayoutsTheAddressingDefines) {
    HOXTEST_SKIP_WITHOUT_MMX_TIER();
    uint32_t served = 0;
    for (const hox::FormatInfo &format : hox::kFormatCatalogue) {
        uint32_t code = format.code;
        uint32_t index = hox::formatIndex(code);
        // referenceCopy moves bytes unconverted, so it predicts the result just for formats whose
        // slot onto themselves is a raw copy.
        if (hox::fragmentSlotKind(hox::fragmentSlot(hox::conversionFragmentSlot(index, index))) !=
            hox::FragmentSlotKind::RawCopy)
            continue;
        for (const LayoutPair &layouts : kLayoutPairs) {
            if (!hoxtest::generatorServesLayouts(code, layouts.source, code, layouts.target))
                continue;
            hox::TileExtent st = hox::surfaceTile(layouts.source, code);
            hox::TileExtent tt = hox::surfaceTile(layouts.target, code);
            // Taking the larger extent in each direction makes the rectangle whole tiles of both
            // layouts, provided the larger is a multiple of the smaller.
            uint32_t tileW = st.width > tt.width ? st.width : tt.width;
            uint32_t tileH = st.height > tt.height ? st.height : tt.height;
            for (uint32_t tiles : {1u, 2u}) {
                for (uint32_t padTiles : {0u, 1u}) {
                    uint32_t w = tileW * tiles, h = tileH * tiles;
                    SCOPED_TRACE(testing::Message()
                                 << format.name << " " << layouts.source << "->" << layouts.target
                                 << " " << w << "x" << h << " pad " << padTiles);
                    // One pad serves both surfaces because they share a format. With padTiles 1
                    // each row is a tile longer than the rectangle, and the target also gets a
                    // spare row of tiles that must stay unchanged.
                    uint32_t pad = hoxtest::pitchFor(code, tileW * padTiles);
                    GuardedSurface source(code, layouts.source, hoxtest::pitchFor(code, w) + pad, h);
                    GuardedSurface target(code, layouts.target, hoxtest::pitchFor(code, w) + pad,
                                       h + tileH * padTiles);
                    fillPattern(source, code);
                    fillPattern(target, code + 1);
                    std::vector<uint8_t> expected = referenceCopy(source, target, w, h);
                    TransferRequest r = requestFor(source, target, w, h);
                    // The counters run on through all the loops, so the tiles of this copy are
                    // found as a difference.
                    uint32_t tilesBefore = hox::transferCounters().tilesRun;
                    ASSERT_TRUE(runFastPath(r));
                    // Work is counted in target tiles: where the source tile is twice as wide as
                    // the target's, one source tile's width counts as two.
                    EXPECT_EQ(hox::transferCounters().tilesRun - tilesBefore,
                              (w / tt.width) * (h / tt.height));
                    EXPECT_EQ(std::memcmp(target.bytes(), expected.data(), expected.size()), 0);
                    ++served;
                }
            }
        }
    }
    EXPECT_EQ(hox::transferCounters().targetsServedByRoutine, served);
    // Guards against the filters above skipping nearly everything. A served format and layout pair
    // adds 4 (two sizes, with and without padding), so passing takes at least 51 of them.
    EXPECT_GT(served, 200u);
}

TEST_F(FastPathWalk, ServedTargetHandsTheFloatingPointUnitBackClean) {
    GuardedSurface source(hoxFormat_R5G6B5, LIN, 128, 32);
    GuardedSurface target(hoxFormat_A8R8G8B8, T4K, 256, 32);
    fillPattern(source, 3);
    TransferRequest r = requestFor(source, target, 64, 32);
    ASSERT_TRUE(runFastPath(r));
    EXPECT_EQ(hox::transferCounters().targetsServedByRoutine, 1u);
    // x87 arithmetic right after the routine: without emms the register
    // stack would still be full of MMX values and give NaN.
    volatile double a = 0.1, b = 3.0;
    // The operands are volatile, so the product is computed here at run time and not folded into a
    // constant.
    double product = a * b;
    EXPECT_FALSE(std::isnan(product));
    EXPECT_NEAR(product, 0.3, 1e-12);
    volatile float f = 1.5f;
    // An exact comparison holds: 1.5 * 1.5 is 2.25, and both that and its root are exact in single
    // precision.
    EXPECT_EQ(std::sqrt(f * f), 1.5f);
}

TEST_F(FastPathWalk, EqualKeysShareOneRoutine) {
    GuardedSurface source(hoxFormat_A8R8G8B8, LIN, 512, 4);
    GuardedSurface first(hoxFormat_L8, LIN, 128, 4), second(hoxFormat_L8, LIN, 128, 4);
    fillPattern(source, 5);
    TransferRequest a = requestFor(source, first, 128, 4);
    TransferRequest b = requestFor(source, second, 128, 4);
    ASSERT_EQ(a.key(), b.key());
    ASSERT_TRUE(runFastPath(a));
    ASSERT_TRUE(runFastPath(b));
    // The first run generates and the second finds the result in the cache, so there is one hit
    // while the entry's use count, which includes the first run, is 2.
    EXPECT_EQ(hox::transferCounters().routinesGenerated, 1u);
    EXPECT_EQ(hox::transferCounters().cacheHits, 1u);
    EXPECT_EQ(hox::cachedRoutineCount(), 1u);
    EXPECT_EQ(hox::routineCacheView().entries[0].uses, 2u);
    // Neither target was filled, but 128 x 4 L8 pixels at pitch 128 cover every byte, so earlier
    // contents cannot affect the comparison.
    EXPECT_EQ(std::memcmp(first.bytes(), second.bytes(), first.size()), 0);
}

TEST_F(FastPathWalk, OriginsOfBothRectanglesAreNotApplied) {
    GuardedSurface plain(hoxFormat_A8R8G8B8, T2K, 256, 16), shifted(hoxFormat_A8R8G8B8, T2K, 256, 16);
    GuardedSurface tallSource(hoxFormat_A8R8G8B8, LIN, 256, 16);
    fillPattern(tallSource, 7);
    TransferRequest a = requestFor(tallSource, plain, 64, 16);
    TransferRequest b = requestFor(tallSource, shifted, 64, 16);
    // The rectangle already fills the 64 x 16 surfaces, so applying these origins would leave
    // them: 5 + 64 and 7 + 64 both pass column 64.
    b.source().srcX = 5;
    b.source().srcY = 3;
    b.rect(0).x = 7;
    b.rect(0).y = 2;
    // The plan offers no routine a target whose origins the portable path
    // would apply; the routine of the plan without them, run over the
    // request with them, reads and writes from both surfaces' origin.
    const hox::TargetPlan plan = hox::planTarget(a.get(), 0, hox::activeCodeTier());
    ASSERT_EQ(hox::planTarget(b.get(), 0, hox::activeCodeTier()).miss, hoxRoutineMiss_Origins);
    ASSERT_TRUE(runFastPath(a));
    ASSERT_TRUE(hox::runPlannedRoutine(nullptr, b.get(), 0, plan.routine, plan.source, plan.target));
    EXPECT_EQ(std::memcmp(plain.bytes(), shifted.bytes(), plain.size()), 0);
}

// Declined targets: nothing written, nothing cached, tried again next time.
TEST_F(FastPathWalk, DeclinedTargetIsLeftUntouchedAndNotRemembered) {
    struct Case {
        const char *name;
        uint32_t sourceFormat, sourceTiling, targetFormat, targetTiling;
    } cases[] = {
        {"absent slot R8G8B8A8", hoxFormat_A8R8G8B8, LIN, hoxFormat_R8G8B8A8, LIN},
        {"refused slot RAW32_A", hoxFormat_A8R8G8B8, LIN, hoxFormat_RAW32_A, LIN},
        {"LUM_ALPHA16", hoxFormat_LUM_ALPHA16, LIN, hoxFormat_LUM_ALPHA16, LIN},
        {"TILED_4K into another format", hoxFormat_A8R8G8B8, T4K, hoxFormat_A8B8G8R8, T4K},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedSurface source(c.sourceFormat, c.sourceTiling, 256, 32);
        GuardedSurface target(c.targetFormat, c.targetTiling, 256, 32);
        fillPattern(source, 8);
        fillPattern(target, 9);
        std::vector<uint8_t> before(target.bytes(), target.bytes() + target.size());
        TransferRequest r = requestFor(source, target, 64, 32);
        // Zeroed for each case, so the checks below count this case alone.
        hox::resetTransferCounters();
        // Pins the reason to the format pair; a decline for another cause, such as size, would
        // fail here.
        EXPECT_EQ(hox::planTarget(r.get(), 0, hox::activeCodeTier()).miss, hoxRoutineMiss_PairNotConverted);
        EXPECT_FALSE(runFastPath(r));
        EXPECT_FALSE(runFastPath(r));
        // The plan declines them: no generation is tried, so none fails.
        EXPECT_EQ(hox::transferCounters().generationFailures, 0u);
        EXPECT_EQ(hox::transferCounters().tilesRun, 0u);
        EXPECT_EQ(hox::cachedRoutineCount(), 0u);
        EXPECT_EQ(std::memcmp(target.bytes(), before.data(), before.size()), 0);
    }
}

TEST_F(FastPathWalk, RectangleLargerThanASurfaceIsDeclinedEvenWithACachedRoutine) {
    GuardedSurface source(hoxFormat_A8R8G8B8, LIN, 256, 32);
    GuardedSurface target(hoxFormat_A8R8G8B8, T4K, 256, 32);
    fillPattern(source, 10);
    TransferRequest good = requestFor(source, target, 64, 32);
    // Puts a routine in the cache first, so that the cases below have one they could wrongly be
    // given.
    ASSERT_TRUE(runFastPath(good));

    struct Case {
        const char *name;
        uint32_t sourcePitch, sourceHeight, targetPitch, targetHeight;
    } cases[] = {
        {"target too narrow", 256, 32, 128, 64},
        {"target too short", 256, 32, 256, 16},
        {"source too narrow", 128, 64, 256, 32},
        {"source too short", 256, 16, 256, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedSurface smallSource(hoxFormat_A8R8G8B8, LIN, c.sourcePitch, c.sourceHeight);
        GuardedSurface smallTarget(hoxFormat_A8R8G8B8, T4K, c.targetPitch, c.targetHeight);
        fillPattern(smallTarget, 11);
        std::vector<uint8_t> before(smallTarget.bytes(), smallTarget.bytes() + smallTarget.size());
        TransferRequest r = requestFor(smallSource, smallTarget, 64, 32);
        // The key does not tell these surfaces from the fitting ones, so the refusal has to come
        // from checking the sizes themselves.
        ASSERT_EQ(r.key(), good.key());
        EXPECT_FALSE(runFastPath(r));
        EXPECT_EQ(std::memcmp(smallTarget.bytes(), before.data(), before.size()), 0);
    }
    // Both counts still stem from the fitting request: the declined ones neither ran the cached
    // routine nor generated another.
    EXPECT_EQ(hox::transferCounters().targetsServedByRoutine, 1u);
    EXPECT_EQ(hox::transferCounters().routinesGenerated, 1u);
}

TEST_F(FastPathWalk, RefusedExecutableMemoryDeclinesAndCachesNothing) {
    GuardedSurface source(hoxFormat_A8R8G8B8, LIN, 256, 4);
    GuardedSurface target(hoxFormat_R5G6B5, LIN, 128, 4);
    fillPattern(target, 12);
    std::vector<uint8_t> before(target.bytes(), target.bytes() + target.size());
    TransferRequest r = requestFor(source, target, 64, 4);
    // Must precede the first run, since a routine already cached would need no new memory and the
    // refusal would go unseen.
    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::Always);
    hox::resetTransferCounters();
    EXPECT_FALSE(runFastPath(r));
    EXPECT_EQ(hox::transferCounters().generationFailures, 1u);
    EXPECT_EQ(hox::cachedRoutineCount(), 0u);
    EXPECT_EQ(std::memcmp(target.bytes(), before.data(), before.size()), 0);
    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::None);
    // The same request now succeeds, which shows that the failure was not stored against its key.
    EXPECT_TRUE(runFastPath(r));
    EXPECT_EQ(hox::transferCounters().routinesGenerated, 1u);
}

// Writes the same pixel values into two TILED_2K A8R8G8B8 sources of
// different pitches; a routine must read each with its own row of tiles.
// Only the MMX tier has routines from a tiled source.
TEST_F(FastPathWalk, PitchDependentRoutinesNeverRunWithAnotherPitch) {
    HOXTEST_SKIP_WITHOUT_MMX_TIER();
    const uint32_t w = 128, h = 64;
    GuardedSurface narrow(hoxFormat_A8R8G8B8, T2K, w * 4, h);
    // Twice the narrow pitch: 1024 bytes a row against 512, so the same pixel can lie at different
    // offsets in the two sources.
    GuardedSurface wide(hoxFormat_A8R8G8B8, T2K, w * 8, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Depends on both x and y, so reading from a wrong row or column of tiles is likely to
            // change the result.
            uint32_t value = (x * 2654435761u) ^ (y * 40503u);
            std::memcpy(narrow.bytes() + hoxtest::unitOffset(narrow.desc(), x, y), &value, 4);
            std::memcpy(wide.bytes() + hoxtest::unitOffset(wide.desc(), x, y), &value, 4);
        }
    GuardedSurface fromNarrow(hoxFormat_L8, T2K, w, h), fromWide(hoxFormat_L8, T2K, w, h);
    TransferRequest a = requestFor(wide, fromWide, w, h);
    TransferRequest b = requestFor(narrow, fromNarrow, w, h);
    // Equal keys make this a real trial: the lookup must tell the pitches apart by something
    // besides the key.
    ASSERT_EQ(a.key(), b.key());
    ASSERT_TRUE(runFastPath(a));
    ASSERT_TRUE(runFastPath(b));
    ASSERT_TRUE(runFastPath(b));
    // The wide run generates one routine and the first narrow run a second. The repeated narrow
    // run gives the single hit, so both stay usable under one key.
    EXPECT_EQ(hox::transferCounters().routinesGenerated, 2u);
    EXPECT_EQ(hox::transferCounters().cacheHits, 1u);
    EXPECT_EQ(std::memcmp(fromNarrow.bytes(), fromWide.bytes(), fromWide.size()), 0);
}

}  // namespace
