/*
 * Builds the key that describes one target of a transfer request: formats, variants, tilings,
 * whether each axis fits whole tiles, and how often the source repeats along it. packRoutineKey
 * gathers these fields and composeRoutineKey packs them; the scale factors are read as bits, never
 * as floats.
 */
#include "format/routine_key.h"

#include "format/tile_geometry.h"

namespace hox {

bool scaledTargetHasUnusableFactors(const RawTransferRequest *request, uint32_t targetIndex) {
    // Returns before scaleX and scaleY are read, so an unscaled target needs no factors.
    if ((request->targetFlags[targetIndex] & hoxTargetFlag_Scaled) == 0) return false;
    return !scaleFactorUsable(scaleFactorAt(request->scaleX, targetIndex)) ||
           !scaleFactorUsable(scaleFactorAt(request->scaleY, targetIndex));
}

uint32_t scaledRepeatCount(uint32_t rectSize, ScaleFactor factor, uint32_t sourceSize) {
    // scaledExtent requires a usable factor, so the others are settled here.
    if (!scaleFactorUsable(factor)) return kMaxRepeatCount;
    // trunc(side x (1 / factor)), the reciprocal rounded to single precision
    // first; 2^32 and above (an infinite reciprocal too) saturates.
    const uint64_t extent = scaledExtent(rectSize, factor);
    if (extent == UINT64_MAX) return kMaxRepeatCount;
    const uint32_t span = static_cast<uint32_t>(extent);
    // Comes before the zero test, so a span of 0 over an empty source counts as 1.
    if (span <= sourceSize) return 1;
    if (sourceSize == 0) return kMaxRepeatCount;
    // Whole repeats only: side 100 at factor 0.5 spans 200, and over a source of 64 that is 3
    // before the cap.
    const uint32_t count = span / sourceSize;
    return count > kMaxRepeatCount ? kMaxRepeatCount : count;
}

bool sidesFitTiles(uint32_t rectSize, uint32_t targetTile, uint32_t sourceSize, uint32_t sourceTile) {
    // Must precede the remainders, which would otherwise divide by zero for a 0 x 0 tile.
    if (targetTile == 0 || sourceTile == 0) return false;
    return rectSize != 0 && rectSize % targetTile == 0 && sourceSize != 0 && sourceSize % sourceTile == 0;
}

RoutineKey packRoutineKey(const RawTransferRequest *request, uint32_t targetIndex) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    // An unknown layout or format index, and a layout without a tile for the
    // format, give a 0 x 0 tile: such a side is never aligned.
    TileExtent sourceTile = surfaceTile(source.tiling, source.format);
    TileExtent targetTile = surfaceTile(target.tiling, target.format);
    uint32_t rectWidth = static_cast<uint32_t>(rect.width);
    uint32_t rectHeight = static_cast<uint32_t>(rect.height);

    RoutineKeyFields fields{};
    // Only the index enters the key, so codes differing just in their upper bits get the same
    // format field.
    fields.sourceFormat = formatIndex(source.format);
    fields.targetFormat = formatIndex(target.format);
    fields.sourceVariant = source.variant;
    fields.targetVariant = target.variant;
    fields.sourceTiling = source.tiling;
    fields.targetTiling = target.tiling;
    fields.alignedX = sidesFitTiles(rectWidth, targetTile.width, request->srcWidth, sourceTile.width);
    fields.alignedY = sidesFitTiles(rectHeight, targetTile.height, request->srcHeight, sourceTile.height);
    // An unscaled target keeps a count of 1 on both axes.
    fields.repeatCountX = 1;
    fields.repeatCountY = 1;
    if ((request->targetFlags[targetIndex] & hoxTargetFlag_Scaled) != 0) {
        fields.repeatCountX = scaledRepeatCount(rectWidth, scaleFactorAt(request->scaleX, targetIndex), request->srcWidth);
        fields.repeatCountY = scaledRepeatCount(rectHeight, scaleFactorAt(request->scaleY, targetIndex), request->srcHeight);
    }
    return composeRoutineKey(fields);
}

}  // namespace hox
