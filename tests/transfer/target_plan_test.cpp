// The target plan: the reason it gives for every kind of target the
// generated path does not serve whole, the capability table against the
// generators it stands for, body and edge into tiled targets against the
// portable path, surfaces past an end of the address space, and conversions
// into RAW16.
#include "transfer/target_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codegen/routine_planner.h"
#include "codegen/tiered_routine.h"
#include "format/code_tier_order.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "platform/cpu_features.h"
#include "platform/executable_memory.h"
#include "support/code_tier.h"
#include "support/guarded_buffer.h"
#include "support/guarded_surface.h"
#include "support/transfer_request.h"
#include "support/versioned_record.h"
#include "transfer/capability_table.h"
#include "transfer/generated_path_surfaces.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

constexpr uint32_t LIN = hoxTiling_Linear, T2K = hoxTiling_Tiled2K, T4K = hoxTiling_Tiled4K;
constexpr uint32_t kScaled = hoxTargetFlag_Scaled, kPortableOnly = hoxTargetFlag_PortableOnly;

uint32_t pitchOf(uint32_t format, uint32_t width) { return width * hox::bitsPerPixel(format) / 8; }

hoxTargetReport explain(TransferRequest &request, uint32_t i = 0) {
    hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
    EXPECT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), i, &report), hoxStatus_Ok);
    return report;
}

// ---- Why no routine writes the whole target -------------------------------

struct MissCase {
    const char *what;
    hoxCodeTier tier;  // the tier the case needs
    uint32_t sourceFormat, sourceTiling, targetFormat, targetTiling;
    uint32_t width, height;        // the source rectangle
    TargetRect rect;               // {0, 0, 0, 0}: the source rectangle at the origin
    uint32_t flags;
    float scale;
    int32_t srcX;
    hoxRoutineMiss miss;
    hoxTargetPath path;
};

constexpr TargetRect kSame = {0, 0, 0, 0};
constexpr uint32_t ARGB = hoxFormat_A8R8G8B8, RGB565 = hoxFormat_R5G6B5, L8 = hoxFormat_L8;

const MissCase kMissCases[] = {
    {"whole tiles, a fragment pair", hoxTier_MMX, ARGB, LIN, RGB565, LIN, 64, 8, kSame, 0, 1, 0,
     hoxRoutineMiss_None, hoxPath_Routine},
    {"flagged portable-only", hoxTier_MMX, ARGB, LIN, RGB565, LIN, 64, 8, kSame, kPortableOnly, 1, 0,
     hoxRoutineMiss_PortableOnly, hoxPath_PortableUnscaled},
    {"a rectangle of another size", hoxTier_MMX, ARGB, LIN, RGB565, LIN, 64, 8, {0, 0, 32, 8}, 0, 1, 0,
     hoxRoutineMiss_ScaledOrRepeated, hoxPath_PortableGeneral},
    {"scaled by a half: the source repeats", hoxTier_MMX, ARGB, LIN, ARGB, LIN, 32, 8, kSame, kScaled, 0.5f, 0,
     hoxRoutineMiss_ScaledOrRepeated, hoxPath_PortableGeneral},
    {"a tiled target at another origin", hoxTier_MMX, ARGB, LIN, ARGB, T4K, 32, 32, {32, 0, 32, 32}, 0, 1, 0,
     hoxRoutineMiss_Origins, hoxPath_PortableUnscaled},
    {"a tiled source at another origin", hoxTier_MMX, ARGB, T2K, ARGB, T2K, 32, 16, kSame, 0, 1, 32,
     hoxRoutineMiss_Origins, hoxPath_PortableUnscaled},
    {"no code tier", hoxTier_Portable, ARGB, LIN, RGB565, LIN, 64, 8, kSame, 0, 1, 0, hoxRoutineMiss_NoCodeTier,
     hoxPath_PortableUnscaled},
    {"a pair no routine converts", hoxTier_MMX, ARGB, LIN, hoxFormat_LUM_ALPHA16, LIN, 64, 8, kSame, 0, 1, 0,
     hoxRoutineMiss_PairNotConverted, hoxPath_PortableUnscaled},
    {"blocks of another format", hoxTier_MMX, hoxFormat_BLOCK64_A, LIN, hoxFormat_BLOCK64_B, LIN, 64, 4, kSame, 0,
     1, 0, hoxRoutineMiss_BlockFormat, hoxPath_PortableGeneral},
    {"conversions into RAW16", hoxTier_MMX, ARGB, LIN, hoxFormat_RAW16, LIN, 64, 8, kSame, 0, 1, 0,
     hoxRoutineMiss_PortableFaster, hoxPath_PortableUnscaled},
    {"RAW16 copied", hoxTier_MMX, hoxFormat_RAW16, LIN, hoxFormat_RAW16, LIN, 64, 8, kSame, 0, 1, 0,
     hoxRoutineMiss_None, hoxPath_Routine},
    {"not whole tiles on the MMX tier", hoxTier_MMX, ARGB, LIN, RGB565, LIN, 63, 8, kSame, 0, 1, 0,
     hoxRoutineMiss_NotWholeTiles, hoxPath_PortableUnscaled},
    {"not whole tiles on a wide tier", hoxTier_SSE2, ARGB, LIN, RGB565, LIN, 80, 8, kSame, 0, 1, 0,
     hoxRoutineMiss_EdgesPortable, hoxPath_RoutineAndPortable},
    {"not whole tiles high into TILED_2K", hoxTier_MMX, ARGB, LIN, ARGB, T2K, 64, 40, kSame, 0, 1, 0,
     hoxRoutineMiss_EdgesPortable, hoxPath_RoutineAndPortable},
    {"narrower than a tile", hoxTier_SSE2, ARGB, LIN, RGB565, LIN, 16, 8, kSame, 0, 1, 0,
     hoxRoutineMiss_NotWholeTiles, hoxPath_PortableUnscaled},
    {"a zero factor", hoxTier_MMX, ARGB, LIN, ARGB, LIN, 32, 8, kSame, kScaled, 0.0f, 0, hoxRoutineMiss_Refused,
     hoxPath_Untouched},
};

