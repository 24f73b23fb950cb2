#include "transfer/target_plan.h"
#include "format/code_tier_order.h"

#include "codegen/routine_planner.h"
#include "codegen/wide_eligibility.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/surface_extent.h"
#include "format/tile_geometry.h"
#include "format/tiled_limit.h"
#include "platform/cpu_features.h"
#include "transfer/capability_table.h"
#include "transfer/part_request.h"
#include "transfer/streaming_stores.h"

namespace hox {
namespace {

// Largest byte extent (pitch x height) of a surface the generated path
// takes: row distances of up to a whole surface stay exact as signed values.
constexpr uint64_t kMaxGeneratedSurfaceBytes = 0x7FFFFFFFu;
constexpr uint32_t kFactorOneBits = 0x3F800000u;  // 1.0f

bool sidePassesLimit(uint32_t surfaceSize, int64_t origin, uint32_t extent) {
    return surfaceSize > kTiledCoordinateLimit && origin + extent > kTiledCoordinateLimit;
}

// The bytes the surface's rows reach lie above the top of the address space
// (forward rows) or below its bottom (rows running backwards): no path may
// address such a surface.
bool surfaceWrapsAddressSpace(const SurfaceDesc &surface) {
    const ByteExtent extent = surfaceExtent(surface.tiling, surface.pitch, surface.height);
    const uint64_t base = reinterpret_cast<uintptr_t>(surface.base);
    const uint64_t top = uint64_t{UINTPTR_MAX};
    if (extent.first < 0 && uint64_t(-extent.first) > base) return true;
    const uint64_t start = extent.first < 0 ? base - uint64_t(-extent.first) : base;
    return extent.size != 0 && extent.size - 1 > top - start;
}

// A surface the generated path can address and walk that holds a rectangle of
// width x height pixels from its origin, judged from its addressing record.
bool holdsForRoutine(const SurfaceDesc &surface, const SurfaceAddressing &a, uint32_t width, uint32_t height) {
    if (!isCatalogueCode(surface.format) || !a.addressable || a.tileWidth == 0 || a.tileHeight == 0) return false;
    if (uint64_t{surface.pitch} * surface.height > kMaxGeneratedSurfaceBytes) return false;
    return a.widthInPixels >= width && surface.height >= height;
}

bool factorsAreOne(const RawTransferRequest *request, uint32_t i) {
    return scaleFactorAt(request->scaleX, i).bits == kFactorOneBits &&
           scaleFactorAt(request->scaleY, i).bits == kFactorOneBits;
}

// Why the target is not offered to a routine at all: a flag, another size
// than the source rectangle's, a placement the portable path would apply
// (a routine applies none), or memory shared with the source (the portable
// path then goes unit by unit, in an order a routine cannot keep).
hoxRoutineMiss offerMiss(const RawTransferRequest *request, uint32_t i) {
    const TargetRect &rect = request->targetRects[i];
    if ((request->targetFlags[i] & hoxTargetFlag_PortableOnly) != 0) return hoxRoutineMiss_PortableOnly;
    if (static_cast<uint32_t>(rect.width) != request->srcWidth ||
        static_cast<uint32_t>(rect.height) != request->srcHeight)
        return hoxRoutineMiss_ScaledOrRepeated;
    const PortablePlacement applied = portablePlacementOf(request, i);
    if ((applied.sourceOrigin && (request->srcX != 0 || request->srcY != 0)) ||
        (applied.targetOrigin && (rect.x != 0 || rect.y != 0)))
        return hoxRoutineMiss_Origins;
    if (applied.scaleFactors && !factorsAreOne(request, i)) return hoxRoutineMiss_ScaledOrRepeated;
    if (surfacesShareBytes(request->source, request->targets[i])) return hoxRoutineMiss_SharedMemory;
    return hoxRoutineMiss_None;
}

// Why an offered target gets no routine whatever its pair and tiles.
hoxRoutineMiss surfaceMiss(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier, RoutineKey key) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[i];
    if (keyHasRepeats(key)) return hoxRoutineMiss_ScaledOrRepeated;
    if (tier == hoxTier_Portable) return hoxRoutineMiss_NoCodeTier;
    if ((source.tiling == LINEAR && isNegativeStride(source.pitch)) ||
        (target.tiling == LINEAR && isNegativeStride(target.pitch)))
        return hoxRoutineMiss_BottomUp;
    return hoxRoutineMiss_None;
}

// The routine of `tier` for width x height pixels from the origin of both
// surfaces of `request`'s target i (the whole target, or its body), with
// `key` packed for that rectangle; or why there is none.
hoxRoutineMiss chooseRoutine(const RawTransferRequest *request, uint32_t i, RoutineKey key, hoxCodeTier tier,
                             const Capability &cell, const SurfaceAddressing &src, const SurfaceAddressing &dst,
                             RoutinePart *part) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[i];
    const uint32_t width = request->srcWidth, height = request->srcHeight;
    const bool wide = isWideTier(tier);
    const bool wideTiles = wide && (cell.wideTileTiers & tierBit(shapeTier(tier))) != 0;
    const bool wideRows = wide && (cell.wideRowTiers & tierBit(shapeTier(tier))) != 0;
    if (!cell.tileWalk && !wideTiles && !wideRows)
        return cell.blockFormat ? hoxRoutineMiss_BlockFormat : hoxRoutineMiss_PairNotConverted;
    if (!holdsForRoutine(source, src, width, height) || !holdsForRoutine(target, dst, width, height))
        return hoxRoutineMiss_SurfaceLayout;
    *part = RoutinePart{};
    part->key = key;
    part->width = width;
    part->height = height;
    part->cachePitch = routineDependsOnSourcePitch(key) ? source.pitch : 0;
    // Wide tiled routines need whole target tiles only, of the whole-tile
    // layout; other routines whole tiles of both surfaces.
    if (wideTiles && keyAlignedY(key) && width % dst.tileWidth == 0 && height % dst.tileHeight == 0 &&
        wideTiledLayoutFits(dst, width / dst.tileWidth)) {
        part->form = RoutineForm::WideTiles;
        part->tier = tier;
    } else if (keyAlignedX(key) && keyAlignedY(key) && (wideRows || cell.tileWalk)) {
        part->form = wideRows ? RoutineForm::WideRows : RoutineForm::TileWalk;
        part->tier = wideRows ? tier : hoxTier_MMX;
        // Whether the walk of a pitch-dependent pair condenses into loops
        // depends on this source's pitch: the planner says.
        RoutinePlan walk;
        if (part->form == RoutineForm::TileWalk && cell.tileWalkByPitch && !planRoutine(key, request, i, &walk))
            return hoxRoutineMiss_SurfaceLayout;
    } else {
        return wideTiles && keyAlignedX(key) && keyAlignedY(key) ? hoxRoutineMiss_SurfaceLayout
                                                                 : hoxRoutineMiss_NotWholeTiles;
    }
    part->streaming = targetWantsStreamingStores(request, i, part->tier, dst);
    return hoxRoutineMiss_None;
}

