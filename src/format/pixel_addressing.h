// Byte offset of pixel (x, y) from a surface's base in each layout, from
// addressing parameters given one by one. Each is built on the addressing
// record (surface_addressing.h), whose inline pixelOffset the walks use.
//
// For block formats the offset is that of the block holding the pixel: the
// low two bits of x and y never enter it. The tiled layouts use only bits
// 0-10 of x and y for the tile number.
#pragma once

#include <cstdint>

#include "format/pixel_format.h"
#include "format/surface_addressing.h"
#include "format/tiling_mode.h"

namespace hox {

// All arguments unsigned 32-bit, arithmetic wrapping modulo 2^32. The five
// derived arguments and bitsPerPixel come from deriveAddressing. A tiling
// value above 2 gives 0; so does a tiled surface that deriveAddressing
// refuses (no tile, or a pixel size other than 4, 8, 16, 32 bits). height is
// read by no layout.
uint32_t pixelOffset(uint32_t tiling, uint32_t format, uint32_t pitch, uint32_t height, uint32_t x,
                     uint32_t y, uint32_t log2TileWidth, uint32_t log2TileHeight,
                     uint32_t log2Width, uint32_t log2Height, uint32_t tilesPerRow,
                     uint32_t bitsPerPixel);

// ---- The tiled mappings by pixel size ----------------------------------------

// pixelOffset's arguments without the leading tiling and trailing
// bitsPerPixel; returns exactly what pixelOffset returns for its layout and
// pixel size.
using TiledOffsetFunction = uint32_t (*)(uint32_t format, uint32_t pitch, uint32_t height,
                                         uint32_t x, uint32_t y, uint32_t log2TileWidth,
                                         uint32_t log2TileHeight, uint32_t log2Width,
                                         uint32_t log2Height, uint32_t tilesPerRow);

uint32_t tiled2KOffset8(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                        uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                        uint32_t log2Height, uint32_t tilesPerRow);
uint32_t tiled2KOffset16(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow);
uint32_t tiled2KOffset32(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow);
uint32_t tiled4KOffset8(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                        uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                        uint32_t log2Height, uint32_t tilesPerRow);
uint32_t tiled4KOffset16(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow);
uint32_t tiled4KOffset32(uint32_t format, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow);

constexpr uint32_t kTiledOffsetColumns = 5;

// Indexed [tiling - 1][bitsPerPixel / 8]; no entry for 4-bit blocks (column 0)
// or 24-bit pixels (column 3). Look entries up through tiledOffsetFunction.
inline constexpr TiledOffsetFunction TiledOffsetTable[2][kTiledOffsetColumns] = {
    {nullptr, &tiled2KOffset8, &tiled2KOffset16, nullptr, &tiled2KOffset32},  // TILED_2K
    {nullptr, &tiled4KOffset8, &tiled4KOffset16, nullptr, &tiled4KOffset32},  // TILED_4K
};

// The TiledOffsetTable entry for a tiled layout and pixel size, or null when
// there is none (LINEAR, unknown tiling, 4- or 24-bit or other pixel sizes).
constexpr TiledOffsetFunction tiledOffsetFunction(uint32_t tiling, uint32_t bitsPerPixel) {
    if (!isTiledLayout(tiling) || bitsPerPixel % 8 != 0 || bitsPerPixel / 8 >= kTiledOffsetColumns)
        return nullptr;
    return TiledOffsetTable[tiling - 1][bitsPerPixel / 8];
}

}  // namespace hox