// Each case explained, then transferred over a target prefilled: the report
// gives the case's reason and path, and the transfer takes that path.
TEST(TargetPlan, ExplainsWhyNoRoutineWritesTheWholeTarget) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    for (const MissCase &c : kMissCases) {
        SCOPED_TRACE(c.what);
        hoxtest::ScopedCodeTier tier(c.tier);
        if (tier.active != c.tier) continue;  // the processor lacks the tier
        hox::clearRoutineCache();
        const TargetRect rect = c.rect.width == 0 ? targetRect(0, 0, int32_t(c.width), int32_t(c.height)) : c.rect;
        const uint32_t surfaceWidth = c.width + uint32_t(c.srcX) + uint32_t(rect.x);
        const uint32_t surfaceHeight = c.sourceTiling == LIN ? c.height : 32;
        GuardedSurface source = hoxtest::randomSurface(c.sourceFormat, c.sourceTiling,
                                                       pitchOf(c.sourceFormat, surfaceWidth), surfaceHeight, 5);
        GuardedSurface target(c.targetFormat, c.targetTiling, pitchOf(c.targetFormat, surfaceWidth * 2),
                              c.targetTiling == LIN ? c.height * 2 : 64);
        target.fill(0xC4);
        TransferRequest request(source.desc(), uint32_t(c.srcX), 0, c.width, c.height);
        request.addTarget(target.desc(), rect, c.scale, c.scale, c.flags);

        const hoxTargetReport report = explain(request);
        EXPECT_EQ(report.routineMiss, uint32_t(c.miss));
        EXPECT_EQ(report.path, uint32_t(c.path));
        const hox::TransferCounters before = hox::transferCounters();
        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
        const hox::TransferCounters &after = hox::transferCounters();
        const bool byRoutine = c.path == hoxPath_Routine || c.path == hoxPath_RoutineAndPortable;
        EXPECT_EQ(after.targetsServedByRoutine - before.targetsServedByRoutine, byRoutine ? 1u : 0u);
        EXPECT_EQ(after.targetsServedByBodyAndEdge - before.targetsServedByBodyAndEdge,
                  c.path == hoxPath_RoutineAndPortable ? 1u : 0u);
        EXPECT_EQ(after.targetsUntouched - before.targetsUntouched, c.path == hoxPath_Untouched ? 1u : 0u);
        EXPECT_EQ(after.generationFailures, before.generationFailures) << "no target here fails to generate";
    }
}

// Rows running backwards and memory shared with the source, on LINEAR
// surfaces; and a surface the generated path cannot hold the rectangle in.
TEST(TargetPlan, ExplainsSurfacesNoRoutineMayServe) {
    hoxtest::ScopedCodeTier tier(hoxtest::kSuiteTier);
    // A build without routines names that before the surfaces.
    const auto miss = [](hoxRoutineMiss m) {
        return uint32_t(hoxtest::kBuildMakesRoutines ? m : hoxRoutineMiss_NoCodeTier);
    };
    constexpr uint32_t W = 32, H = 4, kPitch = W * 4;
    GuardedSurface source = hoxtest::randomSurface(ARGB, LIN, kPitch, 2 * H, 3);
    GuardedSurface target(ARGB, LIN, kPitch, H);
    {
        SurfaceDesc bottomUp = target.desc();
        bottomUp.base += size_t(H - 1) * kPitch;
        bottomUp.pitch = 0u - kPitch;
        TransferRequest request(source.desc(), 0, 0, W, H);
        request.addTarget(bottomUp, targetRect(0, 0, W, H));
        EXPECT_EQ(explain(request).routineMiss, miss(hoxRoutineMiss_BottomUp));
    }
    {
        SurfaceDesc shared = source.desc();
        shared.base += kPitch;  // a row into the source
        shared.height = H;
        TransferRequest request(source.desc(), 0, 0, W, H);
        request.addTarget(shared, targetRect(0, 0, W, H));
        EXPECT_EQ(explain(request).routineMiss, uint32_t(hoxRoutineMiss_SharedMemory));  // asked before the tier
    }
    {
        // Of the source rectangle's size, but one row short of it: the
        // portable path wraps it, no routine may.
        SurfaceDesc shortTarget = target.desc();
        shortTarget.height = H - 1;
        TransferRequest request(source.desc(), 0, 0, W, H);
        request.addTarget(shortTarget, targetRect(0, 0, W, H));
        EXPECT_EQ(explain(request).routineMiss, miss(hoxRoutineMiss_SurfaceLayout));
    }
}

