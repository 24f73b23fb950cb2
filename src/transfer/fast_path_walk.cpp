#include "transfer/fast_path_walk.h"

#include "codegen/tiered_routine.h"
#include "format/code_tier_order.h"
#include "format/pixel_addressing.h"
#include "format/tile_geometry.h"
#include "platform/executable_memory.h"
#include "platform/routine_call.h"
#include "platform/wide_routine_call.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace hox {
namespace {

// The cached routine of the part, generated and cached on a miss; a null
// code when none can be made. A routine of another tier or store form than
// the plan asked for is not used: the plan and the generator disagree.
TieredRoutine routineFor(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                         const RoutinePart &part, KeptRoutine *kept) {
    TieredRoutine cached = kept != nullptr ? routineAt(kept->ref) : TieredRoutine{nullptr, hoxTier_Portable, false};
    if (cached.code == nullptr)
        cached = kept != nullptr ? lookupRoutine(part.key, part.cachePitch, part.streaming, part.tier, &kept->ref)
                                 : lookupRoutine(part.key, part.cachePitch, part.streaming, part.tier);
    if (cached.code != nullptr) {
        tally(&TransferCounters::cacheHits);
        return cached;
    }
    TieredRoutine routine =
        generateTieredRoutine(context, part.key, request, targetIndex, part.tier, part.streaming);
    if (routine.code != nullptr && (routine.tier != part.tier || routine.streaming != part.streaming)) {
        releaseExecutableCode(routine.code);
        routine = TieredRoutine{nullptr, hoxTier_Portable, false};
    }
    if (routine.code == nullptr) {
        tally(&TransferCounters::generationFailures);
        return routine;
    }
    tally(&TransferCounters::routinesGenerated);
    return insertRoutine(part.key, part.cachePitch, routine, kept != nullptr ? &kept->ref : nullptr);
}

// A wide row routine covers the rectangle in one call: one row of tiles per
// row of pixels, or a single row when both surfaces keep their rows back to
// back.
WideRoutineArguments wideRowsCall(const void *routine, const SurfaceDesc &source, const SurfaceDesc &target,
                                  uint32_t width, uint32_t height) {
    const uint32_t tileWidth = surfaceTile(LINEAR, target.format).width;
    uint32_t tilesPerRow = width / tileWidth, rows = height;
    const uint32_t sourceRowBytes = width * bitsPerPixel(source.format) / 8;
    const uint32_t targetRowBytes = width * bitsPerPixel(target.format) / 8;
    if (source.pitch == sourceRowBytes && target.pitch == targetRowBytes) {
        tilesPerRow *= height;
        rows = 1;
    }
    return WideRoutineArguments{routine, source.base, target.base, source.pitch, target.pitch, tilesPerRow, rows};
}

void runWideRows(const void *routine, const SurfaceDesc &source, const SurfaceDesc &target, uint32_t width,
                 uint32_t height, KeptRoutine *kept) {
    if (width == 0 || height == 0) return;
    const WideRoutineArguments call = wideRowsCall(routine, source, target, width, height);
    if (kept != nullptr) kept->call = call;
    callWideRoutine(call);
    tally(&TransferCounters::wideRoutineCalls);
}

// What a routine's run adds to the counters besides its calls.
__attribute__((always_inline)) inline void countServedByRoutine(TransferCounters &counts, const TieredRoutine &routine) {
    if (routine.streaming) tally(counts.streamingRoutineCalls);
    tally(counts.targetsServedByTier[routine.tier % kCodeTierValueCount]);
    tally(counts.targetsServedByRoutine);
}

// A wide tiled routine covers a row of target tiles per call.
void runWideTiles(const void *routine, const SurfaceDesc &source, const SurfaceDesc &target,
                  const SurfaceAddressing &src, const SurfaceAddressing &dst, uint32_t width, uint32_t height) {
    const uint32_t tilesAcross = width / dst.tileWidth;
    for (uint32_t y = 0; y < height; y += dst.tileHeight) {
        const uint32_t flip = addressing_detail::bankFlipBit(dst, y);
        callWideRoutine(WideRoutineArguments{routine, source.base + pixelOffset(src, 0, y),
                                             target.base + addressing_detail::tileNumberBits(dst, 0, y),
                                             source.pitch, flip, tilesAcross, 1});
        tally(&TransferCounters::wideRoutineCalls);
    }
}

// An MMX routine converts one target tile a call.
void walkTiles(const void *routine, const SurfaceDesc &source, const SurfaceDesc &target,
               const SurfaceAddressing &src, const SurfaceAddressing &dst, uint32_t width, uint32_t height) {
    // Everything a tile needs besides its two offsets, held in locals so that
    // the walk does not fetch it again around every call.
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
    tally(&TransferCounters::tilesRun, tiles);
}

}  // namespace

bool runPlannedRoutine(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                       const RoutinePart &part, const SurfaceAddressing &src, const SurfaceAddressing &dst,
                       KeptRoutine *kept) {
    const TieredRoutine routine = routineFor(context, request, targetIndex, part, kept);
    if (routine.code == nullptr) {
        if (kept != nullptr) kept->call.routine = nullptr;
        return false;
    }
    if (kept != nullptr) {
        kept->call.routine = nullptr;  // filled by the one-call form only
        kept->tierIndex = routine.tier % kCodeTierValueCount;
        kept->streaming = routine.streaming;
    }
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    switch (part.form) {
        case RoutineForm::WideTiles: runWideTiles(routine.code, source, target, src, dst, part.width, part.height); break;
        case RoutineForm::WideRows: runWideRows(routine.code, source, target, part.width, part.height, kept); break;
        default: walkTiles(routine.code, source, target, src, dst, part.width, part.height); break;
    }
    // Wide routines use no MMX register; the state is cleared all the same,
    // for one exit state.
    clearMmxState();
    countServedByRoutine(countersOfThisThread(), routine);
    return true;
}

}  // namespace hox
