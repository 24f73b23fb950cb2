#include "transfer/body_and_edge.h"

#include "codegen/routine_planner.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "platform/cpu_features.h"
#include "portable/converter_table.h"
#include "portable/portable_general.h"
#include "transfer/fast_path_walk.h"
#include "transfer/target_decision.h"
#include "transfer/transfer_counters.h"

namespace hox {
namespace {

// A one-target request over `width` columns of the original target from
// column `firstColumn` on. LINEAR surfaces are read and written from their
// first byte on both paths, so the strip starts there.
struct StripRequest {
    RawTransferRequest request;
    SurfaceDesc target;
    TargetRect rect;
    float scaleX, scaleY;
    uint32_t flags;

    StripRequest(const RawTransferRequest &whole, uint32_t targetIndex, uint32_t firstColumn,
                 uint32_t width)
        : request(whole), target(whole.targets[targetIndex]), rect(whole.targetRects[targetIndex]),
          scaleX(whole.scaleX[targetIndex]), scaleY(whole.scaleY[targetIndex]),
          flags(whole.targetFlags[targetIndex]) {
        request.source.base += firstColumn * bitsPerPixel(request.source.format) / 8;
        target.base += firstColumn * bitsPerPixel(target.format) / 8;
        request.srcWidth = width;
        rect.width = static_cast<int32_t>(width);
        request.targetCount = 1;
        request.targets = &target;
        request.targetRects = &rect;
        request.scaleX = &scaleX;
        request.scaleY = &scaleY;
        request.targetFlags = &flags;
    }
    StripRequest(const StripRequest &) = delete;
    StripRequest &operator=(const StripRequest &) = delete;
};


bool portablePathConverts(uint32_t sourceFormat, uint32_t targetFormat) {
    return sourceFormat == targetFormat ||
           converterCell(formatIndex(sourceFormat), formatIndex(targetFormat)) != nullptr;
}

// The width of the whole tiles of a target that may be split, or 0 when it
// may not be.
uint32_t splittableBodyWidth(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex) {
    if (activeCodeTier() < hoxTier_SSE2) return 0;
    if (keyAlignedX(key) || !keyAlignedY(key) || keyHasRepeats(key)) return 0;
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    if (source.tiling != LINEAR || target.tiling != LINEAR) return 0;
    if ((request->targetFlags[targetIndex] & hoxTargetFlag_Scaled) != 0) return 0;
    if (!isWholeBytePixel(source.format) || !isWholeBytePixel(target.format)) return 0;
    if (!portablePathConverts(source.format, target.format)) return 0;
    // A strip would not be served by the portable path's own case.
    if (portableHasOwnCaseFor(source.format, target.format)) return 0;
    // Plain extents only: no mirrored or wrapping rectangles.
    if (rect.width <= 0 || rect.height <= 0) return 0;

    const uint32_t width = static_cast<uint32_t>(rect.width);
    // Whole tiles of both surfaces (LINEAR tiles are powers of two wide).
    const uint32_t sourceTile = surfaceTile(LINEAR, source.format).width;
    const uint32_t targetTile = surfaceTile(LINEAR, target.format).width;
    const uint32_t tileWidth = sourceTile > targetTile ? sourceTile : targetTile;
    if (sourceTile == 0 || targetTile == 0) return 0;
    const uint32_t bodyWidth = width - width % tileWidth;
    // A rectangle narrower than a tile has no body; the surfaces are checked
    // only for one that has.
    if (bodyWidth == 0 || bodyWidth == width) return 0;
    return surfacesSuitGeneratedPath(request, targetIndex) ? bodyWidth : 0;
}

}  // namespace

bool transferBodyAndEdge(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                         uint32_t targetIndex) {
    const uint32_t bodyWidth = splittableBodyWidth(key, request, targetIndex);
    if (bodyWidth == 0) return false;
    const uint32_t width = static_cast<uint32_t>(request->targetRects[targetIndex].width);

    // The edge first: should the portable path refuse it, nothing is written
    // and the whole target goes the usual way. Should the body then find no
    // routine, the portable path serves the whole target, edge included,
    // with the same bytes.
    StripRequest edge(*request, targetIndex, bodyWidth, width - bodyWidth);
    PortableRoute taken{};
    if (portableTransfer(context, &edge.request, 0, RepeatCounts{1, 1}, portableRowTier(), &taken) != hoxStatus_Ok ||
        taken.path == hoxPath_Untouched)
        return false;
    StripRequest body(*request, targetIndex, 0, bodyWidth);
    if (!transferWithRoutine(context, packRoutineKey(&body.request, 0), &body.request, 0))
        return false;
    ++transferCounters.targetsServedByBodyAndEdge;
    return true;
}

hoxCodeTier bodyAndEdgeTier(const TargetDecision &decision, const RawTransferRequest *request,
                            uint32_t targetIndex) {
    if (!decision.offerRoutine) return hoxTier_Portable;
    const uint32_t bodyWidth = splittableBodyWidth(decision.key, request, targetIndex);
    if (bodyWidth == 0) return hoxTier_Portable;
    const uint32_t width = static_cast<uint32_t>(request->targetRects[targetIndex].width);
    StripRequest edge(*request, targetIndex, bodyWidth, width - bodyWidth);
    if (portableRoute(RepeatCounts{1, 1}, &edge.request, 0).path == hoxPath_Untouched)
        return hoxTier_Portable;
    StripRequest body(*request, targetIndex, 0, bodyWidth);
    const TargetDecision bodyDecision{packRoutineKey(&body.request, 0), hoxRefusal_None, true};
    return routineTierFor(bodyDecision, &body.request, 0);
}

}  // namespace hox