// Without executable memory an uncached routine cannot be made: the report
// says so, the transfer counts one real failure and goes portable.
TEST(TargetPlan, ExplainsRefusedExecutableMemory) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    hoxtest::ScopedCodeTier tier(hoxtest::kSuiteTier);
    hox::clearRoutineCache();
    GuardedSurface source = hoxtest::randomSurface(ARGB, LIN, 64 * 4, 8, 4);
    GuardedSurface target(RGB565, LIN, 64 * 2, 8);
    TransferRequest request(source.desc(), 0, 0, 64, 8);
    request.addTarget(target.desc(), targetRect(0, 0, 64, 8));
    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::Always);
    const hoxTargetReport report = explain(request);
    EXPECT_EQ(report.routineMiss, uint32_t(hoxRoutineMiss_NoExecutableMemory));
    EXPECT_EQ(report.path, uint32_t(hoxPath_PortableUnscaled));
    const hox::TransferCounters before = hox::transferCounters();
    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
    EXPECT_EQ(hox::transferCounters().generationFailures - before.generationFailures, 1u);
    EXPECT_EQ(hox::transferCounters().targetsServedPortably - before.targetsServedPortably, 1u);
    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::None);
}

// ---- The capability table against the generators -------------------------

// Every pair of catalogue codes in every layout pair, in shapes of whole
// tiles (one tile, two by two tiles, a padded pitch), on every tier this
// processor has: where the plan gives a routine, the generator makes one of
// the tier and store form the plan names; where the plan says no routine
// converts the pair, neither planner plans one.
TEST(TargetPlan, CapabilityTableAgreesWithTheGenerators) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    uint8_t *const kSourceBase = reinterpret_cast<uint8_t *>(uintptr_t(0x10000000u));
    uint8_t *const kTargetBase = reinterpret_cast<uint8_t *>(uintptr_t(0x40000000u));
    const uint32_t layouts[][2] = {{LIN, LIN}, {LIN, T2K}, {LIN, T4K}, {T2K, T2K}, {T4K, T4K},
                                   {T2K, T4K}, {T4K, T2K}, {T2K, LIN}, {T4K, LIN}};
    uint32_t generated = 0, refused = 0;
    for (hoxCodeTier tier : {hoxTier_MMX, hoxTier_SSE2, hoxTier_AVX2}) {
        hoxtest::ScopedCodeTier scoped(tier);
        if (scoped.active != tier) continue;
        for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
            for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
                for (const auto &layout : layouts) {
                    const hox::TileExtent st = hox::surfaceTile(layout[0], s.code);
                    const hox::TileExtent tt = hox::surfaceTile(layout[1], t.code);
                    if (st.width == 0 || tt.width == 0) continue;
                    const uint32_t tileW = st.width > tt.width ? st.width : tt.width;
                    const uint32_t tileH = st.height > tt.height ? st.height : tt.height;
                    for (uint32_t shape = 0; shape < 3; ++shape) {
                        SCOPED_TRACE(testing::Message() << s.name << " " << layout[0] << " to " << t.name << " "
                                                        << layout[1] << ", tier " << tier << ", shape " << shape);
                        const uint32_t tiles = shape == 0 ? 1 : 2, padTiles = shape == 2 ? 1 : 0;
                        const uint32_t w = tileW * tiles, h = tileH * tiles;
                        // Neither plan nor generator reads a pixel: addresses far apart.
                        SurfaceDesc source = hoxtest::surfaceDesc(s.code, layout[0], kSourceBase,
                                                                  hoxtest::pitchFor(s.code, w + tileW * padTiles), h);
                        SurfaceDesc target = hoxtest::surfaceDesc(t.code, layout[1], kTargetBase,
                                                                  hoxtest::pitchFor(t.code, w + tileW * padTiles), h);
                        TransferRequest request(source, 0, 0, w, h);
                        request.addTarget(target, targetRect(0, 0, int32_t(w), int32_t(h)));
                        const hox::TargetPlan plan = hox::planTarget(request.get(), 0, tier);
                        if (plan.path == hoxPath_Routine) {
                            const hox::RoutinePart &part = plan.routine;
                            const hox::TieredRoutine made = hox::generateTieredRoutine(
                                nullptr, part.key, request.get(), 0, part.tier, part.streaming);
                            ASSERT_NE(made.code, nullptr) << "the plan names a routine the generator cannot make";
                            EXPECT_EQ(made.tier, part.tier);
                            EXPECT_EQ(made.streaming, part.streaming);
                            hox::releaseExecutableCode(made.code);
                            ++generated;
                        } else if (plan.miss == hoxRoutineMiss_PairNotConverted ||
                                   plan.miss == hoxRoutineMiss_BlockFormat) {
                            // Neither the tier's generator nor the MMX one serves it.
                            for (hoxCodeTier asked : {tier, hoxTier_MMX}) {
                                const hox::TieredRoutine made =
                                    hox::generateTieredRoutine(nullptr, plan.key, request.get(), 0, asked, false);
                                EXPECT_EQ(made.code, nullptr)
                                    << "the generator of tier " << asked << " serves a pair the table refuses";
                                if (made.code != nullptr) hox::releaseExecutableCode(made.code);
                            }
                            ++refused;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(generated, 1000u);
    EXPECT_GT(refused, 1000u);
}

// The generator makes the tier it is asked for or nothing: a pair the MMX
// walk serves and the SSE2 tier's row routines do not gets no routine when
// SSE2 is asked, where an MMX one in its place would disagree with the plan.
TEST(TargetPlan, GeneratorNeverMakesAnotherTierThanAsked) {
    if (!hox::kHasMmxTier) GTEST_SKIP() << "no MMX routines in this build: no other tier to fall back to";
    uint8_t *const kSourceBase = reinterpret_cast<uint8_t *>(uintptr_t(0x10000000u));
    uint8_t *const kTargetBase = reinterpret_cast<uint8_t *>(uintptr_t(0x40000000u));
    uint32_t pairs = 0;
    for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
        for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
            const hox::Capability cell = hox::capabilityOf(s.code, t.code, LIN, LIN);
            if (!cell.tileWalk || cell.tileWalkByPitch || (cell.wideRowTiers & hox::tierBit(hoxTier_SSE2)) != 0)
                continue;
            SCOPED_TRACE(testing::Message() << s.name << " to " << t.name);
            const hox::TileExtent st = hox::surfaceTile(LIN, s.code), tt = hox::surfaceTile(LIN, t.code);
            const uint32_t w = st.width > tt.width ? st.width : tt.width;
            const uint32_t h = st.height > tt.height ? st.height : tt.height;
            TransferRequest request(hoxtest::surfaceDesc(s.code, LIN, kSourceBase, hoxtest::pitchFor(s.code, w), h), 0,
                                    0, w, h);
            request.addTarget(hoxtest::surfaceDesc(t.code, LIN, kTargetBase, hoxtest::pitchFor(t.code, w), h),
                              targetRect(0, 0, int32_t(w), int32_t(h)));
            const hox::RoutineKey key = hox::packRoutineKey(request.get(), 0);
            const hox::TieredRoutine wide = hox::generateTieredRoutine(nullptr, key, request.get(), 0, hoxTier_SSE2);
            EXPECT_EQ(wide.code, nullptr);
            if (wide.code != nullptr) hox::releaseExecutableCode(wide.code);
            const hox::TieredRoutine mmx = hox::generateTieredRoutine(nullptr, key, request.get(), 0, hoxTier_MMX);
            EXPECT_NE(mmx.code, nullptr);
            EXPECT_EQ(mmx.tier, hoxTier_MMX);
            if (mmx.code != nullptr) hox::releaseExecutableCode(mmx.code);
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 0u) << "no pair served by the MMX walk alone: the test shows nothing";
}

// ---- Measured row costs ----------------------------------------------------

// Between LINEAR surfaces, on each wide tier, every pair the row routines
// serve: where the table says the row functions are at least as fast, the
// plan gives the target the rows (PortableFaster), over whole tiles and over
// a split alike as the cell says; elsewhere the routine keeps it. The bytes
// are those written with the costs left out, guard bytes included.
TEST(TargetPlan, MeasuredRowCostsGiveTheRowsWhereTheyAreFaster) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    uint32_t toRows = 0, toRoutine = 0;
    bool wideTier = false;
    for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
        hoxtest::ScopedCodeTier scoped(tier);
        if (scoped.active != tier) continue;
        wideTier = true;
        for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
            for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
                const hox::Capability bare = hox::capabilityOf(s.code, t.code, LIN, LIN);
                if ((bare.wideRowTiers & hox::tierBit(hox::shapeTier(tier))) == 0) continue;
                // Whole tiles or a body and edges, as the pair's tiles have it.
                for (uint32_t width : {64u, 80u}) {
                    SCOPED_TRACE(testing::Message() << s.name << " to " << t.name << ", tier " << tier << ", "
                                                    << width << " wide");
                    GuardedSurface source = hoxtest::randomSurface(s.code, LIN, pitchOf(s.code, width), 8, 5);
                    GuardedSurface costed(t.code, LIN, pitchOf(t.code, width), 8);
                    GuardedSurface reference(t.code, LIN, pitchOf(t.code, width), 8);
                    costed.fill(0x5C);
                    reference.fill(0x5C);
                    TransferRequest a(source.desc(), 0, 0, width, 8), b(source.desc(), 0, 0, width, 8);
                    a.addTarget(costed.desc(), targetRect(0, 0, int32_t(width), 8));
                    b.addTarget(reference.desc(), targetRect(0, 0, int32_t(width), 8));
                    const hox::TargetPlan without = hox::planTarget(b.get(), 0, tier);
                    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, b.get()), hoxStatus_Ok);
                    hoxtest::ScopedMeasuredRowCosts costs;
                    const hox::Capability cell = hox::capabilityOf(s.code, t.code, LIN, LIN);
                    const uint8_t faster = without.path == hoxPath_Routine             ? cell.rowsFasterOnWholeTiles
                                           : without.path == hoxPath_RoutineAndPortable ? cell.rowsFasterThanSplit
                                                                                        : 0;
                    const hox::TargetPlan with = hox::planTarget(a.get(), 0, tier);
                    if ((faster & hox::tierBit(tier)) != 0) {
                        EXPECT_EQ(with.miss, hoxRoutineMiss_PortableFaster);
                        EXPECT_EQ(with.path, hoxPath_PortableUnscaled);
                        EXPECT_TRUE(with.linearRows);
                        ++toRows;
                    } else {
                        EXPECT_EQ(with.miss, without.miss);
                        EXPECT_EQ(with.path, without.path);
                        toRoutine += with.routine.form != hox::RoutineForm::None;
                    }
                    EXPECT_EQ(explain(a).routineMiss, uint32_t(with.miss));
                    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, a.get()), hoxStatus_Ok);
                    EXPECT_EQ(costed.snapshot(), reference.snapshot());
                }
            }
        }
    }
    if (!wideTier) GTEST_SKIP() << "no wide tier here";
    EXPECT_GT(toRows, 0u) << "no cell gives the rows: the costs were not applied";
    EXPECT_GT(toRoutine, 0u);
}

