#include "portable/portable_general.h"

#include <cstring>

#include "format/exact_scale.h"
#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/surface_addressing.h"
#include "format/surface_extent.h"
#include "format/tile_geometry.h"
#include "portable/block_handlers.h"
#include "portable/converter_table.h"
#include "portable/pixel_values.h"
#include "portable/portable_unscaled.h"
#include "portable/row_functions.h"
#include "portable/scaled_maps.h"
#include "format/tiled_limit.h"

namespace hox {

namespace {

// ---- Small arithmetic ---------------------------------------------------------


// The bytes a surface occupies: `height` rows of `pitch` bytes, from the
// base on or, for a negative stride, backwards from it.
ByteExtent extentOf(const SurfaceDesc &surface) {
    return surfaceExtent(surface.tiling, surface.pitch, surface.height);
}

// A surface's area in pixels, its bytes x 8 / bitsPerPixel, without the
// 32-bit wrap-around that would let a huge rectangle pass as small.
uint64_t surfaceAreaInPixels(const SurfaceDesc &surface, uint32_t bits) {
    uint64_t bytes = extentOf(surface).size;
    if (bytes > UINT64_MAX / 8) return UINT64_MAX;
    return bytes * 8 / bits;
}

bool bytesInside(uint32_t offset, uint32_t size, const ByteExtent &extent) {
    return bytesInsideExtent(extent, offset, size);
}

// ---- The X8B8G8R8 to A1R5G5B5 fast case ----------------------------------------

// Two LINEAR surfaces of the same size, the source rows back to back; the
// target rectangle must lie inside its surface.
bool fastCaseApplies(const RawTransferRequest *request, uint32_t i) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[i];
    const TargetRect &rect = request->targetRects[i];
    if (source.tiling != LINEAR || target.tiling != LINEAR) return false;
    if (!portableHasOwnCaseFor(source.format, target.format)) return false;
    // Its rows run forwards only.
    if (isNegativeStride(source.pitch) || isNegativeStride(target.pitch)) return false;
    // Rows are read back to back, so the pitch must be exactly one row.
    if (static_cast<uint64_t>(request->srcWidth) * 4 != source.pitch) return false;
    if (source.height != request->srcHeight) return false;
    if (static_cast<uint32_t>(rect.width) != request->srcWidth ||
        static_cast<uint32_t>(rect.height) != request->srcHeight)
        return false;
    if (rect.x < 0 || rect.y < 0) return false;
    uint64_t targetWidth = target.pitch / 2;
    return static_cast<uint64_t>(rect.x) + request->srcWidth <= targetWidth &&
           static_cast<uint64_t>(rect.y) + request->srcHeight <= target.height;
}

// Whether the bytes the fast case reads (the source rows back to back) and
// the target's bytes share an address.
bool fastCaseSurfacesOverlap(const RawTransferRequest *request, uint32_t i) {
    const SurfaceDesc &target = request->targets[i];
    const uint64_t sourceStart = reinterpret_cast<uintptr_t>(request->source.base);
    const uint64_t sourceEnd = sourceStart + uint64_t{request->srcHeight} * request->srcWidth * 4;
    const uint64_t targetStart = reinterpret_cast<uintptr_t>(target.base);
    const uint64_t targetEnd = targetStart + uint64_t{target.pitch} * target.height;
    return sourceStart < targetEnd && targetStart < sourceEnd;
}

// Each row through the pair's row function (the same formula, a run at a
// time); surfaces that share bytes go pixel by pixel, each pixel read before
// it is written, as they always did.
void transferFastCase(const RawTransferRequest *request, uint32_t i, RowTier tier) {
    const SurfaceDesc &target = request->targets[i];
    const TargetRect &rect = request->targetRects[i];
    if (request->srcWidth == 0) return;  // no pixel in any row
    const uint8_t *source = request->source.base;
    uint8_t *row = target.base + static_cast<uint32_t>(rect.y) * target.pitch + 2 * static_cast<uint32_t>(rect.x);
    const RowConverter convertRow = fastCaseSurfacesOverlap(request, i)
                                        ? nullptr
                                        : rowConverterFor(hoxFormat_X8B8G8R8, hoxFormat_A1R5G5B5, tier);
    for (uint32_t r = 0; r < request->srcHeight; ++r, row += target.pitch) {
        if (convertRow != nullptr) {
            convertRow(source, row, request->srcWidth);
            source += size_t{request->srcWidth} * 4;
            continue;
        }
        uint8_t *out = row;
        for (uint32_t x = 0; x < request->srcWidth; ++x, source += 4, out += 2) {
            uint32_t p = readLittleEndian(source, 4);
            uint32_t v = 0x8000u | ((p >> 3) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 | ((p >> 19) & 0x1F);
            writeLittleEndian(out, 2, v);
        }
    }
}

// ---- Hand-off to the unscaled path --------------------------------------------

// Inside its surface, with the origin the unscaled path applies: a tiled
// surface is addressed from the rectangle's origin, a LINEAR one from its
// first byte.
bool unscaledRectInside(const SurfaceAddressing &surface, int64_t x, int64_t y, uint32_t width, uint32_t height) {
    if (surface.tiling == LINEAR) {
        x = 0;
        y = 0;
    }
    return x >= 0 && y >= 0 && x + width <= surface.widthInPixels && y + height <= surface.height;
}

bool handOffApplies(RepeatCounts repeats, const RawTransferRequest *request, uint32_t i, const SurfaceAddressing &source,
                    const SurfaceAddressing &target) {
    const TargetRect &rect = request->targetRects[i];
    uint32_t width = static_cast<uint32_t>(rect.width);
    uint32_t height = static_cast<uint32_t>(rect.height);
    if (width == 0 || height == 0) return false;
    if (target.height < height || target.widthInPixels < width) return false;
    if (source.height < request->srcHeight || source.widthInPixels < request->srcWidth) return false;
    if (repeats.x != 1 || repeats.y != 1) return false;
    if (blockKindBits(request->source.format) != 0 || blockKindBits(request->targets[i].format) != 0) return false;
    if (width != request->srcWidth || height != request->srcHeight) return false;
    // The unscaled path does not wrap: rectangles that reach past a surface
    // stay here and are refused by the fit tests.
    return unscaledRectInside(source, request->srcX, request->srcY, width, height) &&
           unscaledRectInside(target, rect.x, rect.y, width, height);
}

// ---- Units ----------------------------------------------------------------------

enum class UnitKind {
    Pixel,       // one pixel, converted
    PixelGroup,  // 4 bytes of 8- or 16-bit pixels of the same format
    Block,       // one 4 x 4-pixel block of 8 or 16 bytes
};

struct Units {
    UnitKind kind;
    uint32_t sourceBytes;
    uint32_t targetBytes;
    uint32_t pixels;  // P: source pixels per unit along x
    uint32_t rows;    // Q: source rows per unit along y
};

// A pixel that a unit of whole bytes can carry: 1 to 4 bytes.

// The units of a pairing, or 4 for a block format paired with anything but
// a block format of the same size.
hoxStatus chooseUnits(uint32_t sourceCode, uint32_t targetCode, Units *units) {
    uint32_t sourceBlock = blockKindBits(sourceCode);
    uint32_t targetBlock = blockKindBits(targetCode);
    if (sourceBlock != targetBlock || sourceBlock == kBothBlockKindBits) return hoxStatus_Unsupported;
    if (sourceBlock == kBlocksOf8Bytes) {
        *units = {UnitKind::Block, 8, 8, 4, 4};
    } else if (sourceBlock == kBlocksOf16Bytes) {
        // Two rows per step: every block row is visited twice.
        *units = {UnitKind::Block, 16, 16, 4, 2};
    } else if (sourceCode == targetCode) {
        uint32_t bytes = bitsPerPixel(sourceCode) / 8;
        uint32_t unitBytes = bytes == 3 ? 3 : 4;
        uint32_t pixels = 4 / bytes;
        *units = {pixels > 1 ? UnitKind::PixelGroup : UnitKind::Pixel, unitBytes, unitBytes, pixels, 1};
    } else {
        *units = {UnitKind::Pixel, bitsPerPixel(sourceCode) / 8, bitsPerPixel(targetCode) / 8, 1, 1};
    }
    return hoxStatus_Ok;
}

// ---- Steps ----------------------------------------------------------------------

// trunc(unitSize / factor), or 0 when the factor is unusable or the step
// would be 0 (the walk would never end). Huge steps are clamped; any step of
// at least the rectangle's size visits only its first unit.
uint32_t stepFor(uint32_t unitSize, ScaleFactor factor) {
    if (!scaleFactorUsable(factor)) return 0;
    return scaledStep(unitSize, factor);
}

// ---- Fit of a rectangle to its surface ------------------------------------------

// How a rectangle's coordinates meet its surface: used as they are, or taken
// modulo the surface's width and height.
struct Fit {
    bool wrapped;
    uint32_t width;   // surface width in pixels
    uint32_t height;  // surface height in rows
};

// Not wrapped when both sides fit; wrapped when the area fits the surface's
// area; else 20. An unwrapped rectangle must also lie inside the surface from
// its origin on, and a wrapped one needs a surface of some width and height.
hoxStatus fitRectangle(const SurfaceDesc &surface, const SurfaceAddressing &addressing, int64_t x, int64_t y,
                       uint32_t width, uint32_t height, Fit *fit) {
    fit->width = addressing.widthInPixels;
    fit->height = surface.height;
    if (height <= fit->height && width <= fit->width) {
        fit->wrapped = false;
        bool inside = x >= 0 && y >= 0 && x + width <= fit->width && y + height <= fit->height;
        return inside ? hoxStatus_Ok : hoxStatus_CannotTransfer;
    }
    uint64_t area = static_cast<uint64_t>(width) * height;
    if (area > surfaceAreaInPixels(surface, addressing.bitsPerPixel)) return hoxStatus_CannotTransfer;
    if (fit->width == 0 || fit->height == 0) return hoxStatus_CannotTransfer;
    fit->wrapped = true;
    return hoxStatus_Ok;
}


// ---- The walk -------------------------------------------------------------------

struct Side {
    const SurfaceDesc *surface;
    SurfaceAddressing addressing;
    Fit fit;
    int64_t originX;
    int64_t originY;
    ByteExtent bytes;  // surface extent: no access reaches past it
};

// Whether `count` pixels from column x of a row lie in one run of bytes of the
// surface, so that a 4-byte group can be moved at once: inside the surface
// row, and for a tiled layout starting at a multiple of the group.
bool groupIsContiguous(const Side &side, uint32_t x, uint32_t count) {
    if (static_cast<uint64_t>(x) + count > side.fit.width) return false;
    return side.surface->tiling == LINEAR || x % count == 0;
}

struct Walk {
    hoxContext *context;
    const RawTransferRequest *request;
    uint32_t targetIndex;
    Units units;
    PixelConverter converter;  // null for equal codes
    BlockHandler blockHandler; // null for non-block targets
    uint32_t xStep;
    uint32_t yStep;
    uint32_t xRep;
    uint32_t yRep;
    ScaleFactor scaleX;
    ScaleFactor scaleY;
    Side source;
    Side target;
};

// A unit between reading and writing: a pixel value, a group of up to four
// pixels (`pixels` of them valid), or a block.
struct UnitBuffer {
    uint32_t value;
    uint32_t pixels;
    uint8_t block[16];
};

// Reads the unit at source pixel (x, y) of the rectangle. False when nothing
// of it lies in the source surface's memory.
bool readUnit(const Walk &walk, uint32_t x, uint32_t y, UnitBuffer *unit) {
    const Side &s = walk.source;
    const RawTransferRequest *request = walk.request;
    uint32_t sx, sy;
    if (!surfaceCoordinate(x, s.originX, s.fit.wrapped, s.fit.width, &sx) ||
        !surfaceCoordinate(y, s.originY, s.fit.wrapped, s.fit.height, &sy))
        return false;
    if (walk.units.kind == UnitKind::PixelGroup) {
        // The pixels of the group that lie in the rectangle; at the end of a
        // row there may be fewer than a whole group.
        uint32_t left = request->srcWidth - x;
        unit->pixels = left < walk.units.pixels ? left : walk.units.pixels;
        unit->value = 0;
        uint32_t pixelBytes = 4 / walk.units.pixels;
        if (unit->pixels == walk.units.pixels && groupIsContiguous(s, sx, unit->pixels)) {
            uint32_t offset = pixelOffset(s.addressing, sx, sy);
            if (!bytesInside(offset, 4, s.bytes)) return false;
            unit->value = readLittleEndian(byteAt(s.surface->base, s.bytes, offset), 4);
            return true;
        }
        for (uint32_t k = 0; k < unit->pixels; ++k) {
            uint32_t px;
            if (!surfaceCoordinate(static_cast<int64_t>(x) + k, s.originX, s.fit.wrapped, s.fit.width, &px)) {
                unit->pixels = k;
                break;
            }
            uint32_t offset = pixelOffset(s.addressing, px, sy);
            if (!bytesInside(offset, pixelBytes, s.bytes)) {
                unit->pixels = k;
                break;
            }
            unit->value |= readLittleEndian(byteAt(s.surface->base, s.bytes, offset), pixelBytes) << (8 * pixelBytes * k);
        }
        return unit->pixels != 0;
    }
    uint32_t offset = pixelOffset(s.addressing, sx, sy);
    if (!bytesInside(offset, walk.units.sourceBytes, s.bytes)) return false;
    if (walk.units.kind == UnitKind::Block) {
        std::memcpy(unit->block, byteAt(s.surface->base, s.bytes, offset), walk.units.sourceBytes);
    } else {
        unit->value = readLittleEndian(byteAt(s.surface->base, s.bytes, offset), walk.units.sourceBytes);
    }
    return true;
}

// Writes the unit with its first pixel at target pixel (tx, ty) of the
// rectangle. Pixels that land outside the target surface are not written.
void writeUnit(const Walk &walk, int64_t tx, int64_t ty, const UnitBuffer &unit) {
    const Side &t = walk.target;
    uint32_t x, y;
    if (!surfaceCoordinate(ty, t.originY, t.fit.wrapped, t.fit.height, &y)) return;
    if (walk.units.kind == UnitKind::PixelGroup) {
        uint32_t pixelBytes = 4 / walk.units.pixels;
        if (unit.pixels == walk.units.pixels && surfaceCoordinate(tx, t.originX, t.fit.wrapped, t.fit.width, &x) &&
            groupIsContiguous(t, x, unit.pixels)) {
            uint32_t offset = pixelOffset(t.addressing, x, y);
            if (bytesInside(offset, 4, t.bytes)) writeLittleEndian(byteAt(t.surface->base, t.bytes, offset), 4, unit.value);
            return;
        }
        for (uint32_t k = 0; k < unit.pixels; ++k) {
            if (!surfaceCoordinate(tx + k, t.originX, t.fit.wrapped, t.fit.width, &x)) continue;
            uint32_t offset = pixelOffset(t.addressing, x, y);
            if (!bytesInside(offset, pixelBytes, t.bytes)) continue;
            writeLittleEndian(byteAt(t.surface->base, t.bytes, offset), pixelBytes, unit.value >> (8 * pixelBytes * k));
        }
        return;
    }
    if (!surfaceCoordinate(tx, t.originX, t.fit.wrapped, t.fit.width, &x)) return;
    uint32_t offset = pixelOffset(t.addressing, x, y);
    if (!bytesInside(offset, walk.units.targetBytes, t.bytes)) return;
    if (walk.units.kind == UnitKind::Block) {
        std::memcpy(byteAt(t.surface->base, t.bytes, offset), unit.block, walk.units.targetBytes);
    } else {
        writeLittleEndian(byteAt(t.surface->base, t.bytes, offset), walk.units.targetBytes, unit.value);
    }
}

hoxStatus runWalk(const Walk &walk) {
    const RawTransferRequest *request = walk.request;
    const uint64_t srcWidth = request->srcWidth;
    const uint64_t srcHeight = request->srcHeight;
    // How far the repetitions of a unit reach, taken once for the walk.
    const uint64_t repeatedWidth = walk.xRep * srcWidth;
    const uint64_t repeatedHeight = walk.yRep * srcHeight;
    UnitBuffer unit{};
    for (uint64_t y = 0; y < srcHeight; y += walk.yStep) {
        for (uint64_t x = 0; x < srcWidth; x += walk.xStep) {
            if (!readUnit(walk, static_cast<uint32_t>(x), static_cast<uint32_t>(y), &unit)) continue;
            if (walk.units.kind == UnitKind::Block) {
                // A block is handed to the converter by address; only the
                // zero converter stands there, and its result is not used.
                if (walk.converter != nullptr)
                    (void)walk.converter(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unit.block)));
            } else if (walk.converter != nullptr) {
                unit.value = walk.converter(unit.value);
            }
            if (walk.blockHandler != nullptr) {
                hoxStatus r = walk.blockHandler(walk.context, unit.block, 0, 0);
                if (r != hoxStatus_Ok) return r;
            }
            for (uint64_t cy = y; cy < y + repeatedHeight; cy += srcHeight) {
                int64_t ty = scaledCoordinate(cy, walk.scaleY);
                for (uint64_t cx = x; cx < x + repeatedWidth; cx += srcWidth) {
                    writeUnit(walk, scaledCoordinate(cx, walk.scaleX), ty, unit);
                }
            }
        }
    }
    return hoxStatus_Ok;
}

