/*
 * Turns a byte offset in a surface back into a pixel position. The overload taking raw surface
 * fields derives a SurfaceAddressing and passes it to the other, which picks one helper by tiling.
 * The linear helper divides by the bytes of a row; the tiled ones split the offset into a tile
 * number, which gives column and row, and the bits inside the tile, which are dealt out to x and
 * y. The outputs are written only if the helper's Position is valid.
 */
#include "format/inverse_addressing.h"

#include "format/address_bits.h"

namespace hox {

using namespace address_bits;

namespace {

struct Position {
    bool valid;
    uint32_t x;
    uint32_t y;
};

Position linearPosition(const SurfaceAddressing &s, uint32_t offset) {
    const uint32_t kind = blockKind(s.format);
    if (kind == kBlocksOf8Bytes || kind == kBlocksOf16Bytes) {
        const uint32_t blockRowBytes = 4u * s.pitch;
        // The product is tested rather than the pitch, because 4 x 0x40000000 wraps to 0 and would
        // be a zero divisor.
        if (blockRowBytes == 0) return {false, 0, 0};
        const uint32_t bytesPerColumn = kind == kBlocksOf8Bytes ? 2u : 4u;
        // With 8-byte blocks and pitch 32 a block row is 128 bytes, so offset 136 gives x = 8 / 2
        // = 4 and y = 1 x 4 = 4.
        return {true, (offset % blockRowBytes) / bytesPerColumn, (offset / blockRowBytes) * 4u};
    }
    if (s.pitch == 0) return {false, 0, 0};
    // Rounds down to the pixel holding the byte: at 24 bits and pitch 256, offset 263 gives x = 7
    // x 8 / 24 = 2, y = 1.
    return {true, ((offset % s.pitch) * 8u) / s.bitsPerPixel, offset / s.pitch};
}

Position tiled2KPosition(const SurfaceAddressing &s, uint32_t offset) {
    // A tile is 2048 bytes; its number is offset bits 11-23, so higher bits have no effect.
    const uint32_t tile = (offset >> 11) & 0x1FFFu;
    const uint32_t column = tile % s.tilesPerRow;
    const uint32_t row = tile / s.tilesPerRow;
    switch (s.bitsPerPixel) {
        // Bits 0-2 lie inside the 8-byte block and are dropped, which leaves x and y multiples of
        // 4.
        case 4:
            return {true, (column << 6) | ((offset >> 2) & 0x3Cu),
                    (row << 6) | ((((offset >> 4) & 0x70u) | (offset & 8u)) >> 1)};
        case 8: {
            Position p = {true, (column << 6) | ((offset >> 3) & 0x3Cu) | (offset & 3u),
                          (row << 5) | ((((offset >> 4) & 0x60u) | (offset & 0x1Cu)) >> 2)};
            if (isSixteenByteBlockCode(s.format)) {
                // Offset bits 0-3 lie inside the block: give its top-left pixel.
                p.x &= ~3u;
                p.y &= ~3u;
            }
            return p;
        }
        case 16:
            return {true, (column << 6) | ((((offset >> 3) & 0x78u) | (offset & 6u)) >> 1),
                    (row << 4) | ((((offset >> 4) & 0x40u) | (offset & 0x38u)) >> 3)};
        // With 4 tiles per row, offset 0x894 is tile 1, column 1: x = 32 | 5 = 37, y = 1.
        case 32:
            return {true, (column << 5) | ((((offset >> 3) & 0x70u) | (offset & 0xCu)) >> 2),
                    (row << 4) | ((((offset >> 3) & 0x80u) | (offset & 0x70u)) >> 4)};
        default: return {false, 0, 0};
    }
}

Position tiled4KPosition(const SurfaceAddressing &s, uint32_t offset) {
    const uint32_t bits = s.bitsPerPixel;
    // e: log2 of the bytes of 8 pixels, minus 3 (4 bits -1, 8 bits 0, ...).
    uint32_t e, minWb, minHb;
    switch (bits) {
        // The sums below rely on unsigned wrap to act as -1: 4 + 4 + 0xFFFFFFFF = 7, and a 16 x 16
        // tile of 4-bit pixels is 2^7 bytes.
        case 4: e = 0xFFFFFFFFu; minWb = 4; minHb = 4; break;
        case 8: e = 0; minWb = 4; minHb = 3; break;
        case 16: e = 1; minWb = 3; minHb = 3; break;
        case 32: e = 2; minWb = 3; minHb = 3; break;
        default: return {false, 0, 0};
    }
    const uint32_t perRow = s.tilesPerRow;
    uint32_t wb = minOf(s.log2Width, s.log2TileWidth);
    uint32_t hb = minOf(s.log2Height, s.log2TileHeight);

    // Undo the bank flip before the tile number is read.
    if (s.log2Width > s.log2TileWidth && s.log2Height > s.log2TileHeight && (perRow & 1u) == 0) {
        // With 4096-byte tiles the flip changes only the lowest tile bit, and an even perRow keeps
        // that change within the row, so the row's parity can be read from the flipped offset.
        // With perRow 4, offset 0x4000 reads as tile 4 in odd row 1 and becomes 0x5000, tile 5.
        const uint32_t flippedTile = shiftRight(offset, wb + hb + e) & lowMask(24 - e - wb - hb);
        if (((flippedTile / perRow) & 1u) != 0) offset ^= 0x1000u;
    }

    // The bit fields below need at least this group of pixels: 16 x 16 at 4 bits, 16 x 8 at 8, 8 x
    // 8 at 16 and 32.
    wb = maxOf(wb, minWb);
    hb = maxOf(hb, minHb);
    const uint32_t tile = shiftRight(offset, wb + hb + e) & lowMask(24 - e - wb - hb);
    const uint32_t column = tile % perRow;
    const uint32_t row = tile / perRow;
    const uint32_t tileX = shiftLeft(column, wb);
    const uint32_t tileY = shiftLeft(row, hb);

    switch (bits) {
        case 4:
            return {true, tileX | ((offset >> 3) & lowMask(wb) & ~0xFu) | ((offset >> 1) & 0xCu),
                    tileY | (shiftLeft(shiftRight(offset, wb + 3), 4) & lowMask(hb) & ~0xFu) |
                        ((offset >> 3) & 0xCu)};
        case 8:
            if (isSixteenByteBlockCode(s.format))
                return {true,
                        tileX | ((offset >> 3) & lowMask(wb) & ~0xFu) | ((offset >> 2) & 0xCu),
                        tileY | (shiftLeft(shiftRight(offset, wb + 3), 3) & lowMask(hb) & ~7u) |
                            ((offset >> 4) & 4u)};
            return {true, tileX | ((offset >> 3) & lowMask(wb) & ~0xFu) | (offset & 0xFu),
                    tileY | (shiftLeft(shiftRight(offset, wb + 3), 3) & lowMask(hb) & ~7u) |
                        ((offset >> 4) & 7u)};
        case 16:
            return {true, tileX | ((offset >> 4) & lowMask(wb) & ~7u) | ((offset >> 1) & 7u),
                    tileY | (shiftLeft(shiftRight(offset, wb + 4), 3) & lowMask(hb) & ~7u) |
                        ((offset >> 4) & 7u)};
        // From the low end: 2 byte bits, 3 of x, 3 of y, the rest of x up to wb, then the rest of
        // y. With wb and hb 5, offset 0x1A4 gives x = 8 | 1 = 9, y = 5.
        default:
            return {true, tileX | ((offset >> 5) & lowMask(wb) & ~7u) | ((offset >> 2) & 7u),
                    tileY | (shiftLeft(shiftRight(offset, wb + 5), 3) & lowMask(hb) & ~7u) |
                        ((offset >> 5) & 7u)};
    }
}

}  // namespace

bool pixelPosition(const SurfaceAddressing &surface, uint32_t offset, uint32_t *x, uint32_t *y) {
    // The tiled helpers divide by tilesPerRow without testing it, so an addressable tiled record
    // must hold a nonzero one.
    if (!surface.addressable) return false;
    Position p = {false, 0, 0};
    switch (surface.tiling) {
        case LINEAR: p = linearPosition(surface, offset); break;
        case TILED_2K: p = tiled2KPosition(surface, offset); break;
        case TILED_4K: p = tiled4KPosition(surface, offset); break;
        default: break;
    }
    if (!p.valid) return false;
    *x = p.x;
    *y = p.y;
    return true;
}

bool pixelPosition(uint32_t tiling, uint32_t format, uint32_t pitch, uint32_t height,
                   uint32_t offset, uint32_t *x, uint32_t *y, uint32_t bitsPerPixel) {
    // The parameter hides the function of the same name, hence the hox:: qualifier.
    if (bitsPerPixel != hox::bitsPerPixel(format)) return false;
    return pixelPosition(deriveAddressing(tiling, format, pitch, height), offset, x, y);
}

}  // namespace hox
