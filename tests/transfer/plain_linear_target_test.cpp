// The driver's short way, remembered plans, against planning every target
// anew: each request runs with the memo off and on, over the same memory,
// and must write the same bytes (guard pages on both sides of every surface)
// and count the same, in every code tier. Plain LINEAR targets are also
// checked against the unit-by-unit reference and the explain report; targets
// of every other kind (flags, origins, shared bytes, bottom-up rows, misfits,
// refused pairs) show that a remembered plan serves them as a new one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "format/code_tier_order.h"
#include "format/pixel_format.h"
#include "hardening/hostile_request.h"
#include "hardening/hostile_transfer.h"
#include "portable/converter_table.h"
#include "portable/portable_unscaled.h"
#include "support/fuzz_corpus.h"
#include "support/code_tier.h"
#include "support/guarded_surface.h"
#include "support/transfer_request.h"
#include "platform/cpu_features.h"
#include "transfer/plan_inputs.h"
#include "transfer/plan_memo.h"
#include "transfer/transfer_driver.h"
#include "transfer/routine_cache.h"
#include "transfer/streaming_stores.h"
#include "transfer/transfer_counters.h"
#include "support/versioned_record.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;

constexpr uint32_t LINEAR = hoxTiling_Linear;

// How a case is served, by tier.
enum class Short {
    Always,          // rows the portable path writes, whatever the tier
    WithRoutine,     // a cached routine on every tier that makes routines, rows on the others
    BelowWideTiers,  // rows: on the wide tiers the target is split into body and edge instead
    Never,           // the portable path's own case for the pair, with rows of its own
};

struct Case {
    const char *name;
    uint32_t source, target;
    uint32_t width, height;
    uint32_t sourceExtra, targetExtra;  // bytes past a row in the pitch
    Short expected;
};

constexpr uint32_t A8R8G8B8 = hoxFormat_A8R8G8B8, R5G6B5 = hoxFormat_R5G6B5, B8G8R8 = hoxFormat_B8G8R8,
                   L8 = hoxFormat_L8, X8B8G8R8 = hoxFormat_X8B8G8R8, A1R5G5B5 = hoxFormat_A1R5G5B5,
                   A4R4G4B4 = hoxFormat_A4R4G4B4;

const Case kCases[] = {
    {"copy one tile", A8R8G8B8, A8R8G8B8, 32, 1, 0, 0, Short::WithRoutine},
    {"copy 64 x 64", A8R8G8B8, A8R8G8B8, 64, 64, 0, 0, Short::WithRoutine},
    {"copy 64 x 3 padded", A8R8G8B8, A8R8G8B8, 64, 3, 12, 4, Short::WithRoutine},
    {"copy 16 x 16 (narrower than a tile)", A8R8G8B8, A8R8G8B8, 16, 16, 0, 0, Short::Always},
    {"copy 8-bit 5 x 7 odd pitches", L8, L8, 5, 7, 3, 1, Short::Always},
    {"reduce 16 x 16 back to back", A8R8G8B8, R5G6B5, 16, 16, 0, 0, Short::Always},
    {"reduce 16 x 16 padded", A8R8G8B8, R5G6B5, 16, 16, 8, 6, Short::Always},
    // Rows back to back on one surface only: they must not run as one.
    {"reduce 16 x 4 target padded", A8R8G8B8, R5G6B5, 16, 4, 0, 6, Short::Always},
    {"expand 16 x 4 source padded", R5G6B5, A8R8G8B8, 16, 4, 2, 0, Short::Always},
    {"reduce 31 x 5 odd target pitch", A8R8G8B8, R5G6B5, 31, 5, 4, 3, Short::Always},
    {"reduce 64 x 64", A8R8G8B8, R5G6B5, 64, 64, 0, 0, Short::WithRoutine},
    {"reduce 128 x 2 padded", A8R8G8B8, A4R4G4B4, 128, 2, 4, 2, Short::WithRoutine},
    {"reduce 48 x 5 (narrower than the target tile)", A8R8G8B8, R5G6B5, 48, 5, 0, 0, Short::Always},
    {"reduce 80 x 5 (body and edge)", A8R8G8B8, R5G6B5, 80, 5, 0, 2, Short::BelowWideTiers},
    {"expand 16 x 16", R5G6B5, A8R8G8B8, 16, 16, 0, 0, Short::Always},
    {"expand 64 x 4", R5G6B5, A8R8G8B8, 64, 4, 2, 0, Short::WithRoutine},
    {"expand 24-bit 31 x 3", B8G8R8, A8R8G8B8, 31, 3, 1, 0, Short::Always},
    {"reduce to 24-bit 128 x 2", A8R8G8B8, B8G8R8, 128, 2, 0, 5, Short::WithRoutine},
    {"expand 8-bit 7 x 9 odd pitch", L8, A8R8G8B8, 7, 9, 1, 0, Short::Always},
    {"one pixel", R5G6B5, A8R8G8B8, 1, 1, 0, 0, Short::Always},
    // The portable path's own rows for this pair (odd target pitch: they
    // differ from a plain row walk), so the short way leaves it alone.
    {"own portable case 16 x 4", X8B8G8R8, A1R5G5B5, 16, 4, 0, 3, Short::Never},
};

uint32_t rowBytes(uint32_t format, uint32_t width) { return width * hox::bitsPerPixel(format) / 8; }