// A surface the general walk can address and move units of: known layout and
// format, a tile in its layout, and pixels of whole bytes unless it is a
// block format.
bool walkable(const SurfaceAddressing &addressing) {
    if (!addressing.addressable) return false;
    return blockKindBits(addressing.format) != 0 || isWholeBytePixel(addressing.format);
}

// One past the last column (row) of a surface that the walk may address on
// one side: the surface's size when coordinates wrap around it, else the
// origin plus how far the walk reaches, but no further than the surface
// (writes past it are dropped).
int64_t sideReach(const Fit &fit, bool alongX, int64_t origin, int64_t extent) {
    uint32_t size = alongX ? fit.width : fit.height;
    if (fit.wrapped) return size;
    int64_t reach = origin + extent;
    return reach < size ? reach : size;
}

// Whether the walk would address a column or row of a tiled surface at or
// past the limit of its layout, where pixels wrap onto others. On the target
// the writes are not clipped to the rectangle: they reach as far as the last
// repetition of the last source unit lands, plus the rest of a pixel group.
bool walkPassesTiledLimit(const Walk &walk) {
    const RawTransferRequest *request = walk.request;
    if (isTiledLayout(walk.source.surface->tiling) &&
        (sideReach(walk.source.fit, true, walk.source.originX, request->srcWidth) > kTiledCoordinateLimit ||
         sideReach(walk.source.fit, false, walk.source.originY, request->srcHeight) > kTiledCoordinateLimit))
        return true;
    if (!isTiledLayout(walk.target.surface->tiling)) return false;
    const uint64_t lastX = uint64_t{walk.xRep} * request->srcWidth - 1;
    const uint64_t lastY = uint64_t{walk.yRep} * request->srcHeight - 1;
    const uint32_t groupRest = walk.units.kind == UnitKind::PixelGroup ? walk.units.pixels - 1 : 0;
    int64_t reachX = scaledCoordinate(lastX, walk.scaleX) + groupRest + 1;
    int64_t reachY = scaledCoordinate(lastY, walk.scaleY) + 1;
    const TargetRect &rect = request->targetRects[walk.targetIndex];
    if (reachX < int64_t{magnitude(rect.width)}) reachX = magnitude(rect.width);
    if (reachY < int64_t{magnitude(rect.height)}) reachY = magnitude(rect.height);
    return sideReach(walk.target.fit, true, walk.target.originX, reachX) > kTiledCoordinateLimit ||
           sideReach(walk.target.fit, false, walk.target.originY, reachY) > kTiledCoordinateLimit;
}