bool planLinearRows(const RawTransferRequest *request, uint32_t i, const Capability &cell) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[i];
    return source.tiling == LINEAR && target.tiling == LINEAR && !isNegativeStride(source.pitch) &&
           !isNegativeStride(target.pitch) && isCatalogueCode(source.format) && isCatalogueCode(target.format) &&
           isWholeBytePixel(source.format) && isWholeBytePixel(target.format) &&
           (cell.portable == PortableKind::Identity || cell.portable == PortableKind::Converter) &&
           !surfacesShareBytes(source, target);
}

// Body and edge: the whole tiles of a target that is not whole tiles by
// routine, the columns right of them and the rows below them portably, with
// the bytes the portable path writes for the whole target. LINEAR sources
// only; between LINEAR surfaces on the wide tiers only.
bool planBodyAndEdges(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier, const Capability &cell,
                      TargetPlan *plan) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[i];
    const TargetRect &rect = request->targetRects[i];
    if (source.tiling != LINEAR || (target.tiling == LINEAR && !isWideTier(tier))) return false;
    if ((request->targetFlags[i] & hoxTargetFlag_Scaled) != 0 || rect.width <= 0 || rect.height <= 0) return false;
    if (!isWholeBytePixel(source.format) || !isWholeBytePixel(target.format)) return false;
    if (cell.portable != PortableKind::Identity && cell.portable != PortableKind::Converter) return false;
    const uint32_t width = static_cast<uint32_t>(rect.width), height = static_cast<uint32_t>(rect.height);
    if (!holdsForRoutine(source, plan->source, width, height) || !holdsForRoutine(target, plan->target, width, height))
        return false;
    const TileExtent st = surfaceTile(source.tiling, source.format), tt = surfaceTile(target.tiling, target.format);
    const uint32_t tileWidth = st.width > tt.width ? st.width : tt.width;
    const uint32_t tileHeight = st.height > tt.height ? st.height : tt.height;
    if (tileWidth == 0 || tileHeight == 0) return false;
    const uint32_t bodyWidth = width - width % tileWidth, bodyHeight = height - height % tileHeight;
    if (bodyWidth == 0 || bodyHeight == 0 || (bodyWidth == width && bodyHeight == height)) return false;

    plan->portablePartCount = 0;
    if (bodyWidth < width) plan->portableParts[plan->portablePartCount++] = {bodyWidth, 0, width - bodyWidth, bodyHeight};
    if (bodyHeight < height) plan->portableParts[plan->portablePartCount++] = {0, bodyHeight, width, height - bodyHeight};
    for (uint32_t k = 0; k < plan->portablePartCount; ++k) {
        const PortablePart &p = plan->portableParts[k];
        PartRequest part(*request, i, p.x, p.y, p.width, p.height);
        const PartRequest::Records records = part.recordsFrom(plan->source, plan->target);
        const SurfaceRecords refs = records.refs();
        if (portableRoute(RepeatCounts{1, 1}, &part.request, 0, &refs).path != hoxPath_PortableUnscaled) return false;
    }
    PartRequest body(*request, i, 0, 0, bodyWidth, bodyHeight);
    RoutinePart routine;
    if (chooseRoutine(&body.request, 0, packRoutineKey(&body.request, 0), tier, cell, plan->source, plan->target,
                      &routine) != hoxRoutineMiss_None)
        return false;
    plan->routine = routine;
    // Judged on the whole surfaces: a part's surface keeps the whole pitch
    // from a base moved right, so it seems to reach past the whole surface's
    // end, and a check of the parts alone would find surfaces that lie end
    // to end sharing bytes.
    plan->linearRows = planLinearRows(request, i, cell);
    return true;
}

