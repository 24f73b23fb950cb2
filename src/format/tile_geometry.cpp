#include "format/tile_geometry.h"

#include "format/surface_extent.h"

namespace hox {

namespace {

constexpr bool isTileablePixelSize(uint32_t bits) {
    return bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

SurfaceAddressing refused(SurfaceAddressing surface, AddressingFault fault) {
    surface.addressable = false;
    surface.fault = fault;
    return surface;
}

// The code's size and block fields are those of its index's catalogue entry.
bool fieldsAgreeWithIndex(PixelFormat format) {
    const FormatInfo &info = kFormatCatalogue[formatIndex(format)];
    return bitsPerPixel(format) == info.bitsPerPixel && blockKind(format) == info.blockKind;
}

// A negative stride addresses the rows of a LINEAR pixel format backwards
// from the base. Tiles and block rows have no backward form, and a backward
// extent must stay within a signed 32-bit distance of the base.
bool negativeStrideAddressable(uint32_t tiling, PixelFormat format, uint32_t pitch, uint32_t height) {
    if (tiling != LINEAR || blockKind(format) != kPixelsOneByOne) return false;
    return uint64_t{rowLength(pitch)} * height <= 0x80000000u;
}

}  // namespace

SurfaceAddressing deriveAddressing(uint32_t tiling, PixelFormat format, uint32_t pitch,
                                   uint32_t height) {
    SurfaceAddressing surface = {};
    surface.tiling = tiling;
    surface.format = format;
    surface.pitch = pitch;
    surface.height = height;

    // Nothing is looked up before the layout and format are known.
    if (!isKnownTiling(tiling)) return refused(surface, kUnknownTiling);
    if (!isKnownFormat(format)) return refused(surface, kUnknownFormat);
    const uint32_t bits = bitsPerPixel(format);
    if (bits == 0) return refused(surface, kNoPixelSize);
    const TileExtent tile = surfaceTile(tiling, format);
    if (tile.width == 0 || tile.height == 0) return refused(surface, kNoTileInLayout);
    if (isTiledLayout(tiling) && !isTileablePixelSize(bits))
        return refused(surface, kPixelSizeNotTileable);
    // A tiled surface is addressed from one description: tile, pixel size and
    // mapping all from the catalogue entry of the index.
    if (isTiledLayout(tiling) && !fieldsAgreeWithIndex(format))
        return refused(surface, kFieldsDisagreeWithIndex);
    if (isNegativeStride(pitch) && !negativeStrideAddressable(tiling, format, pitch, height))
        return refused(surface, kNegativeStrideRefused);

    surface.bitsPerPixel = bits;
    surface.widthInPixels = (rowLength(pitch) * 8u) / bits;
    surface.tileWidth = tile.width;
    surface.tileHeight = tile.height;
    surface.log2TileWidth = floorLog2(tile.width);
    surface.log2TileHeight = floorLog2(tile.height);
    surface.log2Width = floorLog2(surface.widthInPixels);
    surface.log2Height = floorLog2(height);
    surface.tilesPerRow = surface.widthInPixels / tile.width;
    if (surface.tilesPerRow == 0) surface.tilesPerRow = 1;
    surface.addressable = true;
    surface.fault = kAddressable;
    return surface;
}

SurfaceAddressing deriveAddressing(const SurfaceDesc &surface) {
    return deriveAddressing(surface.tiling, surface.format, surface.pitch, surface.height);
}

}  // namespace hox