// The walk of the general path for a target, set up as far as it goes
// without writing. Returns the reason it cannot be walked (and in *status
// what portableTransfer returns for it), hoxRefusal_None, or
// hoxRefusal_EmptyRectangle when nothing would be read.
hoxRefusal prepareGeneralWalk(hoxContext *context, RepeatCounts repeats, const RawTransferRequest *request,
                              uint32_t i, const SurfaceAddressing &sourceAddressing,
                              const SurfaceAddressing &targetAddressing, Walk *walk, hoxStatus *status) {
    *status = hoxStatus_CannotTransfer;

    const SurfaceDesc &sourceDesc = request->source;
    const SurfaceDesc &targetDesc = request->targets[i];
    const TargetRect &rect = request->targetRects[i];
    walk->context = context;
    walk->request = request;
    walk->targetIndex = i;
    if (sourceDesc.format != targetDesc.format) {
        walk->converter = converterCell(formatIndex(sourceDesc.format), formatIndex(targetDesc.format));
        if (walk->converter == nullptr) return hoxRefusal_FormatPair;
    }
    walk->blockHandler = blockHandlerFor(targetDesc.format);
    if (chooseUnits(sourceDesc.format, targetDesc.format, &walk->units) != hoxStatus_Ok) {
        *status = hoxStatus_Unsupported;  // a block format with another kind of format
        return hoxRefusal_FormatPair;
    }

    walk->scaleX = scaleFactorAt(request->scaleX, i);
    walk->scaleY = scaleFactorAt(request->scaleY, i);
    walk->xStep = stepFor(walk->units.pixels, walk->scaleX);
    walk->yStep = stepFor(walk->units.rows, walk->scaleY);
    if (walk->xStep == 0 || walk->yStep == 0) return hoxRefusal_ScaleFactors;
    walk->xRep = repeats.x;
    walk->yRep = repeats.y;

    walk->target = {&targetDesc, targetAddressing, {}, rect.x, rect.y, extentOf(targetDesc)};
    if (fitRectangle(targetDesc, targetAddressing, rect.x, rect.y, magnitude(rect.width), magnitude(rect.height),
                     &walk->target.fit) != hoxStatus_Ok)
        return hoxRefusal_RectangleDoesNotFit;
    walk->source = {&sourceDesc, sourceAddressing, {}, request->srcX, request->srcY, extentOf(sourceDesc)};
    if (fitRectangle(sourceDesc, sourceAddressing, request->srcX, request->srcY, request->srcWidth,
                     request->srcHeight, &walk->source.fit) != hoxStatus_Ok)
        return hoxRefusal_RectangleDoesNotFit;
    // An empty source rectangle reads no unit; its rows need no walking.
    if (request->srcWidth == 0 || request->srcHeight == 0) return hoxRefusal_EmptyRectangle;
    if (walkPassesTiledLimit(*walk)) return hoxRefusal_BeyondTiledLimit;
    *status = hoxStatus_Ok;
    return hoxRefusal_None;
}