// What one run of the request did: the target's bytes and the counters.
struct Outcome {
    std::vector<uint8_t> bytes;
    hox::TransferCounters counters;
};

Outcome runWith(bool shortWay, TransferRequest &request, GuardedSurface &target) {
    const bool previous = hox::setPlanMemo(shortWay);
    target.fill(0xA5);
    hox::resetTransferCounters();
    hoxSurface_RawTransfer(nullptr, request.get());
    Outcome outcome{target.snapshot(), hox::transferCounters()};
    hox::setPlanMemo(previous);
    return outcome;
}

// Every counter but the one that tells the two ways apart.
void expectSameCounts(hox::TransferCounters off, hox::TransferCounters on) {
    off.targetsServedByShortcut = on.targetsServedByShortcut = 0;
    EXPECT_EQ(0, std::memcmp(&off, &on, sizeof off)) << "the short way counted otherwise";
}

// Runs the request both ways (after a run that leaves any routine cached)
// and compares them; returns the run with the short way on.
// The routine cache's entries front to back with their uses.
std::vector<std::pair<hox::RoutineKey, uint32_t>> cacheUses() {
    const hox::RoutineCacheView view = hox::routineCacheView();
    std::vector<std::pair<hox::RoutineKey, uint32_t>> uses;
    for (uint32_t p = 0; p < view.entryCount; ++p) uses.emplace_back(view.entries[p].key, view.entries[p].uses);
    return uses;
}

// A use more for each routine a run hits, and none for the others.
std::vector<std::pair<hox::RoutineKey, uint32_t>> usesAdded(std::vector<std::pair<hox::RoutineKey, uint32_t>> before,
                                                            std::vector<std::pair<hox::RoutineKey, uint32_t>> after) {
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before.size(), after.size());
    for (size_t k = 0; k < before.size() && k < after.size(); ++k) after[k].second -= before[k].second;
    return after;
}

Outcome compareWays(TransferRequest &request, GuardedSurface &target) {
    (void)runWith(false, request, target);
    const auto start = cacheUses();
    const Outcome off = runWith(false, request, target);
    const auto between = cacheUses();
    const Outcome on = runWith(true, request, target);
    // The short way counts its routine's use in the cache as a lookup does
    // (the order of eviction depends on it).
    EXPECT_EQ(usesAdded(start, between), usesAdded(between, cacheUses()));
    EXPECT_EQ(off.bytes, on.bytes) << "the short way wrote other bytes";
    EXPECT_EQ(0u, off.counters.targetsServedByShortcut);
    expectSameCounts(off.counters, on.counters);
    return on;
}

class PlainLinearTarget : public ::testing::TestWithParam<hoxCodeTier> {};

TEST_P(PlainLinearTarget, WritesAndCountsWhatTheFullDecisionDoes) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such code tier";
    uint32_t seed = 1, streamed = 0;
    // At the measured threshold no case streams; from 0 bytes every aligned
    // LINEAR target of a wide tier does, and the short way must ask for that
    // store form as the fast path does.
    for (uint32_t threshold : {hox::streamingThresholdBytes(), 0u}) {
        for (const Case &c : kCases) {
            for (bool endAligned : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.name << (endAligned ? ", ends at" : ", starts after")
                                                << " a guard page, streaming from " << threshold << " bytes");
                hoxtest::ScopedStreamingThreshold streamingFrom(threshold);
                const uint32_t sourcePitch = rowBytes(c.source, c.width) + c.sourceExtra;
                const uint32_t targetPitch = rowBytes(c.target, c.width) + c.targetExtra;
                GuardedSurface source = hoxtest::randomSurface(c.source, LINEAR, sourcePitch, c.height, seed++, endAligned);
                GuardedSurface target(c.target, LINEAR, targetPitch, c.height, !endAligned);
                TransferRequest request(source.desc(), 0, 0, c.width, c.height);
                request.addTarget(target.desc(), hoxtest::targetRect(0, 0, int32_t(c.width), int32_t(c.height)));

                const Outcome on = compareWays(request, target);
                streamed += on.counters.streamingRoutineCalls;
                // Planned by the runs before: the plan is remembered.
                EXPECT_EQ(1u, on.counters.targetsServedByShortcut);
                EXPECT_EQ(c.expected == Short::BelowWideTiers && hox::isWideTier(tier.active) ? 1u : 0u,
                          on.counters.targetsServedByBodyAndEdge);
                EXPECT_EQ(1u, on.counters.targetsServedByRoutine + on.counters.targetsServedPortably);
                if (c.expected == Short::WithRoutine && tier.active != hoxTier_Portable) {
                    EXPECT_EQ(1u, on.counters.targetsServedByRoutine);
                    EXPECT_EQ(1u, on.counters.cacheHits);
                }

                // The explain report names the path and tier the counters saw.
                hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
                ASSERT_EQ(hoxStatus_Ok, hoxSurface_ExplainTarget(nullptr, request.get(), 0, &report));
                if (on.counters.targetsServedByBodyAndEdge == 1) {
                    EXPECT_EQ(uint32_t(hoxPath_RoutineAndPortable), report.path);
                } else if (on.counters.targetsServedByRoutine == 1) {
                    EXPECT_EQ(uint32_t(hoxPath_Routine), report.path);
                    EXPECT_EQ(1u, on.counters.targetsServedByTier[report.tier % hox::kCodeTierValueCount]);
                } else {
                    EXPECT_EQ(uint32_t(hoxPath_PortableUnscaled), report.path);
                }

                // The bytes of the unit-by-unit reference (this pair's own case
                // has rows of its own there).
                if (c.expected == Short::Never) continue;
                GuardedSurface reference(c.target, LINEAR, targetPitch, c.height, !endAligned);
                reference.fill(0xA5);
                TransferRequest referenceRequest(source.desc(), 0, 0, c.width, c.height);
                referenceRequest.addTarget(reference.desc(),
                                           hoxtest::targetRect(0, 0, int32_t(c.width), int32_t(c.height)));
                ASSERT_EQ(hoxStatus_Ok, hox::portableTransferUnscaledByUnits(referenceRequest.get(), 0));
                EXPECT_EQ(reference.snapshot(), on.bytes) << "not the reference's bytes";
            }
        }
    }
    if (hox::isWideTier(tier.active)) {
        EXPECT_GT(streamed, 0u) << "no case reached a routine of the streaming form";
    }
}

