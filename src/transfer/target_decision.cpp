/*
 * Sorts a target into refused, served by a generated routine, split between a routine and portable
 * code, or wholly portable, and fills the report that says which. The decision packs the key and
 * settles refusals; the tier query then takes that decision and rehearses the routine path, first
 * looking in the routine cache, then planning and writing code into buffers that are thrown away.
 * The report tries the whole routine, then body and edge, then the portable route, and stops at
 * the first that applies. A decision must be passed on with the same request and target index it
 * was made from.
 */
#include "transfer/target_decision.h"

#include "codegen/routine_emitter.h"
#include "codegen/routine_planner.h"
#include "codegen/wide_routine.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/surface_addressing.h"
#include "format/tiled_limit.h"
#include "platform/cpu_features.h"
#include "platform/executable_memory.h"
#include "transfer/body_and_edge.h"
#include "transfer/routine_cache.h"
#include "transfer/streaming_stores.h"
#include "transfer/transfer_driver.h"

namespace hox {

namespace {

// The sum is the exclusive end, taken in 64 bits so that a large origin plus extent cannot wrap.
// On a surface wider than a limit L, origin L - 4 with extent 4 ends exactly at L and passes as
// false; extent 5 gives true.
bool sidePassesLimit(uint32_t surfaceSize, int64_t origin, uint32_t extent) {
    return surfaceSize > kTiledCoordinateLimit && origin + extent > kTiledCoordinateLimit;
}

// Whether the system hands out executable memory now: a one-byte routine is
// published and released at once.
bool executableMemoryAvailable() {
    // The x86 return instruction, the shortest complete routine. The probe is published but never
    // called.
    static const uint8_t kReturn = 0xC3;
    const void *probe = publishExecutableCode(&kReturn, 1);
    if (probe == nullptr) return false;
    releaseExecutableCode(probe);
    return true;
}

// The cache entry that lookupRoutine would serve, found without counting a
// hit or moving the entry; null when there is none.
const RoutineCacheEntry *cachedEntry(RoutineKey key, uint32_t sourcePitch, bool streaming) {
    // Returns a pointer into the cache itself, so it holds only as long as the entry is left in
    // place.
    for (uint32_t p = 0; p < routineCache.entryCount; ++p) {
        const RoutineCacheEntry &entry = routineCache.entries[p];
        if (entryServes(entry, key, sourcePitch, streaming)) return &entry;
    }
    return nullptr;
}

// Whether a routine of a wide tier, of the store form asked, can be planned
// and written for the target.
bool wideRoutineFits(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                     hoxCodeTier tier, bool streaming) {
    WidePlan plan;
    if (!planWideRoutine(key, request, targetIndex, tier, &plan)) return false;
    // Streaming is a wish: a plan that cannot stream is still written, in the ordinary store form,
    // and does not fail for it.
    plan.streamingStores = streaming && widePlanCanStream(plan);
    // Only the returned size matters, zero meaning that the code could not be written; the bytes
    // are never run from here.
    static uint8_t scratch[kWideRoutineBufferSize];
    return writeWideRoutineCode(plan, scratch, sizeof scratch) != 0;
}

}  // namespace

bool rectanglePassesTiledLimit(const SurfaceDesc &surface, int64_t x, int64_t y, uint32_t width,
                               uint32_t height) {
    if (!isTiledLayout(surface.tiling)) return false;
    SurfaceAddressing a = deriveAddressing(surface);
    if (!a.addressable) return false;  // refused for that by every path
    return sidePassesLimit(a.widthInPixels, x, width) || sidePassesLimit(a.height, y, height);
}

// The key is packed before the refusal checks so that a refused target still reports its formats
// and tilings. On a refusal offerRoutine keeps the false it got from the zeroed record.
TargetDecision decideTarget(const RawTransferRequest *request, uint32_t targetIndex) {
    TargetDecision d{};
    d.key = packRoutineKey(request, targetIndex);
    const TargetRect &rect = request->targetRects[targetIndex];
    // Target sizes are signed, so their magnitudes are tested; the source's are taken as they
    // stand.
    if (rectanglePassesTiledLimit(request->source, request->srcX, request->srcY, request->srcWidth,
                                  request->srcHeight) ||
        rectanglePassesTiledLimit(request->targets[targetIndex], rect.x, rect.y, magnitude(rect.width),
                                  magnitude(rect.height))) {
        d.refusal = hoxRefusal_BeyondTiledLimit;
        return d;
    }
    // A scaled target whose factors cannot be computed with is refused before
    // either path can write to it.
    if (scaledTargetHasUnusableFactors(request, targetIndex)) {
        d.refusal = hoxRefusal_ScaleFactors;
        return d;
    }
    d.refusal = hoxRefusal_None;
    d.offerRoutine = targetEligibleForFastPath(request, targetIndex);
    return d;
}

hoxCodeTier codeTierInUse() { return executableMemoryAvailable() ? activeCodeTier() : hoxTier_Portable; }

// The row functions take the processor's tier even where no routine tier
// exists (x86-64 until its routines are encoded).
RowTier portableRowTier() { return rowTierForCodeTier(activeRowCodeTier()); }

hoxCodeTier routineTierFor(const TargetDecision &decision, const RawTransferRequest *request,
                           uint32_t targetIndex) {
    if (!decision.offerRoutine || !surfacesSuitGeneratedPath(request, targetIndex)) return hoxTier_Portable;
    const hoxCodeTier active = activeCodeTier();
    if (active == hoxTier_Portable) return hoxTier_Portable;
    // Zero stands for code that does not depend on the source pitch, so one entry can be found for
    // sources of different pitches.
    uint32_t pitch = routineDependsOnSourcePitch(decision.key) ? request->source.pitch : 0;
    // The store form the transfer would ask for, as transferWithRoutine does.
    const bool streaming = targetWantsStreamingStores(request, targetIndex, active);
    // A cached routine needs no probe for executable memory, since its code is already published.
    // Its own tier is returned, which need not be the active one.
    if (const RoutineCacheEntry *entry = cachedEntry(decision.key, pitch, streaming)) {
        // A wide tiled routine serves only targets of the layout it writes.
        const SurfaceDesc &target = request->targets[targetIndex];
        const TargetRect &rect = request->targetRects[targetIndex];
        // The comparison relies on the tiers being numbered in rising order, with the wide ones
        // from SSE2 up. A misfit here ends in the portable tier; no MMX routine is tried instead.
        if (entry->codeTier >= hoxTier_SSE2 && target.tiling != LINEAR &&
            !wideTiledTargetFits(target, magnitude(rect.width), magnitude(rect.height)))
            return hoxTier_Portable;
        return static_cast<hoxCodeTier>(entry->codeTier);
    }
    // MMX is the fallback: with AVX2 active and no wide routine fitting, the answer is MMX if that
    // plan can be written completely, otherwise portable.
    hoxCodeTier tier = hoxTier_MMX;
    if (active >= hoxTier_SSE2 && wideRoutineFits(decision.key, request, targetIndex, active, streaming)) {
        tier = active;
    } else {
        RoutinePlan plan;
        if (!planRoutine(decision.key, request, targetIndex, &plan)) return hoxTier_Portable;
        RoutineCode code;
        if (!writeRoutineCode(plan, &code).complete) return hoxTier_Portable;
    }
    // Probed last, so that memory is published and released only for a target that has a routine
    // to put there.
    return executableMemoryAvailable() ? tier : hoxTier_Portable;
}

bool routineWouldServe(const TargetDecision &decision, const RawTransferRequest *request,
                       uint32_t targetIndex) {
    return routineTierFor(decision, request, targetIndex) != hoxTier_Portable;
}

hoxTargetReport explainTarget(const RawTransferRequest *request, uint32_t targetIndex) {
    hoxTargetReport report{};
    TargetDecision d = decideTarget(request, targetIndex);
    report.routineKey = d.key;
    report.sourceFormatIndex = keySourceFormat(d.key);
    report.targetFormatIndex = keyTargetFormat(d.key);
    report.sourceVariant = keySourceVariant(d.key);
    report.targetVariant = keyTargetVariant(d.key);
    report.sourceTiling = keySourceTiling(d.key);
    report.targetTiling = keyTargetTiling(d.key);
    report.alignedX = keyAlignedX(d.key) ? 1 : 0;
    report.alignedY = keyAlignedY(d.key) ? 1 : 0;
    report.repeatX = keyRepeatCountX(d.key);
    report.repeatY = keyRepeatCountY(d.key);
    report.tier = hoxTier_Portable;
    // Must come before the tier queries: a refused target is written by no path, and its report
    // keeps the portable tier set above.
    if (d.refusal != hoxRefusal_None) {
        report.path = hoxPath_Untouched;
        report.refusal = d.refusal;
        return report;
    }
    const hoxCodeTier tier = routineTierFor(d, request, targetIndex);
    if (tier != hoxTier_Portable) {
        report.path = hoxPath_Routine;
        report.tier = tier;
        report.refusal = hoxRefusal_None;
        return report;
    }
    const hoxCodeTier bodyTier = bodyAndEdgeTier(d, request, targetIndex);
    if (bodyTier != hoxTier_Portable) {
        report.path = hoxPath_RoutineAndPortable;
        report.tier = bodyTier;
        report.refusal = hoxRefusal_None;
        return report;
    }
    // The portable route can itself refuse the target, so path and refusal are both copied from
    // it.
    PortableRoute route = portableRoute({keyRepeatCountX(d.key), keyRepeatCountY(d.key)}, request, targetIndex);
    report.path = route.path;
    report.refusal = route.refusal;
    return report;
}

}  // namespace hox