// The facts as measured, pinned: a LINEAR A8R8G8B8 copy that is not whole
// tiles goes by rows on every wide tier, whole tiles keep the routine; the
// SSE4.1 tier has facts of its own (A8R8G8B8 -> R5G6B5 split gives the rows
// there, SSE2 keeps body and edges).
TEST(TargetPlan, MeasuredRowCostsAsMeasured) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    struct Case {
        hoxCodeTier tier;
        uint32_t source, target, width;
        hoxRoutineMiss miss;
        hoxTargetPath path;
    };
    const Case cases[] = {
        {hoxTier_SSE2, ARGB, ARGB, 80, hoxRoutineMiss_PortableFaster, hoxPath_PortableUnscaled},
        {hoxTier_SSE41, ARGB, ARGB, 80, hoxRoutineMiss_PortableFaster, hoxPath_PortableUnscaled},
        {hoxTier_AVX2, ARGB, ARGB, 80, hoxRoutineMiss_PortableFaster, hoxPath_PortableUnscaled},
        {hoxTier_SSE2, ARGB, ARGB, 64, hoxRoutineMiss_None, hoxPath_Routine},
        {hoxTier_SSE41, ARGB, ARGB, 64, hoxRoutineMiss_None, hoxPath_Routine},
        {hoxTier_AVX2, ARGB, ARGB, 64, hoxRoutineMiss_None, hoxPath_Routine},
        {hoxTier_SSE2, RGB565, RGB565, 80, hoxRoutineMiss_PortableFaster, hoxPath_PortableUnscaled},
        {hoxTier_SSE2, ARGB, RGB565, 80, hoxRoutineMiss_EdgesPortable, hoxPath_RoutineAndPortable},
        {hoxTier_SSE41, ARGB, RGB565, 80, hoxRoutineMiss_PortableFaster, hoxPath_PortableUnscaled},
        {hoxTier_SSE41, ARGB, RGB565, 64, hoxRoutineMiss_None, hoxPath_Routine},
        {hoxTier_AVX2, ARGB, RGB565, 80, hoxRoutineMiss_PortableFaster, hoxPath_PortableUnscaled},
    };
    hoxtest::ScopedMeasuredRowCosts costs;
    for (const Case &c : cases) {
        hoxtest::ScopedCodeTier scoped(c.tier);
        if (scoped.active != c.tier) continue;
        SCOPED_TRACE(testing::Message() << "tier " << c.tier << ", 0x" << std::hex << c.source << " to 0x"
                                        << c.target << std::dec << ", " << c.width << " wide");
        GuardedSurface source = hoxtest::randomSurface(c.source, LIN, pitchOf(c.source, c.width), 8, 9);
        GuardedSurface target(c.target, LIN, pitchOf(c.target, c.width), 8);
        TransferRequest request(source.desc(), 0, 0, c.width, 8);
        request.addTarget(target.desc(), targetRect(0, 0, int32_t(c.width), 8));
        const hoxTargetReport report = explain(request);
        EXPECT_EQ(report.routineMiss, uint32_t(c.miss));
        EXPECT_EQ(report.path, uint32_t(c.path));
    }
}