// Targets of other kinds, each next to a plain target of the same request:
// their remembered plans give the bytes and counts of new ones, refusals
// leave their target untouched.
TEST_P(PlainLinearTarget, ServesEveryOtherTargetAsPlanningAnewDoes) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such code tier";
    constexpr uint32_t W = 16, H = 8, kPitch = W * 4, kTargetPitch = W * 2;
    struct Other {
        const char *name;
        int32_t x, y, width, height;
        uint32_t flags;
        uint32_t targetHeight;
        bool refused;
    };
    const Other kOthers[] = {
        {"portable only", 0, 0, W, H, hoxTargetFlag_PortableOnly, H, false},
        {"target origin", 3, 2, W, H, 0, H, false},
        {"mirrored", 0, 0, -int32_t(W), H, 0, H, false},
        {"other size", 0, 0, W / 2, H, 0, H, false},
        {"scaled by 1", 0, 0, W, H, hoxTargetFlag_Scaled, H, false},
        {"taller than its target", 0, 0, W, H, 0, H - 1, true},
    };
    for (const Other &o : kOthers) {
        SCOPED_TRACE(o.name);
        GuardedSurface source = hoxtest::randomSurface(A8R8G8B8, LINEAR, kPitch, H, 7);
        GuardedSurface plain(R5G6B5, LINEAR, kTargetPitch, H, false);
        GuardedSurface other(R5G6B5, LINEAR, kTargetPitch, o.targetHeight);
        TransferRequest request(source.desc(), 0, 0, W, H);
        request.addTarget(plain.desc(), hoxtest::targetRect(0, 0, W, H));
        request.addTarget(other.desc(), hoxtest::targetRect(o.x, o.y, o.width, o.height), 1.0f, 1.0f, o.flags);
        (void)runWith(false, request, other);
        const Outcome off = runWith(false, request, other);
        const Outcome on = runWith(true, request, other);
        EXPECT_EQ(off.bytes, on.bytes);
        expectSameCounts(off.counters, on.counters);
        EXPECT_EQ(2u, on.counters.targetsServedByShortcut) << "both targets were planned before";
        if (o.refused) {
            EXPECT_EQ(std::vector<uint8_t>(other.size(), 0xA5), on.bytes) << "a refused target was written";
        }
    }

    // A source origin concerns every target.
    {
        GuardedSurface source = hoxtest::randomSurface(A8R8G8B8, LINEAR, kPitch, H + 1, 8);
        GuardedSurface target(R5G6B5, LINEAR, kTargetPitch, H);
        TransferRequest request(source.desc(), 1, 1, W, H);
        request.addTarget(target.desc(), hoxtest::targetRect(0, 0, W, H));
        const Outcome on = compareWays(request, target);
        EXPECT_EQ(1u, on.counters.targetsServedByShortcut);
        EXPECT_EQ(1u, on.counters.targetsServedPortably);
    }
}

