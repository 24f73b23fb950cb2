#include "transfer/plain_linear_target.h"

#include "codegen/routine_planner.h"
#include "format/pixel_format.h"
#include "format/routine_key.h"
#include "format/surface_extent.h"
#include "format/tile_geometry.h"
#include "platform/cpu_features.h"
#include "portable/converter_table.h"
#include "portable/portable_general.h"
#include "portable/portable_unscaled.h"
#include "transfer/fast_path_walk.h"
#include "transfer/routine_cache.h"
#include "transfer/streaming_stores.h"
#include "transfer/transfer_counters.h"

namespace hox {
namespace {

bool shortcutEnabled = true;

// Largest byte extent of a surface the generated path takes (as its planner).
constexpr uint64_t kMaxSurfaceBytes = 0x7FFFFFFFu;

// A code of the catalogue in whole-byte pixels, not a block format.
constexpr bool plainPixelCode(uint32_t code) { return isCatalogueCode(code) && isWholeBytePixel(code); }

// A LINEAR surface with rows running forward, small enough for the generated
// path, that holds width x height pixels from its first byte on. The width
// in pixels is worked out as its addressing record does.
__attribute__((always_inline)) inline bool plainSurfaceHolds(const SurfaceDesc &surface, uint32_t width,
                                                             uint32_t height) {
    if (surface.tiling != LINEAR || isNegativeStride(surface.pitch) || !plainPixelCode(surface.format))
        return false;
    if (uint64_t{surface.pitch} * surface.height > kMaxSurfaceBytes) return false;
    // floor(pitch x 8 / bits) >= width without the division; pitch x 8
    // wraps as in the addressing record.
    const uint32_t rowBits = surface.pitch * 8u;
    return uint64_t{width} * bitsPerPixel(surface.format) <= rowBits && surface.height >= height;
}

// surfacesShareBytes for two surfaces that plainSurfaceHolds accepted: each
// reaches pitch x height bytes from its base on.
bool plainSurfacesShareBytes(const SurfaceDesc &a, const SurfaceDesc &b) {
    const uint64_t aStart = reinterpret_cast<uintptr_t>(a.base), bStart = reinterpret_cast<uintptr_t>(b.base);
    return aStart < bStart + uint64_t{b.pitch} * b.height && bStart < aStart + uint64_t{a.pitch} * a.height;
}

constexpr bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// LINEAR tiles of whole-byte pixels are powers of two in both directions, so
// a side fits the larger of two tiles exactly when it fits both, and fitting
// is a mask.
constexpr bool linearTilesArePowersOfTwo() {
    for (const FormatInfo &format : kFormatCatalogue) {
        if (!plainPixelCode(format.code)) continue;
        const TileExtent tile = surfaceTile(LINEAR, format.code);
        if (!isPowerOfTwo(tile.width) || !isPowerOfTwo(tile.height)) return false;
    }
    return true;
}
static_assert(linearTilesArePowersOfTwo(), "LINEAR tiles are powers of two");

bool sidesFit(uint32_t side, uint32_t sourceTile, uint32_t targetTile) {
    const uint32_t larger = sourceTile > targetTile ? sourceTile : targetTile;
    return (side & (larger - 1)) == 0;
}

// The key packRoutineKey gives a plain LINEAR target (no repeats).
RoutineKey plainLinearKey(const SurfaceDesc &source, const SurfaceDesc &target, TileExtent sourceTile,
                          TileExtent targetTile, uint32_t width, uint32_t height) {
    RoutineKeyFields fields{};
    fields.sourceFormat = formatIndex(source.format);
    fields.targetFormat = formatIndex(target.format);
    fields.sourceVariant = source.variant;
    fields.targetVariant = target.variant;
    fields.sourceTiling = LINEAR;
    fields.targetTiling = LINEAR;
    fields.alignedX = sidesFit(width, sourceTile.width, targetTile.width);
    fields.alignedY = sidesFit(height, sourceTile.height, targetTile.height);
    fields.repeatCountX = 1;
    fields.repeatCountY = 1;
    return composeRoutineKey(fields);
}

}  // namespace

bool setPlainLinearShortcut(bool enabled) {
    const bool previous = shortcutEnabled;
    shortcutEnabled = enabled;
    return previous;
}

bool transferPlainLinearTarget(const RawTransferRequest *request, uint32_t targetIndex) {
    if (!shortcutEnabled || request->targetFlags[targetIndex] != 0) return false;
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    const uint32_t width = request->srcWidth, height = request->srcHeight;
    if (request->srcX != 0 || request->srcY != 0 || rect.x != 0 || rect.y != 0) return false;
    if (rect.width <= 0 || rect.height <= 0 || static_cast<uint32_t>(rect.width) != width ||
        static_cast<uint32_t>(rect.height) != height)
        return false;
    if (!plainSurfaceHolds(source, width, height) || !plainSurfaceHolds(target, width, height)) return false;
    if (source.format != target.format &&
        converterCell(formatIndex(source.format), formatIndex(target.format)) == nullptr)
        return false;
    if (plainSurfacesShareBytes(source, target)) return false;

    const TileExtent sourceTile = surfaceTile(LINEAR, source.format);
    const TileExtent targetTile = surfaceTile(LINEAR, target.format);
    const RoutineKey key = plainLinearKey(source, target, sourceTile, targetTile, width, height);
    const hoxCodeTier tier = activeCodeTier();

    if (keyAdmitsRoutine(key) && tier != hoxTier_Portable) {
        // A routine only when cached: making one is the full decision's work.
        // LINEAR sources give routines that serve every source pitch; the
        // store form is the one the fast path would ask for.
        const RoutineCacheEntry *entry =
            lookupRoutine(key, 0, targetWantsStreamingStores(request, targetIndex, tier));
        if (entry == nullptr) return false;
        ++transferCounters.targetsSeen;
        ++transferCounters.targetsOfferedToFastPath;
        ++transferCounters.cacheHits;
        ++transferCounters.targetsServedByShortcut;
        // A LINEAR target: no layout for a wide tiled routine to refuse.
        return runRoutineOnTarget(
            TieredRoutine{entry->routine, static_cast<hoxCodeTier>(entry->codeTier), entry->streaming}, request,
            targetIndex);
    }

    // No routine serves the key. On the wide tiers a target at least a tile
    // wide is split into whole tiles and the rest: the full decision does that.
    const uint32_t widestTile = sourceTile.width > targetTile.width ? sourceTile.width : targetTile.width;
    if (tier >= hoxTier_SSE2 && width >= widestTile) return false;
    // The portable path's own cases take the full decision.
    if (portableHasOwnCaseFor(source.format, target.format)) return false;
    ++transferCounters.targetsSeen;
    ++transferCounters.targetsOfferedToFastPath;
    // The fast path was asked and had no routine for the key.
    if (tier != hoxTier_Portable) ++transferCounters.generationFailures;
    portableTransferLinearRows(source, target, width, height, rowTierForCodeTier(activeRowCodeTier()));
    ++transferCounters.targetsServedPortably;
    ++transferCounters.targetsPortableUnscaled;
    ++transferCounters.targetsServedByShortcut;
    return true;
}

}  // namespace hox
