/*
 * Computes pixel offsets from addressing parameters passed one by one, by packing them into an
 * addressing record and handing that to the record's own pixelOffset. The tiled functions fix
 * layout and pixel size at compile time through one template and share a signature, so that
 * TiledOffsetTable can hold their addresses; the general pixelOffset takes both at run time. No
 * parameter is derived or compared with the format here, so callers must pass values that belong
 * together.
 */
#include "format/pixel_addressing.h"

namespace hox {

namespace {

// x and y sit in the middle of this parameter list but go last, outside the record. Since every
// argument is a uint32_t, the compiler cannot catch a swapped pair.
template <uint32_t Tiling, uint32_t Bits>
uint32_t tiledOffsetFor(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                        uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                        uint32_t log2Height, uint32_t tilesPerRow) {
    return pixelOffset(addressingFromParameters(Tiling, format, pitch, height, log2TileWidth,
                                                log2TileHeight, log2Width, log2Height, tilesPerRow,
                                                Bits),
                       x, y);
}

}  // namespace

// Also serves the 16-byte block formats, whose codes carry 8 bits per pixel; the forwarded format
// is what tells them apart from plain 8-bit pixels.
uint32_t tiled2KOffset8(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                        uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                        uint32_t log2Height, uint32_t tilesPerRow) {
    return tiledOffsetFor<TILED_2K, 8>(format, pitch, height, x, y, log2TileWidth, log2TileHeight,
                                       log2Width, log2Height, tilesPerRow);
}

uint32_t tiled2KOffset16(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow) {
    return tiledOffsetFor<TILED_2K, 16>(format, pitch, height, x, y, log2TileWidth, log2TileHeight,
                                        log2Width, log2Height, tilesPerRow);
}

// Reached through the table as [0][4]: tiling 1 - 1 and 32 / 8.
uint32_t tiled2KOffset32(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow) {
    return tiledOffsetFor<TILED_2K, 32>(format, pitch, height, x, y, log2TileWidth, log2TileHeight,
                                        log2Width, log2Height, tilesPerRow);
}

// Differs from tiled2KOffset8 only in the layout constant, so the 16-byte block formats come
// through here too.
uint32_t tiled4KOffset8(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                        uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                        uint32_t log2Height, uint32_t tilesPerRow) {
    return tiledOffsetFor<TILED_4K, 8>(format, pitch, height, x, y, log2TileWidth, log2TileHeight,
                                       log2Width, log2Height, tilesPerRow);
}

uint32_t tiled4KOffset16(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow) {
    return tiledOffsetFor<TILED_4K, 16>(format, pitch, height, x, y, log2TileWidth, log2TileHeight,
                                        log2Width, log2Height, tilesPerRow);
}

// The last column of the table, 32 / 8 = 4; a wider pixel size would need kTiledOffsetColumns
// raised as well.
uint32_t tiled4KOffset32(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow) {
    return tiledOffsetFor<TILED_4K, 32>(format, pitch, height, x, y, log2TileWidth, log2TileHeight,
                                        log2Width, log2Height, tilesPerRow);
}

// Serves what the table has no entry for as well, such as LINEAR surfaces and 4-bit blocks. The
// inner call has three arguments and so picks the record overload, not this function again.
uint32_t pixelOffset(uint32_t tiling, uint32_t format, uint32_t pitch, uint32_t height, uint32_t x,
                     uint32_t y, uint32_t log2TileWidth, uint32_t log2TileHeight,
                     uint32_t log2Width, uint32_t log2Height, uint32_t tilesPerRow,
                     uint32_t bitsPerPixel) {
    return pixelOffset(addressingFromParameters(tiling, format, pitch, height, log2TileWidth,
                                                log2TileHeight, log2Width, log2Height, tilesPerRow,
                                                bitsPerPixel),
                       x, y);
}

}  // namespace hox