// Surfaces no routine may serve: rows running backwards, and a target
// sharing bytes with its source (the portable path then goes unit by unit),
// down to one byte; a target just past its source gets a routine.
TEST_P(PlainLinearTarget, ServesBottomUpAndOverlappingSurfacesAsPlanningAnewDoes) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such code tier";
    constexpr uint32_t W = 32, H = 4, kPitch = W * 4;
    {
        SCOPED_TRACE("bottom-up target");
        GuardedSurface source = hoxtest::randomSurface(A8R8G8B8, LINEAR, kPitch, H, 9);
        GuardedSurface target(A8R8G8B8, LINEAR, kPitch, H);
        SurfaceDesc bottomUp = target.desc();
        bottomUp.base += size_t(H - 1) * kPitch;
        bottomUp.pitch = 0u - kPitch;
        TransferRequest request(source.desc(), 0, 0, W, H);
        request.addTarget(bottomUp, hoxtest::targetRect(0, 0, W, H));
        const Outcome on = compareWays(request, target);
        EXPECT_EQ(1u, on.counters.targetsServedByShortcut);
        EXPECT_EQ(0u, on.counters.targetsServedByRoutine);
    }
    // The last shift puts the target just past the source's last byte.
    for (uint32_t shift : {4u, 0u, H * kPitch - 1, H * kPitch}) {
        SCOPED_TRACE(testing::Message() << "target " << shift << " bytes after its source");
        const bool shares = shift < H * kPitch;
        GuardedSurface memory = hoxtest::randomSurface(A8R8G8B8, LINEAR, kPitch, 2 * H + 1, 10);
        TransferRequest request(hoxtest::surfaceDesc(A8R8G8B8, LINEAR, memory.bytes(), kPitch, H), 0, 0, W, H);
        request.addTarget(hoxtest::surfaceDesc(A8R8G8B8, LINEAR, memory.bytes() + shift, kPitch, H),
                          hoxtest::targetRect(0, 0, W, H));
        // Both runs start from the same bytes.
        const std::vector<uint8_t> start = memory.snapshot();
        std::vector<uint8_t> results[2];
        uint32_t shortcuts[2];
        hox::TransferCounters counts[2];
        for (int way = 0; way < 2; ++way) {
            const bool previous = hox::setPlanMemo(way == 1);
            std::memcpy(memory.bytes(), start.data(), start.size());
            hoxSurface_RawTransfer(nullptr, request.get());  // leaves a routine cached
            std::memcpy(memory.bytes(), start.data(), start.size());
            hox::resetTransferCounters();
            hoxSurface_RawTransfer(nullptr, request.get());
            results[way] = memory.snapshot();
            counts[way] = hox::transferCounters();
            shortcuts[way] = hox::transferCounters().targetsServedByShortcut;
            hox::setPlanMemo(previous);
        }
        EXPECT_EQ(results[0], results[1]);
        expectSameCounts(counts[0], counts[1]);
        EXPECT_EQ(1u, shortcuts[1]);
        EXPECT_EQ(shares || tier.active == hoxTier_Portable ? 0u : 1u, counts[1].targetsServedByRoutine);
    }
}

// A pair without a converter is refused, by a remembered plan too.
TEST_P(PlainLinearTarget, RefusesPairsWithoutAConverter) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such code tier";
    uint32_t pairs = 0;
    for (const hox::FormatInfo &from : hox::kFormatCatalogue) {
        for (const hox::FormatInfo &to : hox::kFormatCatalogue) {
            if (from.code == to.code || from.blockKind != 0 || to.blockKind != 0) continue;
            if (hox::formatIndex(to.code) >= hox::kConverterTableColumns) continue;
            if (hox::converterCell(hox::formatIndex(from.code), hox::formatIndex(to.code)) != nullptr) continue;
            SCOPED_TRACE(testing::Message() << from.name << " -> " << to.name);
            ++pairs;
            GuardedSurface source = hoxtest::randomSurface(from.code, LINEAR, rowBytes(from.code, 16), 2, 11);
            GuardedSurface target(to.code, LINEAR, rowBytes(to.code, 16), 2);
            TransferRequest request(source.desc(), 0, 0, 16, 2);
            request.addTarget(target.desc(), hoxtest::targetRect(0, 0, 16, 2));
            const Outcome on = compareWays(request, target);
            EXPECT_EQ(0u, on.counters.targetsServedByRoutine + on.counters.targetsServedPortably);
            EXPECT_EQ(std::vector<uint8_t>(target.size(), 0xA5), on.bytes);
        }
    }
    if (pairs == 0) GTEST_SKIP() << "every pair of pixel formats converts";
}

// ---- Remembered shapes: what a lookup compares --------------------------

// The compare by blocks, in a function built for SSE2 as the driver's is.
__attribute__((target("sse2"))) hox::RememberedPlan *lookUpByBlocks(hox::ThreadRecord &record,
                                                                    const RawTransferRequest *request,
                                                                    hoxCodeTier tier, uint32_t generation) {
    return hox::rememberedPlan<true>(record, request, 0, tier, generation);
}

// Whether byte `at` of a surface record belongs to a member a plan reads
// (not padding, not a reserved word).
bool readByPlans(size_t at) {
    const std::pair<size_t, size_t> members[] = {
        {offsetof(SurfaceDesc, variant), sizeof(uint32_t)}, {offsetof(SurfaceDesc, format), sizeof(uint32_t)},
        {offsetof(SurfaceDesc, tiling), sizeof(uint32_t)},  {offsetof(SurfaceDesc, base), sizeof(uint8_t *)},
        {offsetof(SurfaceDesc, height), sizeof(uint32_t)},  {offsetof(SurfaceDesc, pitch), sizeof(uint32_t)}};
    for (const auto &m : members)
        if (at >= m.first && at < m.first + m.second) return true;
    return false;
}

