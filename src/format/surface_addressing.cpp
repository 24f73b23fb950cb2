#include "format/surface_addressing.h"

#include "format/address_bits.h"
#include "format/surface_extent.h"

namespace hox {

using namespace address_bits;

namespace {

constexpr bool isTileablePixelSize(uint32_t bits) {
    return bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

// An unaddressable surface: its own fields, the fault, everything else 0.
SurfaceAddressing refused(uint32_t tiling, PixelFormat format, uint32_t pitch, uint32_t height,
                          AddressingFault fault) {
    SurfaceAddressing surface = {};
    surface.tiling = tiling;
    surface.format = format;
    surface.pitch = pitch;
    surface.height = height;
    surface.addressable = false;
    surface.fault = fault;
    return surface;
}

// Tiles per row of a TILED_2K surface, from its pitch; 0 when the layout has
// no tile for the format.
uint32_t tiled2KTilesPerRow(uint32_t format, uint32_t pitch, uint32_t bits) {
    const TileExtent tile = surfaceTile(TILED_2K, format);
    if (tile.width == 0 || bits == 0) return 0;
    const uint32_t perRow = ((pitch * 8u) / bits) / tile.width;
    return perRow == 0 ? 1 : perRow;
}

// Shifts of 32 or more give 0: such a field is stored as mask 0, shift 0, so
// that the inline offsets can shift without a test.
void setField(uint32_t *shift, uint32_t *mask, uint32_t shiftValue, uint32_t maskValue) {
    *shift = shiftValue < 32 ? shiftValue : 0;
    *mask = shiftValue < 32 ? maskValue : 0;
}

void setUpperX(SurfaceAddressing &a, uint32_t shift, uint32_t mask, uint32_t position) {
    a.upperXShift = shift;
    a.upperXMask = position < 32 ? mask : 0;
    a.upperXPosition = position < 32 ? position : 0;
}

void setUpperY(SurfaceAddressing &a, uint32_t shift, uint32_t mask, uint32_t position) {
    a.upperYShift = shift;
    a.upperYMask = position < 32 ? mask : 0;
    a.upperYPosition = position < 32 ? position : 0;
}

void setTiles(SurfaceAddressing &a, uint32_t xShift, uint32_t xMask, uint32_t yShift, uint32_t yMask,
              uint32_t tileShift) {
    setField(&a.tileXShift, &a.tileXMask, xShift, xMask);
    setField(&a.tileYShift, &a.tileYMask, yShift, yMask);
    if (tileShift >= 32) {
        a.tileXMask = a.tileYMask = 0;
        tileShift = 0;
    }
    a.tileShift = tileShift;
}

void setRuns(SurfaceAddressing &a, uint32_t log2Pixels, uint32_t microRowPosition) {
    a.mapping = AddressMapping::TiledPixels;
    a.log2RunPixels = log2Pixels;
    a.runPixels = 1u << log2Pixels;
    a.runStep = a.upperXMask == 0 ? 0 : 1u << a.upperXPosition;
    a.microRowPosition = microRowPosition;
}

// TILED_2K: 2048-byte tiles of 4 x 8 micro-tiles (one block of 4-bit formats
// per micro-tile pair); x bits 0-1 run along a micro-tile row.
void describeTiled2K(SurfaceAddressing &a) {
    a.tilesPerRow = tiled2KTilesPerRow(a.format, a.pitch, a.bitsPerPixel);
    if (a.tilesPerRow == 0) return;
    switch (a.bitsPerPixel) {
        case 4:
            a.mapping = AddressMapping::Tiled2KBlocks8;
            setUpperX(a, 2, 0xFu, 4);
            setUpperY(a, 3, 7u, 8);
            setTiles(a, 6, 0x1Fu, 6, 0x1Fu, 11);
            break;
        case 8:
            setUpperX(a, 2, 0xFu, 5);
            setUpperY(a, 3, 3u, 9);
            setTiles(a, 6, 0x1Fu, 5, 0x3Fu, 11);
            if (isSixteenByteBlockCode(a.format)) {
                // Every pixel of a block gives the block's offset: x and y
                // bits 0-1 stay out, the block's 16 bytes are bits 0-3.
                a.mapping = AddressMapping::Tiled2KBlocks16;
            } else {
                setRuns(a, 2, 2);
            }
            break;
        case 16:
            setUpperX(a, 2, 0xFu, 6);
            setUpperY(a, 3, 1u, 10);
            setTiles(a, 6, 0x1Fu, 4, 0x7Fu, 11);
            setRuns(a, 2, 3);
            break;
        case 32:
            setUpperX(a, 2, 7u, 7);
            setUpperY(a, 3, 1u, 10);
            setTiles(a, 5, 0x3Fu, 4, 0x7Fu, 11);
            setRuns(a, 2, 4);
            break;
    }
}

// TILED_4K: 4096-byte tiles of 128- or 256-byte sub-tiles. A surface
// narrower (shorter) than a tile uses fewer x (y) bits per tile, never fewer
// than a sub-tile's; odd rows of tiles flip bit 12 when the surface is more
// than one tile wide and high and its tiles per row are even.
void describeTiled4K(SurfaceAddressing &a) {
    const uint32_t widthBits = minOf(a.log2Width, a.log2TileWidth);
    const uint32_t heightBits = minOf(a.log2Height, a.log2TileHeight);
    uint32_t wb = 0, hb = 0, tileShift = 0;
    switch (a.bitsPerPixel) {
        case 4:
            wb = maxOf(widthBits, 4);
            hb = maxOf(heightBits, 4);
            a.mapping = AddressMapping::Tiled4KBlocks8;
            setUpperX(a, 4, lowMask(wb - 4), 7);
            setUpperY(a, 4, lowMask(hb - 4), wb + 3);
            tileShift = wb + hb - 1;
            break;
        case 8:
            wb = maxOf(widthBits, 4);
            hb = maxOf(heightBits, 3);
            setUpperX(a, 4, lowMask(wb - 4), 7);
            setUpperY(a, 3, lowMask(hb - 3), wb + 3);
            tileShift = wb + hb;
            if (isSixteenByteBlockCode(a.format))
                a.mapping = AddressMapping::Tiled4KBlocks16;
            else
                setRuns(a, 4, 4);
            break;
        case 16:
            wb = maxOf(widthBits, 3);
            hb = maxOf(heightBits, 3);
            setUpperX(a, 3, lowMask(wb - 3), 7);
            setUpperY(a, 3, lowMask(hb - 3), wb + 4);
            tileShift = wb + hb + 1;
            setRuns(a, 3, 4);
            break;
        case 32:
            wb = maxOf(widthBits, 3);
            hb = maxOf(heightBits, 3);
            setUpperX(a, 3, lowMask(wb - 3), 8);
            setUpperY(a, 3, lowMask(hb - 3), wb + 5);
            tileShift = wb + hb + 2;
            setRuns(a, 3, 5);
            break;
    }
    setTiles(a, wb, lowMask(11 - wb), hb, lowMask(11 - hb), tileShift);
    a.bankFlip = a.log2Width > a.log2TileWidth && a.log2Height > a.log2TileHeight &&
                 (a.tilesPerRow & 1u) == 0 && a.log2TileHeight < 32;
}

// A negative stride addresses the rows of a LINEAR pixel format backwards
// from the base. Tiles and block rows have no backward form, and a backward
// extent must stay within a signed 32-bit distance of the base.
bool negativeStrideAddressable(uint32_t tiling, PixelFormat format, uint32_t pitch, uint32_t height) {
    if (tiling != LINEAR || blockKind(format) != kPixelsOneByOne) return false;
    return uint64_t{rowLength(pitch)} * height <= 0x80000000u;
}

AddressMapping linearMapping(PixelFormat format) {
    switch (blockKind(format)) {
        case kBlocksOf8Bytes: return AddressMapping::LinearBlocks8;
        case kBlocksOf16Bytes: return AddressMapping::LinearBlocks16;
        default: return AddressMapping::LinearPixels;
    }
}

}  // namespace

SurfaceAddressing addressingFromParameters(uint32_t tiling, PixelFormat format, uint32_t pitch,
                                           uint32_t height, uint32_t log2TileWidth,
                                           uint32_t log2TileHeight, uint32_t log2Width,
                                           uint32_t log2Height, uint32_t tilesPerRow,
                                           uint32_t bitsPerPixel) {
    SurfaceAddressing a = {};
    a.tiling = tiling;
    a.format = format;
    a.pitch = pitch;
    a.height = height;
    a.bitsPerPixel = bitsPerPixel;
    a.log2TileWidth = log2TileWidth;
    a.log2TileHeight = log2TileHeight;
    a.log2Width = log2Width;
    a.log2Height = log2Height;
    a.tilesPerRow = tilesPerRow;
    a.bytesPerPixel = bitsPerPixel % 8 == 0 ? bitsPerPixel / 8 : 0;
    a.log2BytesPerPixel = a.bytesPerPixel == 0 ? 0 : floorLog2(a.bytesPerPixel);
    a.mapping = AddressMapping::None;
    if (tiling == LINEAR) {
        a.mapping = linearMapping(format);
    } else if (isTiledLayout(tiling) && isTileablePixelSize(bitsPerPixel)) {
        if (tiling == TILED_2K)
            describeTiled2K(a);
        else
            describeTiled4K(a);
    }
    return a;
}

namespace {

AddressabilityCheck checkAddressability(uint32_t tiling, PixelFormat format, uint32_t pitch, uint32_t height) {
    AddressabilityCheck check{kAddressable, 0, {0, 0}};
    auto refuse = [&check](AddressingFault fault) {
        check.fault = fault;
        return check;
    };
    // Nothing is looked up before the layout and format are known.
    if (!isKnownTiling(tiling)) return refuse(kUnknownTiling);
    if (!isKnownFormat(format)) return refuse(kUnknownFormat);
    const uint32_t bits = bitsPerPixel(format);
    if (bits == 0) return refuse(kNoPixelSize);
    const TileExtent tile = surfaceTile(tiling, format);
    if (tile.width == 0 || tile.height == 0) return refuse(kNoTileInLayout);
    if (isTiledLayout(tiling) && !isTileablePixelSize(bits)) return refuse(kPixelSizeNotTileable);
    // A tiled surface is addressed from one description: tile, pixel size and
    // mapping all from the catalogue entry of the index.
    if (isTiledLayout(tiling) && !isCatalogueCode(codeFields(format))) return refuse(kFieldsDisagreeWithIndex);
    if (isNegativeStride(pitch) && !negativeStrideAddressable(tiling, format, pitch, height))
        return refuse(kNegativeStrideRefused);
    check.widthInPixels = (rowLength(pitch) * 8u) / bits;
    check.tile = tile;
    return check;
}

}  // namespace

AddressabilityCheck checkAddressability(const SurfaceDesc &surface) {
    return checkAddressability(surface.tiling, surface.format, surface.pitch, surface.height);
}

SurfaceAddressing deriveAddressing(uint32_t tiling, PixelFormat format, uint32_t pitch,
                                   uint32_t height) {
    const AddressabilityCheck check = checkAddressability(tiling, format, pitch, height);
    if (check.fault != kAddressable) return refused(tiling, format, pitch, height, check.fault);
    const uint32_t widthInPixels = check.widthInPixels;
    const TileExtent tile = check.tile;
    uint32_t tilesPerRow = widthInPixels / tile.width;
    if (tilesPerRow == 0) tilesPerRow = 1;
    // Built in place (the record is large and derived on every request).
    SurfaceAddressing surface = addressingFromParameters(tiling, format, pitch, height, floorLog2(tile.width),
                                                         floorLog2(tile.height), floorLog2(widthInPixels),
                                                         floorLog2(height), tilesPerRow, bitsPerPixel(format));
    surface.widthInPixels = widthInPixels;
    surface.tileWidth = tile.width;
    surface.tileHeight = tile.height;
    surface.addressable = true;
    surface.fault = kAddressable;
    return surface;
}

SurfaceAddressing deriveAddressing(const SurfaceDesc &surface) {
    return deriveAddressing(surface.tiling, surface.format, surface.pitch, surface.height);
}

SurfaceAddressing linearAddressingBelow(const SurfaceAddressing &whole, uint32_t rows) {
    SurfaceAddressing part = whole;
    part.height = whole.height - rows;
    part.log2Height = floorLog2(part.height);
    return part;
}

}  // namespace hox
