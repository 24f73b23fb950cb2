// The addressing record of a surface: everything the byte offset of a pixel
// depends on, derived once per surface (deriveAddressing), and the offset of
// a pixel, of a tile's first pixel and of the next run of a row as inline
// functions of the record.
#pragma once

#include <cstdint>

#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "format/tiling_mode.h"
#include "hox.h"

namespace hox {

// Why a surface cannot be addressed.
enum AddressingFault : uint32_t {
    kAddressable = 0,
    kUnknownTiling = 1,          // tiling above 2
    kUnknownFormat = 2,          // format index above 21
    kNoPixelSize = 3,            // bits 8-15 of the code are 0
    kNoTileInLayout = 4,         // the layout holds no tile of this format (B8G8R8, X8B8G8R8 tiled)
    kPixelSizeNotTileable = 5,   // tiled layout with a pixel size other than 4, 8, 16, 32
    // Tiled layout with a code whose size or block field is not that of its
    // index: the tile would come from the index and the mapping from the
    // size field, and the two would disagree about the surface's bytes.
    kFieldsDisagreeWithIndex = 6,
    // A pitch of 2^31 or more (a negative stride) anywhere but in the rows
    // of a LINEAR pixel format, or a backward surface of 2^31 bytes or more.
    kNegativeStrideRefused = 7
};

// Which mapping turns (x, y) into a byte offset. The tiled mappings share one
// shape (tile number, bits of x and y above a micro-tile, the micro-tile's
// own bits, the bank flip); they differ only in the micro-tile's bits.
enum class AddressMapping : uint8_t {
    None,             // gives offset 0: an unaddressable surface
    LinearPixels,     // y * pitch + x * bits / 8
    LinearBlocks8,    // one row of 8-byte blocks per 4 pixel rows
    LinearBlocks16,   // one row of 16-byte blocks per 4 pixel rows
    TiledPixels,      // 8-, 16-, 32-bit pixels of either tiled layout
    Tiled2KBlocks8,   // TILED_2K, 4-bit (8-byte) blocks in vertical pairs
    Tiled2KBlocks16,  // TILED_2K, 16-byte blocks in the 8-bit micro-tiles
    Tiled4KBlocks8,   // TILED_4K, 8-byte blocks
    Tiled4KBlocks16,  // TILED_4K, 16-byte blocks
};

// Everything the addressing functions need about one surface. When
// `addressable` is false the mapping is None and the derived fields are 0:
// such a surface must not reach pixelPosition, and callers refuse it.
struct SurfaceAddressing {
    bool addressable;
    AddressingFault fault;
    // The surface's own fields.
    uint32_t tiling;
    PixelFormat format;
    uint32_t pitch;
    uint32_t height;
    // Derived, in unsigned 32-bit arithmetic.
    uint32_t bitsPerPixel;
    uint32_t widthInPixels;   // pitch * 8 / bitsPerPixel (product modulo 2^32); for a
                              // negative stride, from the row length (surface_extent.h)
    uint32_t tileWidth;       // pixels
    uint32_t tileHeight;      // pixel rows
    uint32_t log2TileWidth;
    uint32_t log2TileHeight;
    uint32_t log2Width;       // floorLog2(widthInPixels)
    uint32_t log2Height;      // floorLog2(height)
    uint32_t tilesPerRow;     // widthInPixels / tileWidth, at least 1