// A request is found again only when it equals the remembered one in every
// member a plan reads: any byte of the source and target surfaces (padding
// and reserved words aside), of the source rectangle, of the target
// rectangle, a flag bit, a factor, the tier or the generation changed alone
// is a miss, for the compare by blocks and the one by members alike.
TEST(RememberedShape, IsFoundOnlyByARequestEqualInEveryMemberAPlanReads) {
    const bool blocks = hox::compareByBlocks(hox::supportedRowCodeTier());
    uint8_t pixels[64] = {};
    struct Host {
        RawTransferRequest request;
        SurfaceDesc target;
        TargetRect rect;
        float scaleX, scaleY;
        uint32_t flags;
    } host;
    // Padding and reserved words hold what a host left there.
    std::memset(&host, 0x5C, sizeof host);
    host.request.source = hoxtest::surfaceDesc(hoxFormat_A8R8G8B8, LINEAR, pixels, 16, 4);
    host.request.srcX = 1;
    host.request.srcY = 2;
    host.request.srcWidth = 3;
    host.request.srcHeight = 4;
    host.request.targetCount = 1;
    host.target = hoxtest::surfaceDesc(hoxFormat_R5G6B5, LINEAR, pixels + 32, 8, 4);
    host.target.reserved1 = host.target.reserved2 = 0x77;
    host.rect = hoxtest::targetRect(0, 0, 3, 4);
    host.scaleX = host.scaleY = 1.0f;
    host.flags = 0;
    host.request.targets = &host.target;
    host.request.targetRects = &host.rect;
    host.request.scaleX = &host.scaleX;
    host.request.scaleY = &host.scaleY;
    host.request.targetFlags = &host.flags;
    constexpr hoxCodeTier kTier = hoxTier_SSE2;
    constexpr uint32_t kGeneration = 7;

    hox::ThreadRecord record{};
    hox::RememberedPlan *kept = hox::rememberPlan(record, &host.request, 0, kTier, kGeneration, hox::TargetPlan{});
    ASSERT_NE(kept, nullptr);
    auto found = [&](hoxCodeTier tier, uint32_t generation) {
        hox::RememberedPlan *byMembers = hox::rememberedPlan<false>(record, &host.request, 0, tier, generation);
        if (blocks) {
            EXPECT_EQ(byMembers, lookUpByBlocks(record, &host.request, tier, generation))
                << "the two compares disagree";
        }
        EXPECT_TRUE(byMembers == nullptr || byMembers == kept);
        return byMembers != nullptr;
    };
    ASSERT_TRUE(found(kTier, kGeneration));
    EXPECT_FALSE(found(hoxTier_AVX2, kGeneration));
    EXPECT_FALSE(found(kTier, kGeneration + 1));

    // Every byte alone, flipped and restored.
    auto expectEachByte = [&](uint8_t *bytes, size_t size, auto compared, const char *what) {
        for (size_t at = 0; at < size; ++at) {
            bytes[at] ^= 0x10;
            EXPECT_EQ(!compared(at), found(kTier, kGeneration)) << what << " byte " << at;
            bytes[at] ^= 0x10;
        }
    };
    expectEachByte(reinterpret_cast<uint8_t *>(&host.request.source), sizeof(SurfaceDesc), readByPlans, "source");
    expectEachByte(reinterpret_cast<uint8_t *>(&host.target), sizeof(SurfaceDesc), readByPlans, "target");
    expectEachByte(reinterpret_cast<uint8_t *>(&host.request.srcX), 4 * sizeof(uint32_t),
                   [](size_t) { return true; }, "source rectangle");
    expectEachByte(reinterpret_cast<uint8_t *>(&host.rect), sizeof(TargetRect), [](size_t) { return true; },
                   "target rectangle");
    expectEachByte(reinterpret_cast<uint8_t *>(&host.flags), sizeof(uint32_t), [](size_t) { return true; }, "flags");
    expectEachByte(reinterpret_cast<uint8_t *>(&host.scaleX), sizeof(float), [](size_t) { return true; }, "scaleX");
    expectEachByte(reinterpret_cast<uint8_t *>(&host.scaleY), sizeof(float), [](size_t) { return true; }, "scaleY");
    // What lies past the source rectangle is no shape's: the count and the
    // arrays are read, not compared.
    host.request.targetCount = 5;
    EXPECT_TRUE(found(kTier, kGeneration));
    std::free(record.planMemoBlock);
}

// Remembered plans switched off and on again: the switch leaves the plans'
// generation as it is, so the plans remembered before serve again at once,
// and a change of the plans' inputs while they are off still leaves those
// plans stale; for a kept routine call and for kept rows alike.
TEST(RememberedShape, SwitchingThemOffKeepsTheGenerationAndAChangeWhileOffStillEndsThem) {
    GuardedSurface source = hoxtest::randomSurface(A8R8G8B8, LINEAR, 32 * 4, 16, 23, true);
    GuardedSurface tileTarget(A8R8G8B8, LINEAR, 32 * 4, 1, true);
    GuardedSurface rowsTarget(R5G6B5, LINEAR, 16 * 2, 16, false);
    TransferRequest tile(source.desc(), 0, 0, 32, 1);
    tile.addTarget(tileTarget.desc(), hoxtest::targetRect(0, 0, 32, 1));
    SurfaceDesc narrow = source.desc();
    narrow.pitch = 16 * 4;
    TransferRequest rows(narrow, 0, 0, 16, 16);
    rows.addTarget(rowsTarget.desc(), hoxtest::targetRect(0, 0, 16, 16));
    struct Shape {
        TransferRequest *request;
        GuardedSurface *target;
        std::vector<uint8_t> expected;
    } shapes[] = {{&tile, &tileTarget, {}}, {&rows, &rowsTarget, {}}};
    const bool previous = hox::setPlanMemo(true);
    // Whether the run took a remembered plan; the bytes are the first run's.
    auto runTookPlan = [](Shape &s) {
        s.target->fill(0xA5);
        const uint32_t before = hox::transferCounters().targetsServedByShortcut;
        hoxSurface_RawTransfer(nullptr, s.request->get());
        if (s.expected.empty()) s.expected = s.target->snapshot();
        EXPECT_EQ(s.expected, s.target->snapshot());
        return hox::transferCounters().targetsServedByShortcut - before == 1;
    };
    for (Shape &s : shapes) {
        SCOPED_TRACE(s.request == &tile ? "a kept call" : "kept rows");
        runTookPlan(s);
        EXPECT_TRUE(runTookPlan(s));
        const uint32_t generation = hox::rememberedGeneration(hox::planLookupGeneration());
        EXPECT_TRUE(hox::setPlanMemo(false));
        EXPECT_FALSE(hox::usesRememberedPlans(hox::planLookupGeneration()));
        EXPECT_EQ(generation, hox::rememberedGeneration(hox::planLookupGeneration()));
        EXPECT_FALSE(runTookPlan(s));
        EXPECT_FALSE(hox::setPlanMemo(true));
        EXPECT_TRUE(runTookPlan(s)) << "the plan of before the switch was lost";

        hox::setPlanMemo(false);
        hox::planInputsChanged();
        EXPECT_FALSE(hox::usesRememberedPlans(hox::planLookupGeneration()));
        EXPECT_NE(generation, hox::rememberedGeneration(hox::planLookupGeneration()));
        hox::setPlanMemo(true);
        EXPECT_FALSE(runTookPlan(s)) << "a plan made before the change served after it";
        EXPECT_TRUE(runTookPlan(s));
    }
    hox::setPlanMemo(previous);
}