// Whether the row functions write a target that `routine` (of `tier`, whole
// or the body of a split) would serve at least as fast: `fasterTiers` is the
// cell's measured fact for that form of routine. The facts hold for targets
// the cache keeps: a routine that streams its stores is faster than the row
// functions, which store through the cache (R5G6B5 -> A8R8G8B8 at 4096 x
// 4096: rows 1.3 to 1.6 times the streaming routine's time on every wide
// tier, both builds).
bool rowsAreFaster(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier, const Capability &cell,
                   uint8_t fasterTiers, const RoutinePart &routine) {
    return isWideTier(tier) && (fasterTiers & tierBit(tier)) != 0 && !routine.streaming &&
           planLinearRows(request, i, cell);
}

hoxRefusal refusalBeforeAnyPath(const RawTransferRequest *request, uint32_t i) {
    const SurfaceDesc &target = request->targets[i];
    const TargetRect &rect = request->targetRects[i];
    if (rectanglePassesTiledLimit(request->source, request->srcX, request->srcY, request->srcWidth,
                                  request->srcHeight) ||
        rectanglePassesTiledLimit(target, rect.x, rect.y, magnitude(rect.width), magnitude(rect.height)))
        return hoxRefusal_BeyondTiledLimit;
    // Factors that cannot be computed with, and surfaces whose rows run past
    // an end of the address space, are refused before either path can
    // write.
    if (scaledTargetHasUnusableFactors(request, i)) return hoxRefusal_ScaleFactors;
    if (surfaceWrapsAddressSpace(request->source) || surfaceWrapsAddressSpace(target))
        return hoxRefusal_RectangleDoesNotFit;
    return hoxRefusal_None;
}

}  // namespace