// The route of a target through the portable paths, and the addressing both
// sides were derived with.
struct PortableChoice {
    PortableRoute route;
    hoxStatus status;  // what portableTransfer returns for a refusal
    bool fastCase;
    SurfaceAddressing source;
    SurfaceAddressing target;
};

PortableChoice choosePortable(hoxContext *context, RepeatCounts repeats, const RawTransferRequest *request, uint32_t i,
                              const SurfaceRecords *records, Walk *walk) {
    PortableChoice choice{};
    choice.status = hoxStatus_CannotTransfer;
    if (fastCaseApplies(request, i)) {
        choice.fastCase = true;
        bool empty = request->srcWidth == 0 || request->srcHeight == 0;
        choice.route = empty ? PortableRoute{hoxPath_Untouched, hoxRefusal_EmptyRectangle}
                             : PortableRoute{hoxPath_PortableUnscaled, hoxRefusal_None};
        return choice;
    }
    choice.source = records != nullptr ? *records->source : deriveAddressing(request->source);
    choice.target = records != nullptr ? *records->target : deriveAddressing(request->targets[i]);
    if (!walkable(choice.source) || !walkable(choice.target)) {
        choice.route = {hoxPath_Untouched, hoxRefusal_NotAddressable};
        return choice;
    }
    if (handOffApplies(repeats, request, i, choice.source, choice.target)) {
        hoxRefusal refusal = portableUnscaledRefusal(request, i, choice.source, choice.target);
        choice.route = {refusal == hoxRefusal_None ? hoxPath_PortableUnscaled : hoxPath_Untouched, refusal};
        return choice;
    }
    hoxRefusal refusal =
        prepareGeneralWalk(context, repeats, request, i, choice.source, choice.target, walk, &choice.status);
    choice.route = {refusal == hoxRefusal_None ? hoxPath_PortableGeneral : hoxPath_Untouched, refusal};
    return choice;
}