// More shapes in turn than a thread remembers plans for, of every kind the
// memo keeps something of (one routine call, LINEAR rows, a plan alone):
// each new shape takes the place of the oldest, whose kept call or rows
// must not serve it. Every run writes its own target with the reference's
// bytes and no other target, and counts as planning anew does.
TEST_P(PlainLinearTarget, ShapesInTurnBeyondTheMemoEachWriteTheirOwnTarget) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such code tier";
    const Case shapes[] = {
        {"copy one tile", A8R8G8B8, A8R8G8B8, 32, 1, 0, 0, Short::WithRoutine},
        {"reduce 16 x 16", A8R8G8B8, R5G6B5, 16, 16, 0, 0, Short::Always},
        {"reduce 64 x 2 padded", A8R8G8B8, R5G6B5, 64, 2, 4, 6, Short::WithRoutine},
        {"copy 16 x 4 padded", A8R8G8B8, A8R8G8B8, 16, 4, 8, 0, Short::Always},
        {"expand 8-bit 7 x 9", L8, A8R8G8B8, 7, 9, 1, 0, Short::Always},
        {"reduce 80 x 5 (body and edge)", A8R8G8B8, R5G6B5, 80, 5, 0, 2, Short::BelowWideTiers},
    };
    constexpr size_t kShapes = sizeof shapes / sizeof shapes[0];
    static_assert(kShapes > hox::memo_detail::kMemoEntries, "more shapes than the memo remembers");
    std::vector<GuardedSurface> sources, targets;
    std::vector<TransferRequest> requests;
    std::vector<std::vector<uint8_t>> expected;
    for (size_t k = 0; k < kShapes; ++k) {
        const Case &c = shapes[k];
        const uint32_t targetPitch = rowBytes(c.target, c.width) + c.targetExtra;
        sources.push_back(hoxtest::randomSurface(c.source, LINEAR, rowBytes(c.source, c.width) + c.sourceExtra,
                                                 c.height, uint32_t(40 + k), k % 2 == 0));
        targets.emplace_back(c.target, LINEAR, targetPitch, c.height, k % 2 == 1);
        GuardedSurface reference(c.target, LINEAR, targetPitch, c.height);
        reference.fill(0xA5);
        TransferRequest referenceRequest(sources[k].desc(), 0, 0, c.width, c.height);
        referenceRequest.addTarget(reference.desc(), hoxtest::targetRect(0, 0, int32_t(c.width), int32_t(c.height)));
        ASSERT_EQ(hoxStatus_Ok, hox::portableTransferUnscaledByUnits(referenceRequest.get(), 0));
        expected.push_back(reference.snapshot());
    }
    for (size_t k = 0; k < kShapes; ++k) {
        requests.emplace_back(sources[k].desc(), 0, 0, shapes[k].width, shapes[k].height);
        requests[k].addTarget(targets[k].desc(),
                              hoxtest::targetRect(0, 0, int32_t(shapes[k].width), int32_t(shapes[k].height)));
    }
    const bool previous = hox::setPlanMemo(true);
    for (uint32_t round = 0; round < 3; ++round) {
        for (size_t k = 0; k < kShapes; ++k) {
            SCOPED_TRACE(testing::Message() << shapes[k].name << ", round " << round);
            for (GuardedSurface &t : targets) t.fill(0xA5);
            const hox::TransferCounters before = hox::transferCounters();
            hoxSurface_RawTransfer(nullptr, requests[k].get());
            const hox::TransferCounters after = hox::transferCounters();
            EXPECT_EQ(expected[k], targets[k].snapshot());
            for (size_t other = 0; other < kShapes; ++other) {
                if (other == k) continue;
                const std::vector<uint8_t> untouched(targets[other].snapshot().size(), 0xA5);
                EXPECT_EQ(untouched, targets[other].snapshot()) << "wrote into " << shapes[other].name;
            }
            // Each shape was replaced before it came round again: planned anew.
            EXPECT_EQ(1u, after.targetsSeen - before.targetsSeen);
            EXPECT_EQ(0u, after.targetsServedByShortcut - before.targetsServedByShortcut);
            EXPECT_EQ(1u, (after.targetsServedByRoutine - before.targetsServedByRoutine) +
                              (after.targetsServedPortably - before.targetsServedPortably));
        }
        // The last shape again, at once: remembered, and served as before.
        for (GuardedSurface &t : targets) t.fill(0xA5);
        const hox::TransferCounters before = hox::transferCounters();
        hoxSurface_RawTransfer(nullptr, requests[kShapes - 1].get());
        EXPECT_EQ(1u, hox::transferCounters().targetsServedByShortcut - before.targetsServedByShortcut);
        EXPECT_EQ(expected[kShapes - 1], targets[kShapes - 1].snapshot());
    }
    hox::setPlanMemo(previous);
}

