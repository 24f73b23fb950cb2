#include "codegen/wide_planner.h"

#include "codegen/fragment_table.h"
#include "codegen/routine_planner.h"
#include "codegen/wide_eligibility.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"
#include "fragments/wide_stage_choice.h"

namespace hox {
namespace {

// Whether a key may have a wide tiled routine: unscaled, LINEAR into a tiled
// layout, its rows whole tiles high. Its width need only be whole target
// tiles (checked on the target), not whole LINEAR tiles of the source as
// other routines' keys must be.
bool keyAdmitsWideTiledRoutine(RoutineKey key) {
    const uint32_t targetTiling = keyTargetTiling(key);
    return keyAlignedY(key) && !keyHasRepeats(key) && keySourceTiling(key) == LINEAR &&
           (targetTiling == TILED_2K || targetTiling == TILED_4K);
}

// A width x height rectangle from the target's first pixel that is whole
// tiles of a target with the layout the wide tiled routines write.
bool wideTiledTargetFits(const SurfaceDesc &target, uint32_t width, uint32_t height) {
    const SurfaceAddressing a = deriveAddressing(target);
    if (!a.addressable || a.tileWidth == 0 || a.tileHeight == 0 || width == 0 || height == 0 ||
        width % a.tileWidth != 0 || height % a.tileHeight != 0)
        return false;
    return wideTiledLayoutFits(a, width / a.tileWidth);
}

// A copy or a conversion from a LINEAR source into whole tiles: what the MMX
// planner demands of every routine (unscaled, aligned, the key describing
// the target, surfaces holding the rectangle), and the plan's layout from
// the target's addressing record.
bool planWideTiledRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                       hoxCodeTier tier, WidePlan *plan) {
    if (!keyAdmitsWideTiledRoutine(key)) return false;
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    if (source.tiling != LINEAR) return false;
    if (keySourceFormat(key) != (source.format & 31) || keyTargetFormat(key) != (target.format & 31) ||
        keySourceTiling(key) != source.tiling || keyTargetTiling(key) != target.tiling)
        return false;
    if (!surfacesSuitGeneratedPath(request, targetIndex)) return false;
    const uint32_t s = keySourceFormat(key), t = keyTargetFormat(key);
    const FragmentSlotKind kind = fragmentSlotKind(fragmentSlot(conversionFragmentSlot(s, t)));
    if (!wideTiledTargetFits(target, magnitude(rect.width), magnitude(rect.height))) return false;
    const SurfaceAddressing a = deriveAddressing(target);
    plan->tier = tier;
    plan->targetTiling = target.tiling;
    plan->runBytes = a.runPixels << a.log2BytesPerPixel;
    plan->sourceBitsPerPixel = bitsPerPixel(source.format);
    plan->targetBitsPerPixel = a.bitsPerPixel;
    if (kind == FragmentSlotKind::RawCopy) {
        // The same format, or another of the same size whose bytes are copied.
        if (plan->sourceBitsPerPixel != plan->targetBitsPerPixel) return false;
        plan->copy = true;
    } else if (source.format == target.format) {
        return false;
    } else {
        // Conversions: a 16-pixel step of the stages per row of a window.
        if (kind != FragmentSlotKind::Fragment || wideCompositeDiffersFromFragment(s, t)) return false;
        if (!isWholeBytePixel(source.format) || a.tileWidth % kLanePixels != 0) return false;
        if (!wideExpansionOf(s, &plan->expansion) || !wideReductionOf(t, &plan->reduction))
            return false;
    }
    plan->columns = a.tileWidth / a.runPixels;
    plan->bands = a.tileHeight / 8;
    plan->tileRowBytes = a.tileWidth * plan->sourceBitsPerPixel / 8;
    plan->tileBytes = a.tileWidth * a.tileHeight * a.bytesPerPixel;
    plan->pixelsPerStep = plan->copy ? a.tileWidth : kLanePixels;
    plan->stepsPerTile = 1;
    plan->stepsPerPass = 1;
    // Band by band measured faster for 8-bit TILED_4K copies (64 source rows
    // of 64 bytes a tile) and, with 2048 x 2048 surfaces, for 16-bit ones
    // (32 rows of 128 bytes a tile: 6-25% faster streamed, a third in the
    // ordinary form; 1792 x 1792 within the noise); 32-bit copies and
    // TILED_2K ones were as fast or slower that way, TILED_2K much slower,
    // in the window order of that time.
    // Conversions into TILED_4K read 32 rows (64 for 8-bit targets) a tile
    // too, and went 2-3x faster band by band at 2048 x 2048 on every tier;
    // their runs are whole vectors, so none needs scratch bytes (edx counts
    // the bands). 8-bit TILED_2K copies (4 bands of 8 rows of 64 bytes a
    // tile) measured 10-20% faster band by band at 1024 and 2048 on SSE2
    // and AVX2, the tile's rows then read once each as a stream of 8.
    plan->gathersRows = !plan->copy && plan->runBytes < 16 &&
                        plan->runBytes * plan->sourceBitsPerPixel / 8 % 16 == 0;
    // Conversions with gathered rows need no scratch either, and went band
    // by band 15-25% faster into TILED_2K at 2048 x 2048 (A8R8G8B8 ->
    // R5G6B5, every tier; 8-10% at 1024), where the earlier forms with
    // scratch or lane pairs did not gain.
    plan->bandMajor = (plan->targetTiling == TILED_4K && plan->runBytes >= 16 &&
                       (!plan->copy || plan->targetBitsPerPixel <= 16)) ||
                      (plan->copy && plan->targetTiling == TILED_2K && plan->targetBitsPerPixel == 8) ||
                      plan->gathersRows;
    return true;
}

// edi points 128 bytes into a 256-byte window of sub-tiles, which signed

}  // namespace