// The row costs were measured on targets the cache holds: a target large
// enough for streaming stores keeps the routine (whole, or the body of a
// split) where the cells give the rows, streams, and writes the rows' bytes;
// below the threshold the same target goes by rows.
TEST(TargetPlan, AStreamingTargetKeepsTheRoutineOverTheMeasuredRows) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    struct Case {
        uint32_t source, target, width;
        hoxTargetPath streamed;
    };
    const Case cases[] = {
        {RGB565, ARGB, 64, hoxPath_Routine},
        {RGB565, ARGB, 80, hoxPath_RoutineAndPortable},
        {ARGB, ARGB, 80, hoxPath_RoutineAndPortable},
        {RGB565, RGB565, 80, hoxPath_RoutineAndPortable},
    };
    hoxtest::ScopedMeasuredRowCosts costs;
    uint32_t tiers = 0;
    for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
        hoxtest::ScopedCodeTier scoped(tier);
        if (scoped.active != tier) continue;
        ++tiers;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "tier " << tier << ", 0x" << std::hex << c.source << " to 0x"
                                            << c.target << std::dec << ", " << c.width << " wide");
            GuardedSurface source = hoxtest::randomSurface(c.source, LIN, pitchOf(c.source, c.width), 8, 21);
            GuardedSurface reference(c.target, LIN, pitchOf(c.target, c.width), 8);
            reference.fill(0xA7);
            TransferRequest rows(source.desc(), 0, 0, c.width, 8);
            rows.addTarget(reference.desc(), targetRect(0, 0, int32_t(c.width), 8), kPortableOnly);
            ASSERT_EQ(hoxSurface_RawTransfer(nullptr, rows.get()), hoxStatus_Ok);
            for (uint32_t threshold : {~0u, 0u}) {
                hoxtest::ScopedStreamingThreshold streamingFrom(threshold);
                GuardedSurface target(c.target, LIN, pitchOf(c.target, c.width), 8);
                target.fill(0xA7);
                TransferRequest request(source.desc(), 0, 0, c.width, 8);
                request.addTarget(target.desc(), targetRect(0, 0, int32_t(c.width), 8));
                const hox::TargetPlan plan = hox::planTarget(request.get(), 0, tier);
                const uint32_t streamedBefore = hox::transferCounters().streamingRoutineCalls;
                ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
                const uint32_t streamed = hox::transferCounters().streamingRoutineCalls - streamedBefore;
                if (threshold == 0) {
                    EXPECT_EQ(plan.path, c.streamed);
                    EXPECT_TRUE(plan.routine.streaming);
                    EXPECT_EQ(streamed, 1u);
                } else {
                    EXPECT_EQ(plan.miss, hoxRoutineMiss_PortableFaster);
                    EXPECT_EQ(plan.path, hoxPath_PortableUnscaled);
                    EXPECT_EQ(streamed, 0u);
                }
                EXPECT_EQ(explain(request).path, uint32_t(plan.path));
                EXPECT_EQ(target.snapshot(), reference.snapshot());
            }
        }
    }
    if (tiers == 0) GTEST_SKIP() << "no wide tier here";
}