// A remembered routine call whose routine left the cache (emptied as a
// tier switch empties it, then the host winding down with Terminate and
// Destroy) is not made again: the next run finds or makes a routine anew and
// writes the same bytes; the kept rows of a portable shape need no routine
// and keep serving.
TEST_P(PlainLinearTarget, KeptCallsEndWithTheirRoutineAndKeptRowsOutliveTheCache) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such code tier";
    GuardedSurface source = hoxtest::randomSurface(A8R8G8B8, LINEAR, 32 * 4, 16, 91, true);
    GuardedSurface tileTarget(A8R8G8B8, LINEAR, 32 * 4, 1, true);
    GuardedSurface rowsTarget(R5G6B5, LINEAR, 16 * 2, 16, false);
    TransferRequest tile(source.desc(), 0, 0, 32, 1);
    tile.addTarget(tileTarget.desc(), hoxtest::targetRect(0, 0, 32, 1));
    SurfaceDesc narrow = source.desc();
    narrow.pitch = 16 * 4;
    TransferRequest rows(narrow, 0, 0, 16, 16);
    rows.addTarget(rowsTarget.desc(), hoxtest::targetRect(0, 0, 16, 16));
    const bool previous = hox::setPlanMemo(true);
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxStatus_Ok, hoxContext_Create(0, &context));
    ASSERT_EQ(hoxStatus_Ok, hoxSurface_Component_Initialise(context));

    auto run = [&](TransferRequest &request, GuardedSurface &target) {
        target.fill(0xA5);
        const hox::TransferCounters before = hox::transferCounters();
        hoxSurface_RawTransfer(context, request.get());
        hox::TransferCounters after = hox::transferCounters();
        for (uint32_t w = 0; w < sizeof after / 4; ++w)
            reinterpret_cast<uint32_t *>(&after)[w] -= reinterpret_cast<const uint32_t *>(&before)[w];
        return std::make_pair(target.snapshot(), after);
    };
    const auto tileFirst = run(tile, tileTarget), rowsFirst = run(rows, rowsTarget);
    const auto tileAgain = run(tile, tileTarget), rowsAgain = run(rows, rowsTarget);
    EXPECT_EQ(tileFirst.first, tileAgain.first);
    EXPECT_EQ(rowsFirst.first, rowsAgain.first);
    const bool routines = tier.active != hoxTier_Portable;
    EXPECT_EQ(routines ? 1u : 0u, tileAgain.second.cacheHits);
    EXPECT_EQ(1u, rowsAgain.second.targetsPortableUnscaled);

    hox::clearRoutineCache();
    EXPECT_EQ(hoxStatus_Ok, hoxSurface_Component_Terminate(context));
    EXPECT_EQ(hoxStatus_Ok, hoxContext_Destroy(context));
    context = nullptr;
    const auto tileAfter = run(tile, tileTarget), rowsAfter = run(rows, rowsTarget);
    EXPECT_EQ(tileFirst.first, tileAfter.first);
    EXPECT_EQ(rowsFirst.first, rowsAfter.first);
    // Still the remembered plan, but its call had to find a routine again.
    EXPECT_EQ(1u, tileAfter.second.targetsServedByShortcut);
    EXPECT_EQ(0u, tileAfter.second.cacheHits);
    EXPECT_EQ(routines ? 1u : 0u, tileAfter.second.routinesGenerated);
    EXPECT_EQ(routines ? 1u : 0u, tileAfter.second.targetsServedByRoutine);
    EXPECT_EQ(1u, rowsAfter.second.targetsServedByShortcut);
    EXPECT_EQ(1u, rowsAfter.second.targetsPortableUnscaled);
    const auto tileLast = run(tile, tileTarget);
    EXPECT_EQ(tileFirst.first, tileLast.first);
    EXPECT_EQ(routines ? 1u : 0u, tileLast.second.cacheHits);
    hox::setPlanMemo(previous);
}