// Single pixels go by maps where the maps can serve the target; the rest,
// and every target when `walkOnly`, unit by unit.
hoxStatus transferScaled(const Walk &walk, bool walkOnly, RowTier tier) {
    if (!walkOnly && walk.units.kind == UnitKind::Pixel) {
        const RawTransferRequest *request = walk.request;
        const MapTransfer maps = {
            {walk.source.surface->base, walk.source.addressing, walk.source.fit.wrapped, walk.source.originX,
             walk.source.originY},
            {walk.target.surface->base, walk.target.addressing, walk.target.fit.wrapped, walk.target.originX,
             walk.target.originY},
            request->srcWidth,
            request->srcHeight,
            walk.xStep,
            walk.yStep,
            walk.xRep,
            walk.yRep,
            walk.scaleX,
            walk.scaleY,
            walk.converter,
            tier,
        };
        if (transferByMaps(maps) == MapOutcome::Done) return hoxStatus_Ok;
    }
    return runWalk(walk);
}

hoxStatus transferChosen(hoxContext *context, const RawTransferRequest *request, uint32_t i,
                         const PortableChoice &choice, const Walk &walk, bool walkOnly, RowTier tier) {
    if (choice.route.refusal == hoxRefusal_EmptyRectangle) return hoxStatus_Ok;
    if (choice.route.refusal != hoxRefusal_None) return choice.status;
    if (choice.fastCase) {
        transferFastCase(request, i, tier);
        return hoxStatus_Ok;
    }
    if (choice.route.path == hoxPath_PortableUnscaled) {
        portableTransferUnscaledChecked(context, request, i, choice.source, choice.target, tier);
        return hoxStatus_Ok;
    }
    return transferScaled(walk, walkOnly, tier);
}

}  // namespace

