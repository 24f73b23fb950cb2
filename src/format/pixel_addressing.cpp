#include "format/pixel_addressing.h"

#include "format/address_bits.h"

namespace hox {

using namespace address_bits;

namespace {

uint32_t linearOffset(uint32_t format, uint32_t pitch, uint32_t x, uint32_t y, uint32_t bits) {
    switch (blockKind(format)) {
        case kBlocksOf8Bytes: return (y & ~3u) * pitch + (x >> 2) * 8u;
        case kBlocksOf16Bytes: return (y & ~3u) * pitch + (x >> 2) * 16u;
        default: return y * pitch + ((x * bits) >> 3);
    }
}

// Tiles per row of a TILED_2K surface, derived from its pitch; 0 when the
// layout has no tile for the format (the mapping then gives offset 0).
uint32_t tiled2KTilesPerRow(uint32_t format, uint32_t pitch, uint32_t bits) {
    const TileExtent tile = surfaceTile(TILED_2K, format);
    if (tile.width == 0 || bits == 0) return 0;
    const uint32_t perRow = ((pitch * 8u) / bits) / tile.width;
    return perRow == 0 ? 1 : perRow;
}

uint32_t tiled2KCompose(uint32_t tileRow, uint32_t tileColumn, uint32_t tilesPerRow,
                        uint32_t inside) {
    return ((tileRow * tilesPerRow + tileColumn) << 11) | inside;
}

// 4-bit blocks: pairs of vertically adjacent 8-byte blocks, 16 across, 8 down.
uint32_t tiled2KBlock64(uint32_t format, uint32_t pitch, uint32_t x, uint32_t y) {
    const uint32_t perRow = tiled2KTilesPerRow(format, pitch, 4);
    if (perRow == 0) return 0;
    const uint32_t inside = (((y >> 2) & 1u) << 3) | (((x >> 2) & 0xFu) << 4) |
                            (((y >> 3) & 7u) << 8);
    return tiled2KCompose((y >> 6) & 0x1Fu, (x >> 6) & 0x1Fu, perRow, inside);
}

}  // namespace

// 8-bit micro-tiles of 4 x 8 pixels. A 16-byte block format keeps the low
// two bits of x and y out, so every pixel of a block gives the block's offset
// and the block's 16 bytes are offset bits 0-3.
uint32_t tiled2KOffset8(uint32_t format, uint32_t pitch, uint32_t, uint32_t x, uint32_t y,
                        uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    const uint32_t perRow = tiled2KTilesPerRow(format, pitch, 8);
    if (perRow == 0) return 0;
    if (isSixteenByteBlockCode(format)) {
        x &= ~3u;
        y &= ~3u;
    }
    const uint32_t inside = (x & 3u) | ((y & 7u) << 2) | (((x >> 2) & 0xFu) << 5) |
                            (((y >> 3) & 3u) << 9);
    return tiled2KCompose((y >> 5) & 0x3Fu, (x >> 6) & 0x1Fu, perRow, inside);
}

uint32_t tiled2KOffset16(uint32_t format, uint32_t pitch, uint32_t, uint32_t x, uint32_t y,
                         uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    const uint32_t perRow = tiled2KTilesPerRow(format, pitch, 16);
    if (perRow == 0) return 0;
    const uint32_t inside = ((x & 3u) << 1) | ((y & 7u) << 3) | (((x >> 2) & 0xFu) << 6) |
                            (((y >> 3) & 1u) << 10);
    return tiled2KCompose((y >> 4) & 0x7Fu, (x >> 6) & 0x1Fu, perRow, inside);
}

uint32_t tiled2KOffset32(uint32_t format, uint32_t pitch, uint32_t, uint32_t x, uint32_t y,
                         uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    const uint32_t perRow = tiled2KTilesPerRow(format, pitch, 32);
    if (perRow == 0) return 0;
    const uint32_t inside = ((x & 3u) << 2) | ((y & 7u) << 4) | (((x >> 2) & 7u) << 7) |
                            (((y >> 3) & 1u) << 10);
    return tiled2KCompose((y >> 4) & 0x7Fu, (x >> 5) & 0x3Fu, perRow, inside);
}

namespace {

// TILED_4K, shared by all pixel sizes: the tile number, shifted by the tile's
// size, and the bank flip of bit 12 in odd rows of tiles.
uint32_t tiled4KCompose(uint32_t x, uint32_t y, uint32_t wb, uint32_t hb, uint32_t shift,
                        uint32_t inside, uint32_t log2TileWidth, uint32_t log2TileHeight,
                        uint32_t log2Width, uint32_t log2Height, uint32_t tilesPerRow) {
    const uint32_t tile = (shiftRight(y, hb) & lowMask(11 - hb)) * tilesPerRow +
                          (shiftRight(x, wb) & lowMask(11 - wb));
    uint32_t offset = shiftLeft(tile, shift) | inside;
    if (log2Width > log2TileWidth && log2Height > log2TileHeight && (tilesPerRow & 1u) == 0)
        offset ^= (shiftRight(y, log2TileHeight) & 1u) << 12;
    return offset;
}

uint32_t tiled4KBlock64(uint32_t x, uint32_t y, uint32_t log2TileWidth, uint32_t log2TileHeight,
                        uint32_t log2Width, uint32_t log2Height, uint32_t tilesPerRow) {
    const uint32_t wb = maxOf(minOf(log2Width, log2TileWidth), 4);
    const uint32_t hb = maxOf(minOf(log2Height, log2TileHeight), 4);
    const uint32_t inside = ((x & 0xCu) << 1) | ((y & 0xCu) << 3) |
                            ((shiftRight(x, 4) & lowMask(wb - 4)) << 7) |
                            shiftLeft(shiftRight(y, 4) & lowMask(hb - 4), wb + 3);
    return tiled4KCompose(x, y, wb, hb, wb + hb - 1, inside, log2TileWidth, log2TileHeight,
                          log2Width, log2Height, tilesPerRow);
}

}  // namespace

uint32_t tiled4KOffset8(uint32_t format, uint32_t, uint32_t, uint32_t x, uint32_t y,
                        uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                        uint32_t log2Height, uint32_t tilesPerRow) {
    const uint32_t wb = maxOf(minOf(log2Width, log2TileWidth), 4);
    const uint32_t hb = maxOf(minOf(log2Height, log2TileHeight), 3);
    const uint32_t upper = ((shiftRight(x, 4) & lowMask(wb - 4)) << 7) |
                           shiftLeft(shiftRight(y, 3) & lowMask(hb - 3), wb + 3);
    const uint32_t inside = isSixteenByteBlockCode(format)
                                ? ((x & 0xCu) << 2) | ((y & 4u) << 4) | upper
                                : (x & 0xFu) | ((y & 7u) << 4) | upper;
    return tiled4KCompose(x, y, wb, hb, wb + hb, inside, log2TileWidth, log2TileHeight,
                          log2Width, log2Height, tilesPerRow);
}

uint32_t tiled4KOffset16(uint32_t, uint32_t, uint32_t, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow) {
    const uint32_t wb = maxOf(minOf(log2Width, log2TileWidth), 3);
    const uint32_t hb = maxOf(minOf(log2Height, log2TileHeight), 3);
    const uint32_t inside = ((x & 7u) << 1) | ((y & 7u) << 4) |
                            ((shiftRight(x, 3) & lowMask(wb - 3)) << 7) |
                            shiftLeft(shiftRight(y, 3) & lowMask(hb - 3), wb + 4);
    return tiled4KCompose(x, y, wb, hb, wb + hb + 1, inside, log2TileWidth, log2TileHeight,
                          log2Width, log2Height, tilesPerRow);
}

uint32_t tiled4KOffset32(uint32_t, uint32_t, uint32_t, uint32_t x, uint32_t y,
                         uint32_t log2TileWidth, uint32_t log2TileHeight, uint32_t log2Width,
                         uint32_t log2Height, uint32_t tilesPerRow) {
    const uint32_t wb = maxOf(minOf(log2Width, log2TileWidth), 3);
    const uint32_t hb = maxOf(minOf(log2Height, log2TileHeight), 3);
    const uint32_t inside = ((x & 7u) << 2) | ((y & 7u) << 5) |
                            ((shiftRight(x, 3) & lowMask(wb - 3)) << 8) |
                            shiftLeft(shiftRight(y, 3) & lowMask(hb - 3), wb + 5);
    return tiled4KCompose(x, y, wb, hb, wb + hb + 2, inside, log2TileWidth, log2TileHeight,
                          log2Width, log2Height, tilesPerRow);
}

uint32_t pixelOffset(uint32_t tiling, uint32_t format, uint32_t pitch, uint32_t height, uint32_t x,
                     uint32_t y, uint32_t log2TileWidth, uint32_t log2TileHeight,
                     uint32_t log2Width, uint32_t log2Height, uint32_t tilesPerRow,
                     uint32_t bitsPerPixel) {
    if (tiling == LINEAR) return linearOffset(format, pitch, x, y, bitsPerPixel);
    if (!isTiledLayout(tiling)) return 0;
    if (bitsPerPixel == 4) {
        return tiling == TILED_2K ? tiled2KBlock64(format, pitch, x, y)
                                  : tiled4KBlock64(x, y, log2TileWidth, log2TileHeight, log2Width,
                                                   log2Height, tilesPerRow);
    }
    const TiledOffsetFunction mapping = tiledOffsetFunction(tiling, bitsPerPixel);
    if (mapping == nullptr) return 0;
    return mapping(format, pitch, height, x, y, log2TileWidth, log2TileHeight, log2Width,
                   log2Height, tilesPerRow);
}

namespace {

// Kept out of line so that the LINEAR case of the caller below stays a few
// instructions: it is called once or twice for every tile of a transfer.
__attribute__((noinline)) uint32_t tiledPixelOffset(const SurfaceAddressing &surface, uint32_t x,
                                                    uint32_t y) {
    return pixelOffset(surface.tiling, surface.format, surface.pitch, surface.height, x, y,
                       surface.log2TileWidth, surface.log2TileHeight, surface.log2Width,
                       surface.log2Height, surface.tilesPerRow, surface.bitsPerPixel);
}

}  // namespace

uint32_t pixelOffset(const SurfaceAddressing &surface, uint32_t x, uint32_t y) {
    if (!surface.addressable) return 0;
    if (surface.tiling == LINEAR)
        return linearOffset(surface.format, surface.pitch, x, y, surface.bitsPerPixel);
    return tiledPixelOffset(surface, x, y);
}

}  // namespace hox