// Hits of a kept call move its routine forward in the cache as the hits of
// lookups do: the routine of a second shape, repeated, overtakes the first's
// once its uses exceed them, the same run with the memo on as with it off.
TEST_P(PlainLinearTarget, RepeatedKeptCallsMoveTheirRoutineForwardAsLookupsDo) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such code tier";
    if (tier.active == hoxTier_Portable) GTEST_SKIP() << "no routine to move";
    GuardedSurface source = hoxtest::randomSurface(A8R8G8B8, LINEAR, 64 * 4, 1, 31, true);
    GuardedSurface copyTarget(A8R8G8B8, LINEAR, 32 * 4, 1, true);
    GuardedSurface reduceTarget(R5G6B5, LINEAR, 64 * 2, 1, true);
    SurfaceDesc tileSource = source.desc();
    tileSource.pitch = 32 * 4;
    TransferRequest copy(tileSource, 0, 0, 32, 1);
    copy.addTarget(copyTarget.desc(), hoxtest::targetRect(0, 0, 32, 1));
    TransferRequest reduce(source.desc(), 0, 0, 64, 1);
    reduce.addTarget(reduceTarget.desc(), hoxtest::targetRect(0, 0, 64, 1));
    const bool previous = hox::setPlanMemo(false);
    // For each run of the second shape, where its routine stands.
    auto positions = [&](bool shortWay) {
        hox::clearRoutineCache();
        hox::setPlanMemo(shortWay);
        for (int k = 0; k < 3; ++k) hoxSurface_RawTransfer(nullptr, copy.get());  // 3 uses
        std::vector<uint32_t> at;
        for (int k = 0; k < 5; ++k) {
            hoxSurface_RawTransfer(nullptr, reduce.get());
            const hox::RoutineCacheView view = hox::routineCacheView();
            EXPECT_EQ(2u, view.entryCount);
            at.push_back(view.entryCount == 2 && view.entries[0].uses > 3 ? 0u : 1u);
        }
        return at;
    };
    const std::vector<uint32_t> full = positions(false), remembered = positions(true);
    EXPECT_EQ(full, remembered) << "kept calls moved the routine otherwise";
    // Uses 1, 2, 3 stay behind the first routine's 3; the fourth moves it.
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 0, 0}), remembered);
    hox::setPlanMemo(previous);
}

// A target lying over the request itself (outside the host's contract, but
// the count must not be read stale): the copy into it raises the request's
// count to 2, and the second target is served as well, on the first run and
// on every repeated one, whose short way reads the count again after its
// call as the full way does after each target.
TEST_P(PlainLinearTarget, ATargetOverTheRequestThatRaisesItsCountHasTheNextTargetServed) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such code tier";
    static_assert(sizeof(RawTransferRequest) <= 32 * 4, "the request lies inside the copy");
    GuardedSurface over(A8R8G8B8, LINEAR, 32 * 4, 1, true);  // target 0, the request at its start
    GuardedSurface image(A8R8G8B8, LINEAR, 32 * 4, 1, false);
    GuardedSurface second(A8R8G8B8, LINEAR, 32 * 4, 1, true);
    const SurfaceDesc targets[2] = {over.desc(), second.desc()};
    const TargetRect rects[2] = {hoxtest::targetRect(0, 0, 32, 1), hoxtest::targetRect(0, 0, 32, 1)};
    const float ones[2] = {1.0f, 1.0f};
    const uint32_t flags[2] = {0, 0};
    RawTransferRequest request{};
    request.source = image.desc();
    request.srcWidth = 32;
    request.srcHeight = 1;
    request.targets = targets;
    request.targetRects = rects;
    request.scaleX = request.scaleY = ones;
    request.targetFlags = flags;
    // The source: the same request with a count of 2, then other bytes.
    image.fillRandom(17);
    request.targetCount = 2;
    std::memcpy(image.bytes(), &request, sizeof request);
    request.targetCount = 1;
    const std::vector<uint8_t> expected = image.snapshot();
    RawTransferRequest *hosted = reinterpret_cast<RawTransferRequest *>(over.bytes());
    const bool previous = hox::setPlanMemo(false);
    for (bool shortWay : {false, true}) {
        hox::setPlanMemo(shortWay);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(testing::Message() << (shortWay ? "short way" : "full way") << ", run " << run);
            std::memcpy(over.bytes(), &request, sizeof request);
            second.fill(0xA5);
            const hox::TransferCounters before = hox::transferCounters();
            hoxSurface_RawTransfer(nullptr, hosted);
            const hox::TransferCounters after = hox::transferCounters();
            EXPECT_EQ(expected, over.snapshot());
            EXPECT_EQ(expected, second.snapshot()) << "the second target was not served";
            EXPECT_EQ(2u, after.targetsSeen - before.targetsSeen);
            // Plans are remembered either way: from the second run on, both
            // targets take theirs.
            if (shortWay && run > 0) {
                EXPECT_EQ(2u, after.targetsServedByShortcut - before.targetsServedByShortcut);
            }
        }
    }
    hox::setPlanMemo(previous);
}

INSTANTIATE_TEST_SUITE_P(Tiers, PlainLinearTarget,
                         ::testing::Values(hoxTier_Portable, hoxTier_MMX, hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2),
                         [](const ::testing::TestParamInfo<hoxCodeTier> &info) {
                             return std::string(hoxtest::tierName(info.param));
                         });

// The fuzz corpus, hostile requests included, both ways on the widest tier
// this processor has: the same bytes in every target and the same counts,
// and some of its targets go the short way.
TEST(PlainLinearTargetCorpus, GivesTheSameBytesAndCountsBothWaysOnTheWidestTier) {
    hoxtest::ScopedCodeTier tier(hoxTier_AVX2);
    const std::vector<std::filesystem::path> files = hoxtest::fuzzCorpusFiles();
    ASSERT_GE(files.size(), 50u) << "the corpus is missing";
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    uint32_t takenShortWay = 0;
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const hoxtest::HostileCase c = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
        const hoxtest::CaseOutcome outcome = hoxtest::crossCheckShortWay(c, context, &takenShortWay);
        EXPECT_TRUE(outcome.ok) << file.filename().string() << ": " << outcome.failure;
    }
    hoxContext_Destroy(context);
    EXPECT_GT(takenShortWay, 0u) << "no corpus target went the short way";
}

}  // namespace