// Source and target lying end to end in one buffer, either way round (guard
// pages before the first and after the second), for a target that is not
// whole tiles: its edges' part surfaces keep the whole pitch from a base
// moved right, and so reach past the whole surfaces. The plan judges the
// whole surfaces apart and gives the edges the row functions; the bytes are
// the portable path's, and the other surface in the buffer is kept.
TEST(TargetPlan, SplitTargetEndToEndWithItsSourceKeepsTheRowFunctions) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    struct Case {
        uint32_t source, target, width, height;
    };
    const Case cases[] = {{ARGB, RGB565, 80, 8}, {ARGB, RGB565, 90, 11}, {ARGB, ARGB, 80, 9}, {RGB565, ARGB, 70, 8}};
    uint32_t tiers = 0;
    for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
        hoxtest::ScopedCodeTier scoped(tier);
        if (scoped.active != tier) continue;
        ++tiers;
        for (const Case &c : cases) {
            for (bool targetFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << "tier " << tier << ", 0x" << std::hex << c.source << " to 0x"
                                                << c.target << std::dec << ", " << c.width << " x " << c.height
                                                << (targetFirst ? ", target first" : ", source first"));
                const size_t sourceBytes = size_t(pitchOf(c.source, c.width)) * c.height;
                const size_t targetBytes = size_t(pitchOf(c.target, c.width)) * c.height;
                hoxtest::GuardedBuffer both(sourceBytes + targetBytes);
                uint8_t *const sourceAt = both.data() + (targetFirst ? targetBytes : 0);
                uint8_t *const targetAt = both.data() + (targetFirst ? 0 : sourceBytes);
                for (size_t k = 0; k < both.size(); ++k) both.data()[k] = uint8_t(k * 131 + 7);
                const std::vector<uint8_t> sourceBefore(sourceAt, sourceAt + sourceBytes);
                const SurfaceDesc sourceDesc =
                    hoxtest::surfaceDesc(c.source, LIN, sourceAt, pitchOf(c.source, c.width), c.height);
                const TargetRect rect = targetRect(0, 0, int32_t(c.width), int32_t(c.height));

                GuardedSurface reference(c.target, LIN, pitchOf(c.target, c.width), c.height);
                std::memcpy(reference.bytes(), targetAt, targetBytes);
                TransferRequest rows(sourceDesc, 0, 0, c.width, c.height);
                rows.addTarget(reference.desc(), rect, 1.0f, 1.0f, kPortableOnly);
                ASSERT_EQ(hoxSurface_RawTransfer(nullptr, rows.get()), hoxStatus_Ok);

                TransferRequest request(sourceDesc, 0, 0, c.width, c.height);
                request.addTarget(hoxtest::surfaceDesc(c.target, LIN, targetAt, pitchOf(c.target, c.width), c.height),
                                  rect);
                const hox::TargetPlan plan = hox::planTarget(request.get(), 0, tier);
                EXPECT_EQ(plan.path, hoxPath_RoutineAndPortable);
                EXPECT_TRUE(plan.linearRows) << "the edges would go unit by unit";
                ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
                EXPECT_EQ(std::vector<uint8_t>(targetAt, targetAt + targetBytes), reference.snapshot());
                EXPECT_EQ(std::vector<uint8_t>(sourceAt, sourceAt + sourceBytes), sourceBefore);
            }
        }
    }
    if (tiers == 0) GTEST_SKIP() << "no wide tier here";
}

// ---- Body and edge into tiled targets -------------------------------------

