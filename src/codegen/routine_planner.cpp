#include "codegen/routine_planner.h"

#include "format/inverse_addressing.h"
#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"

namespace hox {

namespace {

constexpr uint32_t kLinear = LINEAR;
constexpr uint32_t kTiled2K = TILED_2K;
constexpr uint32_t kTiled4K = TILED_4K;
// Largest byte extent (pitch x height) of a surface the generated path takes:
// row distances of up to a whole surface then stay exact as signed values.
constexpr uint64_t kMaxSurfaceBytes = 0x7FFFFFFFu;

// Whether a routine can be planned for this key at all: unscaled, whole
// tiles on both sides.
bool keyAdmitsRoutine(RoutineKey key) {
    return keyAlignedX(key) && keyAlignedY(key) && !keyHasRepeats(key);
}

bool isBlockFormat(uint32_t format) { return blockKind(format) != kPixelsOneByOne; }

// A surface the generated path can address and that holds a rectangle of
// width x height pixels at its origin.
bool surfaceHolds(const SurfaceDesc &surface, uint32_t width, uint32_t height) {
    // Only the catalogue's own codes: a routine is cached under format
    // indices, so the pixel size and block kind must follow from the index.
    if (!isCatalogueCode(surface.format)) return false;
    const AddressabilityCheck a = checkAddressability(surface);
    if (a.fault != kAddressable || a.tile.width == 0 || a.tile.height == 0) return false;
    if (static_cast<uint64_t>(surface.pitch) * surface.height > kMaxSurfaceBytes) return false;
    return a.widthInPixels >= width && surface.height >= height;
}

bool keyDescribesTarget(RoutineKey key, const SurfaceDesc &source, const SurfaceDesc &target) {
    return keySourceFormat(key) == (source.format & 31) &&
           keyTargetFormat(key) == (target.format & 31) && keySourceTiling(key) == source.tiling &&
           keyTargetTiling(key) == target.tiling;
}

bool layoutPairAllowed(const SurfaceDesc &source, const SurfaceDesc &target) {
    if (source.tiling != kLinear && target.tiling == kLinear) return false;
    if (source.tiling == kTiled2K && target.tiling == kTiled4K) return false;
    if (source.tiling == kTiled4K && target.tiling == kTiled2K) return false;
    if (source.tiling == kTiled4K && target.tiling == kTiled4K && source.format != target.format)
        return false;
    return true;
}

void chooseQwordsPerStep(uint32_t sourceFormat, uint32_t targetFormat, RoutinePlan *plan) {
    uint32_t sb = bitsPerPixel(sourceFormat), tb = bitsPerPixel(targetFormat);
    uint32_t load, store;
    if (sb < tb) {
        if (tb == 24) {
            store = 3;
            load = sb * 3 / 24;
        } else {
            load = sb * 4 / tb;
            store = 4;
        }
    } else if (sb == 24) {
        load = 3;
        store = tb * 3 / 24;
    } else {
        store = tb * 4 / sb;
        load = 4;
    }
    if (sb < 24 && tb < 24 && sourceFormat != targetFormat) {
        uint32_t d = 32 / (sb > tb ? sb : tb);
        load /= d;
        store /= d;
    }
    plan->loadQwords = load;
    plan->storeQwords = store;
    plan->pixelsPerStep = load * 64 / sb;
}

// A TILED_2K tile keeps only a row of 4 pixels of a micro-tile (one block for
// the block formats) in consecutive bytes, so a step from a LINEAR source
// must be exactly that run: same format on both sides, and a whole number of
// qwords (16- and 32-bit pixels, 8- and 16-byte blocks). Returns false when
// no such step exists.
bool chooseTiled2KRunStep(uint32_t sourceFormat, uint32_t targetFormat, RoutinePlan *plan) {
    if (sourceFormat != targetFormat) return false;
    uint32_t bits = bitsPerPixel(targetFormat);
    uint32_t runBytes;
    if (blockKind(targetFormat) == kBlocksOf8Bytes)
        runBytes = 8;
    else if (blockKind(targetFormat) == kBlocksOf16Bytes)
        runBytes = 16;
    else
        runBytes = 4 * bits / 8;
    if (runBytes == 0 || runBytes % 8 != 0) return false;
    plan->loadQwords = plan->storeQwords = runBytes / 8;
    plan->pixelsPerStep = plan->loadQwords * 64 / bits;
    return true;
}

// Halves the step of a LINEAR source into a TILED_4K target until it is no
// longer than a run of consecutive bytes of the target's sub-tiles.
void limitStepToTargetRuns(const SurfaceDesc &source, const SurfaceDesc &target,
                           RoutinePlan *plan) {
    uint32_t sb = bitsPerPixel(source.format), tb = bitsPerPixel(target.format);
    uint32_t limit = stepLimit(target.tiling, tb);
    uint32_t sourceLimit = stepLimit(kLinear, sb);
    if (sourceLimit < limit) limit = sourceLimit;
    while (plan->pixelsPerStep > limit && plan->storeQwords > 1 && plan->loadQwords > 1) {
        plan->pixelsPerStep /= 2;
        plan->storeQwords /= 2;
        plan->loadQwords /= 2;
    }
}

// Walks one target tile in memory order, S bytes a step, recording for every
// step how far the source address moves. Returns the number of steps, or 0
// when the walk cannot be made.
uint32_t walkTargetTile(const RawTransferRequest *request, const SurfaceDesc &target,
                        TileExtent tile, uint32_t pixelsPerStep, TileWalk &walk) {
    const SurfaceDesc &source = request->source;
    uint32_t tb = bitsPerPixel(target.format);
    uint32_t tileBits = tile.width * tile.height * tb;
    uint32_t tileBytes = tileBits / 8;
    uint32_t stepBytes = pixelsPerStep * tb / 8;
    if (tileBits < 8 || stepBytes == 0 || (tileBytes + stepBytes - 1) / stepBytes > kWalkRoom) return 0;

    SurfaceAddressing src = deriveAddressing(source);
    SurfaceAddressing dst = deriveAddressing(target);
    auto sourceOffset = [&src](uint32_t x, uint32_t y) { return pixelOffset(src, x, y); };
    bool linearSource = source.tiling == kLinear;
    uint32_t prevX = 0, prevY = 0, prevS = 0, steps = 0;
    for (uint32_t t = 0; t < tileBytes; t += stepBytes) {
        uint32_t x = 0, y = 0;
        if (!pixelPosition(dst, t, &x, &y)) return 0;
        uint32_t here = sourceOffset(x, y);
        StepDelta &delta = walk.deltas[steps++];
        if (linearSource) {
            delta.dx = static_cast<int32_t>(sourceOffset(x, prevY) - prevS);
            delta.dy = static_cast<int32_t>(sourceOffset(prevX, y) - prevS);
        } else {
            delta.dx = static_cast<int32_t>(here - prevS);
            delta.dy = 0;
        }
        prevS = here;
        prevX = x;
        prevY = y;
    }
    if (linearSource) {
        // Vertical distances are whole rows: turn them into row counts.
        int32_t pitch = static_cast<int32_t>(source.pitch);
        for (uint32_t k = 0; k < steps; ++k) walk.deltas[k].dy /= pitch;
    }
    return steps;
}

// Numbers the distinct deltas in order of first appearance. Returns false
// when there are more than a plan holds.
bool collectPatterns(uint32_t steps, TileWalk &walk, RoutinePlan *plan) {
    plan->patternCount = 0;
    for (uint32_t k = 0; k < steps; ++k) {
        StepDelta d = walk.deltas[k];
        uint32_t p = 0;
        while (p < plan->patternCount &&
               (plan->patterns[p].dx != d.dx || plan->patterns[p].dy != d.dy))
            ++p;
        if (p == plan->patternCount) {
            if (p == kPlanMaxPatterns) return false;
            plan->patterns[plan->patternCount++] = d;
        }
        walk.patterns[k] = p;
    }
    return plan->patternCount > 0;
}

// Loop counts from how often each pattern occurs: level i runs
// passes[i] / passes[i + 1] times. A count of 1 means no nest fits.
bool countLoops(uint32_t steps, const TileWalk &walk, RoutinePlan *plan) {
    uint32_t u = plan->patternCount;
    uint32_t cnt[kPlanLevelRoom] = {};
    for (uint32_t k = 0; k < steps; ++k)
        if (walk.patterns[k] > 0) ++cnt[walk.patterns[k]];
    uint32_t passes[kPlanLevelRoom + 1] = {};
    for (uint32_t i = u - 1; i >= 1; --i) passes[i] = (i + 1 < u ? passes[i + 1] : 1) + cnt[i];
    plan->loopCount[0] = 0;
    for (uint32_t i = 1; i < u; ++i) {
        plan->loopCount[i] = i + 1 < u ? passes[i] / passes[i + 1] : passes[i];
        if (plan->loopCount[i] == 1) return false;
    }
    return true;
}

// The loops visit step k (k >= 1) with pattern j when k is a multiple of the
// passes of levels 1..j-1 but not of levels 1..j. Checks that the walk is
// exactly that sequence, so the routine reads the walk's addresses and no
// others.
bool walkMatchesLoops(uint32_t steps, const TileWalk &walk, const RoutinePlan &plan) {
    uint32_t u = plan.patternCount;
    uint32_t product = 1;
    for (uint32_t i = 1; i < u; ++i) {
        if (plan.loopCount[i] == 0 || product > steps / plan.loopCount[i]) return false;
        product *= plan.loopCount[i];
    }
    if (product != steps) return false;
    if (walk.patterns[0] != 0) return false;
    for (uint32_t k = 1; k < steps; ++k) {
        uint32_t level = 1, span = plan.loopCount[1];
        while (level + 1 < u && k % span == 0) span *= plan.loopCount[++level];
        if (walk.patterns[k] != level) return false;
    }
    return true;
}

}  // namespace

bool surfacesSuitGeneratedPath(const RawTransferRequest *request, uint32_t targetIndex) {
    const TargetRect &rect = request->targetRects[targetIndex];
    if (static_cast<uint32_t>(rect.width) != request->srcWidth ||
        static_cast<uint32_t>(rect.height) != request->srcHeight)
        return false;
    uint32_t width = magnitude(rect.width), height = magnitude(rect.height);
    return surfaceHolds(request->source, width, height) &&
           surfaceHolds(request->targets[targetIndex], width, height);
}

bool routineDependsOnSourcePitch(RoutineKey key) {
    uint32_t sourceTiling = keySourceTiling(key), targetTiling = keyTargetTiling(key);
    uint32_t sourceFormat = keySourceFormat(key), targetFormat = keyTargetFormat(key);
    if (sourceTiling == kLinear) return false;
    // Deltas inside a row of source tiles do not depend on the pitch; a walk
    // that reaches the next row of source tiles steps over a whole row of them.
    // (Unknown layouts and formats have 0 x 0 tiles and get no routine.)
    return surfaceTile(targetTiling, targetFormat).height >
           surfaceTile(sourceTiling, sourceFormat).height;
}

bool admitRoutineTarget(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                        RoutinePlan *plan) {
    *plan = RoutinePlan{};
    // Only unscaled, aligned targets in a layout pair the walk can serve, on
    // surfaces that hold the rectangle.
    if (!keyAdmitsRoutine(key)) return false;
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    if (!surfacesSuitGeneratedPath(request, targetIndex)) return false;
    if (!keyDescribesTarget(key, source, target)) return false;
    if (!layoutPairAllowed(source, target)) return false;

    plan->sourceFormat = keySourceFormat(key);
    plan->targetFormat = keyTargetFormat(key);

    // Qwords per step, limited to what the target layout keeps in consecutive bytes.
    chooseQwordsPerStep(source.format, target.format, plan);
    uint32_t tb = bitsPerPixel(target.format);
    if (plan->pixelsPerStep != plan->storeQwords * 64 / tb) return false;
    if (plan->loadQwords == 0 || plan->storeQwords == 0) return false;
    if (source.tiling == kLinear && target.tiling == kTiled2K) {
        if (!chooseTiled2KRunStep(source.format, target.format, plan)) return false;
    } else if (source.tiling == kLinear && target.tiling != kLinear && plan->storeQwords > 1 &&
               !isBlockFormat(source.format)) {
        limitStepToTargetRuns(source, target, plan);
    }

    // The rectangle holds at least one tile of each surface.
    const TargetRect &rect = request->targetRects[targetIndex];
    TileExtent targetTile = surfaceTile(keyTargetTiling(key), keyTargetFormat(key));
    TileExtent sourceTile = surfaceTile(keySourceTiling(key), keySourceFormat(key));
    if (magnitude(rect.width) < targetTile.width || magnitude(rect.height) < targetTile.height ||
        request->srcWidth < sourceTile.width || request->srcHeight < sourceTile.height)
        return false;
    // A tile of less than a byte has nothing to walk.
    return targetTile.width * targetTile.height * tb >= 8;
}

bool planRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                 RoutinePlan *plan) {
    if (!admitRoutineTarget(key, request, targetIndex, plan)) return false;
    // The walk over one target tile, its distinct steps and the loop nest
    // that repeats them.
    const SurfaceDesc &target = request->targets[targetIndex];
    const TileExtent targetTile = surfaceTile(keyTargetTiling(key), keyTargetFormat(key));
    TileWalk walk;
    uint32_t steps = walkTargetTile(request, target, targetTile, plan->pixelsPerStep, walk);
    if (steps == 0) return false;
    if (!collectPatterns(steps, walk, plan)) return false;
    if (!countLoops(steps, walk, plan)) return false;
    return walkMatchesLoops(steps, walk, *plan);
}

}  // namespace hox