bool rectanglePassesTiledLimit(const SurfaceDesc &surface, int64_t x, int64_t y, uint32_t width,
                               uint32_t height) {
    if (!isTiledLayout(surface.tiling)) return false;
    const AddressabilityCheck a = checkAddressability(surface);
    if (a.fault != kAddressable) return false;  // refused for that by every path
    return sidePassesLimit(a.widthInPixels, x, width) || sidePassesLimit(surface.height, y, height);
}

TargetPlan planTarget(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier) {
    TargetPlan plan{};
    plan.key = packRoutineKey(request, i);
    plan.codeTier = tier;
    // Routines only of the tiers this build encodes (none yet on x86-64);
    // the row functions keep `tier`.
    const hoxCodeTier routineTier = narrowerTier(tier, kHighestRoutineTier);
    plan.repeats = RepeatCounts{keyRepeatCountX(plan.key), keyRepeatCountY(plan.key)};
    plan.refusal = refusalBeforeAnyPath(request, i);
    if (plan.refusal != hoxRefusal_None) {
        plan.path = hoxPath_Untouched;
        plan.miss = hoxRoutineMiss_Refused;
        return plan;
    }
    plan.source = deriveAddressing(request->source);
    plan.target = deriveAddressing(request->targets[i]);
    const SurfaceDesc &target = request->targets[i];
    const Capability cell = capabilityOf(request->source.format, target.format, request->source.tiling, target.tiling);

    plan.miss = offerMiss(request, i);
    plan.offered = plan.miss == hoxRoutineMiss_None;
    if (plan.miss == hoxRoutineMiss_None) plan.miss = surfaceMiss(request, i, routineTier, plan.key);
    if (plan.miss == hoxRoutineMiss_None && cell.portableFaster) plan.miss = hoxRoutineMiss_PortableFaster;
    if (plan.miss == hoxRoutineMiss_None)
        plan.miss = chooseRoutine(request, i, plan.key, routineTier, cell, plan.source, plan.target, &plan.routine);
    if (plan.miss == hoxRoutineMiss_None) {
        if (!rowsAreFaster(request, i, routineTier, cell, cell.rowsFasterOnWholeTiles, plan.routine)) {
            plan.path = hoxPath_Routine;
            return plan;
        }
        plan.miss = hoxRoutineMiss_PortableFaster;
    }
    if (plan.miss == hoxRoutineMiss_NotWholeTiles && planBodyAndEdges(request, i, routineTier, cell, &plan)) {
        if (!rowsAreFaster(request, i, routineTier, cell, cell.rowsFasterThanSplit, plan.routine)) {
            plan.path = hoxPath_RoutineAndPortable;
            plan.miss = hoxRoutineMiss_EdgesPortable;
            return plan;
        }
        plan.miss = hoxRoutineMiss_PortableFaster;
    }
    plan.routine = RoutinePart{};
    plan.portablePartCount = 0;
    const SurfaceRecords records = surfaceRecordsOf(plan);
    const PortableRoute route = portableRoute(plan.repeats, request, i, &records);
    plan.path = route.path;
    plan.refusal = route.refusal;
    plan.linearRows = route.path == hoxPath_PortableUnscaled && planLinearRows(request, i, cell);
    return plan;
}

}  // namespace hox