// A target whose rectangle is not whole tiles of a tiled target: the whole
// tiles by routine, the columns right of them and the rows below them
// portably, with the bytes the portable path writes for the whole target;
// guard pages on both sides of every surface, and the target's bytes outside
// the rectangle kept.
TEST(TargetPlan, TiledBodyAndEdgeWritesThePortableBytes) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    struct Pair {
        uint32_t source, target;
    };
    // A8R8G8B8 into 8- and 16-bit TILED_2K targets: short runs whose pieces
    // the stages give whole (rows gathered).
    const Pair pairs[] = {{ARGB, ARGB}, {ARGB, RGB565}, {ARGB, L8}, {L8, L8}, {RGB565, ARGB}, {RGB565, RGB565}};
    uint32_t split = 0;
    // The bodies in both store forms: ordinary, and streaming (band by band
    // into TILED_4K, short runs gathered, grouped or bounced through scratch).
    for (uint32_t tiledThreshold : {~0u, 0u}) {
      hoxtest::ScopedTiledStreamingThreshold streamingFrom(tiledThreshold);
      const uint32_t streamingBefore = hox::transferCounters().streamingRoutineCalls;
      for (hoxCodeTier tier : {hoxTier_MMX, hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
        hoxtest::ScopedCodeTier scoped(tier);
        if (scoped.active != tier) continue;
        for (const Pair &p : pairs) {
            for (uint32_t layout : {T2K, T4K}) {
                const hox::TileExtent tt = hox::surfaceTile(layout, p.target);
                const hox::TileExtent st = hox::surfaceTile(LIN, p.source);
                const uint32_t tileW = tt.width > st.width ? tt.width : st.width;
                // Columns short, rows short, both; the surface padded to whole tiles.
                const uint32_t shapes[][2] = {{tileW * 2 + 5, tt.height * 2}, {tileW * 2, tt.height * 2 + 3},
                                              {tileW * 3 - 1, tt.height + 7}};
                for (const auto &shape : shapes) {
                    for (bool endAligned : {true, false}) {
                        const uint32_t w = shape[0], h = shape[1];
                        SCOPED_TRACE(testing::Message() << "tiled streaming from " << tiledThreshold
                                                        << ", tier " << tier << ", format 0x" << std::hex << p.source
                                                        << " to 0x" << p.target << std::dec << " layout " << layout
                                                        << ", " << w << " x " << h);
                        const uint32_t surfaceW = tileW * 4, surfaceH = tt.height * 4;
                        GuardedSurface source = hoxtest::randomSurface(p.source, LIN, pitchOf(p.source, w) + 3, h,
                                                                       w * 31 + h, endAligned);
                        GuardedSurface fast(p.target, layout, pitchOf(p.target, surfaceW), surfaceH, endAligned);
                        GuardedSurface portable(p.target, layout, pitchOf(p.target, surfaceW), surfaceH, !endAligned);
                        fast.fill(0x6B);
                        portable.fill(0x6B);
                        // Split exactly when the tier has a routine for the whole tiles.
                        const uint32_t bodyW = w - w % tileW, bodyH = h - h % tt.height;
                        TransferRequest body(source.desc(), 0, 0, bodyW, bodyH);
                        body.addTarget(fast.desc(), targetRect(0, 0, int32_t(bodyW), int32_t(bodyH)));
                        const hoxTargetReport bodyReport = explain(body);
                        const bool splits = bodyReport.path == hoxPath_Routine;
                        TransferRequest request(source.desc(), 0, 0, w, h);
                        request.addTarget(fast.desc(), targetRect(0, 0, int32_t(w), int32_t(h)));
                        const hoxTargetReport report = explain(request);
                        EXPECT_EQ(report.path, uint32_t(splits ? hoxPath_RoutineAndPortable : hoxPath_PortableUnscaled));
                        if (splits) {
                            EXPECT_EQ(report.routineMiss, uint32_t(hoxRoutineMiss_EdgesPortable));
                        } else {
                            // What keeps the tier from the whole tiles keeps it from the target.
                            EXPECT_EQ(report.routineMiss, bodyReport.routineMiss);
                        }
                        const hox::TransferCounters before = hox::transferCounters();
                        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
                        EXPECT_EQ(hox::transferCounters().targetsServedByBodyAndEdge - before.targetsServedByBodyAndEdge,
                                  splits ? 1u : 0u);
                        if (splits) {
                            EXPECT_EQ(report.tier, bodyReport.tier);
                            EXPECT_EQ(hox::transferCounters().targetsServedByTier[report.tier % hox::kCodeTierValueCount] -
                                          before.targetsServedByTier[report.tier % hox::kCodeTierValueCount],
                                      1u);
                        }
                        split += hox::transferCounters().targetsServedByBodyAndEdge - before.targetsServedByBodyAndEdge;

                        TransferRequest reference(source.desc(), 0, 0, w, h);
                        reference.addTarget(portable.desc(), targetRect(0, 0, int32_t(w), int32_t(h)), 1.0f, 1.0f,
                                            kPortableOnly);
                        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, reference.get()), hoxStatus_Ok);
                        ASSERT_EQ(fast.snapshot(), portable.snapshot()) << "not the portable path's bytes";
                    }
                }
            }
        }
      }
      const uint32_t streamed = hox::transferCounters().streamingRoutineCalls - streamingBefore;
      if (tiledThreshold == 0) {
          EXPECT_GT(streamed, 20u) << "no body streamed";
      } else {
          EXPECT_EQ(streamed, 0u);
      }
    }
    EXPECT_GT(split, 40u);
}