bool planWideRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                     hoxCodeTier tier, WidePlan *plan) {
    *plan = WidePlan{};
    plan->mode = kHostCodeMode;
    if (!isWideTier(tier)) return false;
    const uint32_t targetTiling = request->targets[targetIndex].tiling;
    if (targetTiling == TILED_2K || targetTiling == TILED_4K)
        return planWideTiledRoutine(key, request, targetIndex, tier, plan);
    // What the MMX planner demands of every routine before its walk:
    // unscaled whole tiles, surfaces that hold the rectangle, a key that
    // describes the target. The walk itself is the MMX routine's business.
    RoutinePlan mmxPlan;
    if (!admitRoutineTarget(key, request, targetIndex, &mmxPlan)) return false;
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    if (source.tiling != LINEAR || target.tiling != LINEAR) return false;
    if (!isWholeBytePixel(source.format) || !isWholeBytePixel(target.format)) return false;

    const uint32_t s = keySourceFormat(key), t = keyTargetFormat(key);
    FragmentSlotKind kind = fragmentSlotKind(fragmentSlot(conversionFragmentSlot(s, t)));
    plan->tier = tier;
    plan->sourceBitsPerPixel = bitsPerPixel(source.format);
    plan->targetBitsPerPixel = bitsPerPixel(target.format);
    plan->targetTiling = target.tiling;
    TileExtent tile = surfaceTile(LINEAR, target.format);
    if (kind == FragmentSlotKind::RawCopy) {
        if (plan->sourceBitsPerPixel != plan->targetBitsPerPixel) return false;
        plan->copy = true;
        plan->pixelsPerStep = tile.width;  // one tile a step
        plan->stepsPerTile = 1;
        plan->stepsPerPass = 1;
        return tile.width * plan->targetBitsPerPixel / 8 % wideVectorBytes(tier) == 0;
    }
    if (kind != FragmentSlotKind::Fragment || wideCompositeDiffersFromFragment(s, t)) return false;
    if (!wideExpansionOf(s, &plan->expansion) || !wideReductionOf(t, &plan->reduction))
        return false;
    plan->pixelsPerStep = tier == hoxTier_AVX2 ? 2 * kLanePixels : kLanePixels;
    if (tile.width == 0 || tile.width % plan->pixelsPerStep != 0) return false;
    plan->stepsPerTile = tile.width / plan->pixelsPerStep;
    // The 128-bit tiers run two steps a loop pass (the second at
    // displacements one step further), which halves the loop's own
    // instructions.
    plan->stepsPerPass = isLegacyVectorTier(tier) && plan->stepsPerTile % 2 == 0 ? 2 : 1;
    return true;
}

}  // namespace hox