    // The mapping, with every shift and mask it uses worked out. A tiled
    // offset is ((tile number << tileShift) | upper bits | micro-tile bits),
    // with bit 12 flipped in odd rows of tiles when bankFlip is set; the tile
    // number is row * tilesPerRow + column.
    AddressMapping mapping;
    uint32_t bytesPerPixel;    // whole bytes of a pixel; 0 for 4-bit blocks
    uint32_t log2BytesPerPixel;
    uint32_t tileXShift, tileXMask;  // tile column = (x >> tileXShift) & tileXMask
    uint32_t tileYShift, tileYMask;  // tile row = (y >> tileYShift) & tileYMask
    uint32_t tileShift;              // log2 of the distance between tiles
    uint32_t upperXShift, upperXMask, upperXPosition;  // bits of x above a run
    uint32_t upperYShift, upperYMask, upperYPosition;  // bits of y above a micro-tile
    uint32_t microRowPosition;       // where y bits 0-2 go (TiledPixels)
    bool bankFlip;
    // A run: pixels of a row in consecutive bytes, starting at multiples of
    // runPixels (TiledPixels only; 0 elsewhere). Within one tile column the
    // next run lies runStep bytes after the previous one.
    uint32_t runPixels;
    uint32_t log2RunPixels;
    uint32_t runStep;
};

// The one way to derive a surface's addressing record.
SurfaceAddressing deriveAddressing(uint32_t tiling, PixelFormat format, uint32_t pitch,
                                   uint32_t height);
SurfaceAddressing deriveAddressing(const SurfaceDesc &surface);

// The record of a LINEAR surface of forward rows whose base moves down by
// `rows` rows (fewer than its height), from the record of the whole surface:
// only the height differs, so nothing is derived again.
SurfaceAddressing linearAddressingBelow(const SurfaceAddressing &whole, uint32_t rows);

// The checks of deriveAddressing alone, with the few fields they produce:
// for callers that only ask whether a surface is addressable and how wide
// it is, without working out its mapping.
struct AddressabilityCheck {
    AddressingFault fault;    // kAddressable, or why deriveAddressing refuses
    uint32_t widthInPixels;   // as in SurfaceAddressing; 0 when refused
    TileExtent tile;          // 0 x 0 when refused
};
AddressabilityCheck checkAddressability(const SurfaceDesc &surface);

// A record from addressing parameters given one by one, as the twelve-argument
// pixelOffset takes them; the parameters are not checked against each other.
// A TILED_2K record takes its tiles per row from the pitch, not from
// `tilesPerRow`. A tiling above 2, and a tiled layout with no tile for the
// format or a pixel size other than 4, 8, 16, 32 bits, give mapping None.
SurfaceAddressing addressingFromParameters(uint32_t tiling, PixelFormat format, uint32_t pitch,
                                           uint32_t height, uint32_t log2TileWidth,
                                           uint32_t log2TileHeight, uint32_t log2Width,
                                           uint32_t log2Height, uint32_t tilesPerRow,
                                           uint32_t bitsPerPixel);

// ---- Offsets from the record --------------------------------------------------

namespace addressing_detail {

inline uint32_t tiledMicroBits(const SurfaceAddressing &a, uint32_t x, uint32_t y) {
    switch (a.mapping) {
        case AddressMapping::TiledPixels:
            return ((x & (a.runPixels - 1u)) << a.log2BytesPerPixel) | ((y & 7u) << a.microRowPosition);
        case AddressMapping::Tiled2KBlocks8: return ((y >> 2) & 1u) << 3;
        case AddressMapping::Tiled2KBlocks16: return (y & 4u) << 2;
        case AddressMapping::Tiled4KBlocks8: return ((x & 0xCu) << 1) | ((y & 0xCu) << 3);
        case AddressMapping::Tiled4KBlocks16: return ((x & 0xCu) << 2) | ((y & 4u) << 4);
        default: return 0;
    }
}

inline uint32_t tileNumberBits(const SurfaceAddressing &a, uint32_t x, uint32_t y) {
    const uint32_t tile = ((y >> a.tileYShift) & a.tileYMask) * a.tilesPerRow + ((x >> a.tileXShift) & a.tileXMask);
    return tile << a.tileShift;
}

inline uint32_t bankFlipBit(const SurfaceAddressing &a, uint32_t y) {
    return a.bankFlip ? ((y >> a.log2TileHeight) & 1u) << 12 : 0u;
}

inline uint32_t tiledOffset(const SurfaceAddressing &a, uint32_t x, uint32_t y) {
    const uint32_t upper = (((x >> a.upperXShift) & a.upperXMask) << a.upperXPosition) |
                           (((y >> a.upperYShift) & a.upperYMask) << a.upperYPosition);
    return (tileNumberBits(a, x, y) | upper | tiledMicroBits(a, x, y)) ^ bankFlipBit(a, y);
}

}  // namespace addressing_detail

// Byte offset of pixel (x, y) from the surface's base; for block formats the
// offset of the block holding the pixel. 0 for an unaddressable surface.
inline uint32_t pixelOffset(const SurfaceAddressing &a, uint32_t x, uint32_t y) {
    switch (a.mapping) {
        case AddressMapping::None: return 0;
        case AddressMapping::LinearPixels: return y * a.pitch + ((x * a.bitsPerPixel) >> 3);
        case AddressMapping::LinearBlocks8: return (y & ~3u) * a.pitch + (x >> 2) * 8u;
        case AddressMapping::LinearBlocks16: return (y & ~3u) * a.pitch + (x >> 2) * 16u;
        default: return addressing_detail::tiledOffset(a, x, y);
    }
}

// The offset of a tile's first pixel: pixel (x, y) where x is a multiple of
// 2^tileXShift and y of 2^tileYShift (for a catalogue format, of its tile
// width and height). Equal to pixelOffset there, without the bits inside a
// tile.
inline uint32_t tileOriginOffset(const SurfaceAddressing &a, uint32_t x, uint32_t y) {
    switch (a.mapping) {
        case AddressMapping::None:
        case AddressMapping::LinearPixels:
        case AddressMapping::LinearBlocks8:
        case AddressMapping::LinearBlocks16: return pixelOffset(a, x, y);
        default: return addressing_detail::tileNumberBits(a, x, y) ^ addressing_detail::bankFlipBit(a, y);
    }
}

// The offset of pixel `toX` of row y, given `offset`, the offset of pixel
// `fromX` of the same row. Inside one tile column of a TiledPixels surface
// the pixels of a row differ only in their run and their place in the run,
// so the offset follows by addition; elsewhere the mapping is asked (for
// LINEAR that is as cheap).
inline uint32_t offsetAlongRow(const SurfaceAddressing &a, uint32_t offset, uint32_t fromX, uint32_t toX,
                               uint32_t y) {
    if (a.mapping == AddressMapping::TiledPixels && (fromX >> a.tileXShift) == (toX >> a.tileXShift)) {
        const uint32_t runMask = a.runPixels - 1u;
        const uint32_t runs = (toX >> a.log2RunPixels) - (fromX >> a.log2RunPixels);
        return offset + runs * a.runStep + (((toX & runMask) - (fromX & runMask)) << a.log2BytesPerPixel);
    }
    return pixelOffset(a, toX, y);
}

}  // namespace hox
