#include "transfer/fast_path_walk.h"

#include "codegen/routine_planner.h"
#include "format/pixel_addressing.h"
#include "format/tile_geometry.h"
#include "platform/routine_call.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace hox {
namespace {

uint32_t magnitude(int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    return value < 0 ? 0u - bits : bits;
}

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

uint32_t offsetOf(const SurfaceDesc &surface, const SurfaceAddressing &a, uint32_t x, uint32_t y) {
    return pixelOffset(surface.tiling, surface.format, surface.pitch, surface.height, x, y,
                       a.log2TileWidth, a.log2TileHeight, a.log2Width, a.log2Height, a.tilesPerRow,
                       a.bitsPerPixel);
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
    SurfaceAddressing src = surfaceAddressing(source);
    SurfaceAddressing dst = surfaceAddressing(target);
    uint32_t tileWidth = 0, tileHeight = 0;
    tileSize(target.tiling, target.format, 2, &tileWidth, &tileHeight);
    uint32_t width = magnitude(rect.width), height = magnitude(rect.height);

    for (uint32_t y = 0; y < height; y += tileHeight) {
        for (uint32_t x = 0; x < width; x += tileWidth) {
            callTransferRoutine(routine, source.base + offsetOf(source, src, x, y),
                                target.base + offsetOf(target, dst, x, y), source.pitch);
            ++transferCounters.tilesRun;
        }
    }
    clearMmxState();
    ++transferCounters.targetsServedByRoutine;
    return true;
}

}  // namespace hox