// The frame of the issue: 1920 x 1080 into TILED_2K and TILED_4K, whose
// 1080 rows are not whole tiles, by body and edge on the tier in use.
TEST(TargetPlan, FullHdFrameIntoTiledTargetsSplitsIntoBodyAndEdge) {
    if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build makes no routines";
    constexpr uint32_t W = 1920, H = 1080, kSurfaceH = 1088;
    GuardedSurface source = hoxtest::randomSurface(ARGB, LIN, W * 4, H, 1080);
    for (uint32_t layout : {T2K, T4K}) {
        SCOPED_TRACE(layout);
        GuardedSurface fast(ARGB, layout, W * 4, kSurfaceH), portable(ARGB, layout, W * 4, kSurfaceH);
        fast.fill(0x11);
        portable.fill(0x11);
        TransferRequest request(source.desc(), 0, 0, W, H);
        request.addTarget(fast.desc(), targetRect(0, 0, W, H));
        request.addTarget(portable.desc(), targetRect(0, 0, W, H), 1.0f, 1.0f, kPortableOnly);
        EXPECT_EQ(explain(request, 0).path, uint32_t(hoxPath_RoutineAndPortable));
        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
        EXPECT_TRUE(fast.snapshot() == portable.snapshot());
    }
}

// ---- Surfaces past an end of the address space ----------------------------

// A forward LINEAR surface whose rows run past the top of the address space
// (two rows of 0x7FFFFFF0 bytes from near the top), or a bottom-up one whose
// rows run below address 0, as target or as source: refused before any path
// reads or writes (the outside surface is no memory of this process: any access
// faults), on every tier, portable-only, scaled, and explained so.
TEST(TargetPlan, SurfacesPastAnEndOfTheAddressSpaceAreRefusedOnEveryPath) {
    constexpr uint32_t kPitch = 0x7FFFFFF0u;
    uint8_t *const nearTop = reinterpret_cast<uint8_t *>(uintptr_t(0) - uintptr_t(0x70000000u));
    const SurfaceDesc pastTop = hoxtest::surfaceDesc(ARGB, LIN, nearTop, kPitch, 2);
    const SurfaceDesc belowZero = hoxtest::surfaceDesc(ARGB, LIN, reinterpret_cast<uint8_t *>(0x1000), 0u - 0x1000u, 4);
    for (hoxCodeTier tier : {hoxTier_Portable, hoxTier_MMX, hoxTier_SSE2, hoxTier_AVX2}) {
        hoxtest::ScopedCodeTier scoped(tier);
        if (scoped.active != tier) continue;
        for (const SurfaceDesc &outside : {pastTop, belowZero}) {
            for (uint32_t flags : {0u, kPortableOnly, kScaled}) {
                for (bool outsideIsTarget : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "tier " << tier << ", flags " << flags
                                                    << (outsideIsTarget ? ", target" : ", source")
                                                    << (outside.pitch == kPitch ? " past the top" : " below 0"));
                    GuardedSurface inside = hoxtest::randomSurface(ARGB, LIN, 32 * 4, 2, 9);
                    const std::vector<uint8_t> start = inside.snapshot();
                    TransferRequest request(outsideIsTarget ? inside.desc() : outside, 0, 0, 32, 2);
                    request.addTarget(outsideIsTarget ? outside : inside.desc(), targetRect(0, 0, 32, 2), 1.0f, 1.0f, flags);
                    const hoxTargetReport report = explain(request);
                    EXPECT_EQ(report.path, uint32_t(hoxPath_Untouched));
                    EXPECT_EQ(report.refusal, uint32_t(hoxRefusal_RectangleDoesNotFit));
                    const hox::TransferCounters before = hox::transferCounters();
                    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
                    EXPECT_EQ(hox::transferCounters().targetsUntouched - before.targetsUntouched, 1u);
                    EXPECT_EQ(inside.snapshot(), start);
                }
            }
        }
    }
}

// ---- Conversions into RAW16 ------------------------------------------------

// They write 0 into every pixel: the plan takes the portable path, which is
// the faster way, on every tier; the bytes are those of PortableOnly.
TEST(TargetPlan, ConversionsIntoRaw16TakeThePortablePath) {
    for (hoxCodeTier tier : {hoxTier_MMX, hoxTier_SSE2, hoxTier_AVX2}) {
        hoxtest::ScopedCodeTier scoped(tier);
        if (scoped.active != tier) continue;
        for (uint32_t from : {ARGB, RGB565, L8}) {
            SCOPED_TRACE(testing::Message() << "tier " << tier << ", from 0x" << std::hex << from);
            GuardedSurface source = hoxtest::randomSurface(from, LIN, pitchOf(from, 128), 16, 16);
            GuardedSurface fast(hoxFormat_RAW16, LIN, 256, 16), portable(hoxFormat_RAW16, LIN, 256, 16);
            fast.fill(0x77);
            portable.fill(0x77);
            TransferRequest request(source.desc(), 0, 0, 128, 16);
            request.addTarget(fast.desc(), targetRect(0, 0, 128, 16));
            request.addTarget(portable.desc(), targetRect(0, 0, 128, 16), 1.0f, 1.0f, kPortableOnly);
            const hoxTargetReport report = explain(request);
            // The same reason whether or not the build has a routine into
            // RAW16 (only the MMX tier has one).
            EXPECT_EQ(report.routineMiss, uint32_t(hoxRoutineMiss_PortableFaster));
            EXPECT_EQ(report.path, uint32_t(hoxPath_PortableUnscaled));
            const hox::TransferCounters before = hox::transferCounters();
            ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
            EXPECT_EQ(hox::transferCounters().targetsServedByRoutine, before.targetsServedByRoutine);
            EXPECT_EQ(fast.snapshot(), portable.snapshot());
            EXPECT_EQ(fast.snapshot(), std::vector<uint8_t>(fast.size(), 0));
        }
    }
}

}  // namespace
