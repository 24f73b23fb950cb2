#include "transfer/fast_path_walk.h"

#include "codegen/routine_generator.h"
#include "codegen/routine_planner.h"
#include "format/pixel_addressing.h"
#include "format/rect_extent.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"
#include "platform/routine_call.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace hox {
namespace {

// The cached routine for the target, generated and cached on a miss; null
// when none can be made.
const void *routineFor(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                       uint32_t targetIndex) {
    // A routine that depends on the source pitch is cached under it too, so
    // it never runs with a pitch it was not planned for.
    uint32_t pitch = routineDependsOnSourcePitch(key) ? request->source.pitch : 0;
    if (RoutineCacheEntry *entry = lookupRoutine(key, pitch)) {
        ++transferCounters.cacheHits;
        return entry->routine;
    }
    const void *routine = generateRoutine(context, key, request, targetIndex);
    if (routine == nullptr) {
        ++transferCounters.generationFailures;
        return nullptr;
    }
    ++transferCounters.routinesGenerated;
    insertRoutine(key, pitch)->routine = routine;
    return routine;
}

}  // namespace

bool transferWithRoutine(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                         uint32_t targetIndex) {
    // Checked for cached routines as well: the request decides whether the
    // walk stays inside both surfaces, not the key.
    if (!surfacesSuitGeneratedPath(request, targetIndex)) return false;
    const void *routine = routineFor(context, key, request, targetIndex);
    if (routine == nullptr) return false;

    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    // Both surfaces passed surfacesSuitGeneratedPath: addressable, with tiles.
    SurfaceAddressing src = deriveAddressing(source);
    SurfaceAddressing dst = deriveAddressing(target);
    const uint32_t width = magnitude(rect.width), height = magnitude(rect.height);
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
    transferCounters.tilesRun += tiles;
    ++transferCounters.targetsServedByRoutine;
    return true;
}

}  // namespace hox