bool portableHasOwnCaseFor(uint32_t sourceFormat, uint32_t targetFormat) {
    return sourceFormat == hoxFormat_X8B8G8R8 && targetFormat == hoxFormat_A1R5G5B5;
}

PortablePlacement portablePlacementOf(const RawTransferRequest *request, uint32_t targetIndex) {
    if (fastCaseApplies(request, targetIndex)) return {false, true, false};
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    if (blockKindBits(source.format) != 0 || blockKindBits(target.format) != 0) return {true, true, true};
    return {source.tiling != LINEAR, target.tiling != LINEAR, false};
}

bool placementNeutralForPortable(const RawTransferRequest *request, uint32_t targetIndex) {
    const PortablePlacement applied = portablePlacementOf(request, targetIndex);
    const TargetRect &rect = request->targetRects[targetIndex];
    if (applied.sourceOrigin && (request->srcX != 0 || request->srcY != 0)) return false;
    if (applied.targetOrigin && (rect.x != 0 || rect.y != 0)) return false;
    // 1.0 has one encoding: a bit test, with no float loaded (a denormal or
    // signalling-NaN factor would trap under the host's unmasked exceptions).
    constexpr uint32_t kOneBits = 0x3F800000u;
    return !applied.scaleFactors || (scaleFactorAt(request->scaleX, targetIndex).bits == kOneBits &&
                                     scaleFactorAt(request->scaleY, targetIndex).bits == kOneBits);
}

PortableRoute portableRoute(RepeatCounts repeats, const RawTransferRequest *request, uint32_t targetIndex,
                            const SurfaceRecords *records) {
    Walk walk{};
    return choosePortable(nullptr, repeats, request, targetIndex, records, &walk).route;
}

hoxStatus portableTransfer(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                           RepeatCounts repeats, RowTier tier, PortableRoute *taken, const SurfaceRecords *records) {
    Walk walk{};
    PortableChoice choice = choosePortable(context, repeats, request, targetIndex, records, &walk);
    if (taken != nullptr) *taken = choice.route;
    return transferChosen(context, request, targetIndex, choice, walk, false, tier);
}

hoxStatus portableTransferByUnits(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                                  RepeatCounts repeats) {
    Walk walk{};
    PortableChoice choice = choosePortable(context, repeats, request, targetIndex, nullptr, &walk);
    return transferChosen(context, request, targetIndex, choice, walk, true, kRowTierPlain);
}

}  // namespace hox
