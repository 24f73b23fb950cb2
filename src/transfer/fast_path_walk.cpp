#include "transfer/fast_path_walk.h"

#include "codegen/routine_generator.h"
#include "codegen/routine_planner.h"
#include "codegen/wide_routine.h"
#include "format/pixel_addressing.h"
#include "format/rect_extent.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"
#include "platform/cpu_features.h"
#include "platform/routine_call.h"
#include "platform/wide_routine_call.h"
#include "transfer/routine_cache.h"
#include "transfer/streaming_stores.h"
#include "transfer/transfer_counters.h"

namespace hox {
namespace {

// The cached routine for the target, generated and cached on a miss; a null
// code when none can be made. `streaming` asks for the streaming store form;
// a cached routine of the other form is not served.
TieredRoutine routineFor(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                         uint32_t targetIndex, hoxCodeTier tier, bool streaming) {
    // A routine that depends on the source pitch is cached under it too, so
    // it never runs with a pitch it was not planned for.
    uint32_t pitch = routineDependsOnSourcePitch(key) ? request->source.pitch : 0;
    // No planner serves such a key, so none is cached: a failure without the
    // search and the planning. (Only the wide tiers plan tiled targets whose
    // width is not whole LINEAR tiles of the source.)
    const bool wideTiled = tier >= hoxTier_SSE2 && keyAdmitsWideTiledRoutine(key);
    if (!keyAdmitsRoutine(key) && !wideTiled) {
        tally(&TransferCounters::generationFailures);
        return TieredRoutine{nullptr, hoxTier_Portable, false};
    }
    TieredRoutine cached = lookupRoutine(key, pitch, streaming);
    if (cached.code != nullptr) {
        tally(&TransferCounters::cacheHits);
        return cached;
    }
    TieredRoutine routine = generateTieredRoutine(context, key, request, targetIndex, tier, streaming);
    if (routine.code == nullptr) {
        tally(&TransferCounters::generationFailures);
        return routine;
    }
    tally(&TransferCounters::routinesGenerated);
    return insertRoutine(key, pitch, routine);
}

// A wide routine covers the rectangle in one call: one row of tiles per row
// of pixels, or a single row when both surfaces keep their rows back to back.
void runWideRoutine(const void *routine, const SurfaceDesc &source, const SurfaceDesc &target,
                    uint32_t width, uint32_t height, uint32_t tileWidth) {
    if (width == 0 || height == 0) return;
    uint32_t tilesPerRow = width / tileWidth, rows = height;
    const uint32_t sourceRowBytes = width * bitsPerPixel(source.format) / 8;
    const uint32_t targetRowBytes = width * bitsPerPixel(target.format) / 8;
    if (source.pitch == sourceRowBytes && target.pitch == targetRowBytes) {
        tilesPerRow *= height;
        rows = 1;
    }
    callWideRoutine(WideRoutineArguments{routine, source.base, target.base, source.pitch,
                                         target.pitch, tilesPerRow, rows});
    tally(&TransferCounters::wideRoutineCalls);
}

// A wide tiled routine covers a row of target tiles per call. Returns
// false, having written nothing, when the target's layout is not the one the
// routine writes (a routine is cached by key, not by surface).
bool runWideTiledRoutine(const void *routine, const SurfaceDesc &source, const SurfaceDesc &target,
                         uint32_t width, uint32_t height) {
    const SurfaceAddressing src = deriveAddressing(source);
    if (src.mapping != AddressMapping::LinearPixels || !wideTiledTargetFits(target, width, height))
        return false;
    const SurfaceAddressing dst = deriveAddressing(target);
    const uint32_t tilesAcross = width / dst.tileWidth;
    for (uint32_t y = 0; y < height; y += dst.tileHeight) {
        const uint32_t flip = addressing_detail::bankFlipBit(dst, y);
        callWideRoutine(WideRoutineArguments{routine, source.base + pixelOffset(src, 0, y),
                                             target.base + addressing_detail::tileNumberBits(dst, 0, y),
                                             source.pitch, flip, tilesAcross, 1});
        tally(&TransferCounters::wideRoutineCalls);
    }
    return true;
}

}  // namespace

bool transferWithRoutine(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                         uint32_t targetIndex) {
    // Checked for cached routines as well: the request decides whether the
    // walk stays inside both surfaces, not the key.
    if (!surfacesSuitGeneratedPath(request, targetIndex)) return false;
    hoxCodeTier tier = activeCodeTier();
    if (tier == hoxTier_Portable) return false;
    TieredRoutine tiered = routineFor(context, key, request, targetIndex, tier,
                                      targetWantsStreamingStores(request, targetIndex, tier));
    if (tiered.code == nullptr) return false;
    return runRoutineOnTarget(tiered, request, targetIndex);
}

bool runRoutineOnTarget(const TieredRoutine &tiered, const RawTransferRequest *request, uint32_t targetIndex) {
    const void *routine = tiered.code;

    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    const uint32_t width = magnitude(rect.width), height = magnitude(rect.height);
    if (tiered.tier != hoxTier_MMX && target.tiling != LINEAR) {
        if (!runWideTiledRoutine(routine, source, target, width, height)) return false;
        if (tiered.streaming) tally(&TransferCounters::streamingRoutineCalls);
        tallyServedByTier(tiered.tier);
        tally(&TransferCounters::targetsServedByRoutine);
        clearMmxState();
        return true;
    }
    tallyServedByTier(tiered.tier);
    tally(&TransferCounters::targetsServedByRoutine);
    if (tiered.tier != hoxTier_MMX) {
        // Wide routines serve LINEAR surfaces only, in rows of whole tiles.
        runWideRoutine(routine, source, target, width, height,
                       surfaceTile(LINEAR, target.format).width);
        if (tiered.streaming) tally(&TransferCounters::streamingRoutineCalls);
        clearMmxState();  // wide routines use no MMX register; kept for one exit state
        return true;
    }

    // Both surfaces passed surfacesSuitGeneratedPath: addressable, with tiles.
    SurfaceAddressing src = deriveAddressing(source);
    SurfaceAddressing dst = deriveAddressing(target);
    // Everything a tile needs besides its two offsets, held in locals so that
    // the walk does not fetch it from the request again around every call.
    const uint8_t *sourceBase = source.base;
    uint8_t *targetBase = target.base;
    const uint32_t sourcePitch = source.pitch;
    const uint32_t tileWidth = dst.tileWidth, tileHeight = dst.tileHeight;
    uint32_t tiles = 0;

    for (uint32_t y = 0; y < height; y += tileHeight) {
        for (uint32_t x = 0; x < width; x += tileWidth) {
            callTransferRoutine(routine, sourceBase + pixelOffset(src, x, y),
                                targetBase + tileOriginOffset(dst, x, y), sourcePitch);
            ++tiles;
        }
    }
    clearMmxState();
    tally(&TransferCounters::tilesRun, tiles);
    return true;
}

}  // namespace hox
