// Byte offsets of pixels in the three layouts: reference offsets, the edge
// cases of each mapping, and the surfaces that cannot be addressed.
#include <gtest/gtest.h>

#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"

namespace {

using namespace hox;

struct OffsetCase {
    uint32_t tiling;
    PixelFormat format;
    uint32_t pitch, height, x, y;
    uint32_t expected;
};

uint32_t offsetOf(const OffsetCase &c) {
    const SurfaceAddressing s = deriveAddressing(c.tiling, c.format, c.pitch, c.height);
    EXPECT_TRUE(s.addressable);
    return pixelOffset(s, c.x, c.y);
}

void expectOffsets(const OffsetCase *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const OffsetCase &c = cases[i];
        EXPECT_EQ(offsetOf(c), c.expected)
            << "tiling " << c.tiling << " format 0x" << std::hex << c.format << std::dec
            << " pitch " << c.pitch << " height " << c.height << " at (" << c.x << ", " << c.y
            << ")";
    }
}

TEST(PixelAddressing, ReferenceOffsets) {
    const OffsetCase cases[] = {
        {LINEAR, hoxFormat_A8R8G8B8, 1024, 256, 5, 3, 3092},
        {LINEAR, hoxFormat_BLOCK64_A, 128, 64, 13, 6, 536},
        {LINEAR, hoxFormat_BLOCK128_A, 256, 64, 13, 6, 1072},
        {LINEAR, hoxFormat_B8G8R8, 96, 64, 5, 3, 303},
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, 37, 21, 0x108D4},
        {TILED_2K, hoxFormat_L8, 1024, 256, 70, 45, 0x8A36},
        {TILED_2K, hoxFormat_R5G6B5, 2048, 256, 70, 45, 0x10C6C},
        {TILED_2K, hoxFormat_BLOCK64_A, 512, 256, 70, 45, 0xD18},
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 256, 37, 13, 0x14B4},
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 256, 37, 45, 0x204B4},  // bank flip
        {TILED_4K, hoxFormat_L8, 1024, 256, 70, 100, 0x10846},
        {TILED_4K, hoxFormat_BLOCK128_A, 1024, 256, 70, 100, 0x10850},
        {TILED_4K, hoxFormat_BLOCK64_A, 512, 256, 70, 100, 0x9A28},
        {TILED_4K, hoxFormat_A8R8G8B8, 64, 16, 9, 13, 0x3A4},  // 16 x 16 tile
    };
    expectOffsets(cases, sizeof cases / sizeof cases[0]);
}

TEST(PixelAddressing, ReferenceOffsetsFromExplicitArguments) {
    // The same surfaces through the twelve-argument form, with the derived
    // arguments written out.
    struct Case {
        uint32_t tiling; PixelFormat format; uint32_t pitch, height, x, y;
        uint32_t l2tw, l2th, l2w, l2h, tpr, expected;
    };
    const Case cases[] = {
        {LINEAR, hoxFormat_A8R8G8B8, 1024, 256, 5, 3, 5, 0, 8, 8, 8, 3092},
        {TILED_2K, hoxFormat_L8, 1024, 256, 70, 45, 6, 5, 10, 8, 16, 35382},
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 256, 37, 45, 5, 5, 10, 8, 32, 132276},
        {TILED_4K, hoxFormat_BLOCK64_A, 512, 256, 70, 100, 7, 6, 10, 8, 8, 39464},
        {TILED_4K, hoxFormat_A8R8G8B8, 64, 16, 9, 13, 5, 5, 4, 4, 1, 932},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pixelOffset(c.tiling, c.format, c.pitch, c.height, c.x, c.y, c.l2tw, c.l2th,
                              c.l2w, c.l2h, c.tpr, bitsPerPixel(c.format)),
                  c.expected);
    }
}

TEST(PixelAddressing, LinearBlocksGiveOneOffsetForAllSixteenPixels) {
    for (uint32_t y = 4; y < 8; ++y)
        for (uint32_t x = 12; x < 16; ++x)
            EXPECT_EQ(offsetOf({LINEAR, hoxFormat_BLOCK64_A, 128, 64, x, y, 0}), 536u);
    // A block kind other than 1 and 2 is laid out pixel by pixel.
    EXPECT_EQ(pixelOffset(LINEAR, 0x30803u, 256, 64, 5, 3, 0, 0, 0, 0, 1, 8), 773u);
    // x * bitsPerPixel wraps before the shift.
    EXPECT_EQ(pixelOffset(LINEAR, hoxFormat_A8R8G8B8, 0, 1, 0x08000001u, 0, 0, 0, 0, 0, 1, 32), 4u);
}

// The TILED_2K bit table column by column: offset bits 0 to 10 are the
// listed bits of x and y (or always 0), and the tile number is tileRow x T +
// tileColumn with the listed shifts and masks. Checked over every pixel of
// the first 128 x 128 of surfaces with 1, 2 and 3 tiles per row.
TEST(PixelAddressing, Tiled2KFollowsItsBitTable) {
    struct Bit { char axis; uint32_t n; };  // axis 0: the offset bit is always 0
    struct Column {
        PixelFormat format;
        Bit bits[11];
        uint32_t rowShift, rowMask, columnShift, columnMask;
    };
    const Column columns[] = {
        {hoxFormat_BLOCK64_A,
         {{0, 0}, {0, 0}, {0, 0}, {'y', 2}, {'x', 2}, {'x', 3}, {'x', 4}, {'x', 5}, {'y', 3}, {'y', 4}, {'y', 5}},
         6, 0x1F, 6, 0x1F},
        {hoxFormat_L8,
         {{'x', 0}, {'x', 1}, {'y', 0}, {'y', 1}, {'y', 2}, {'x', 2}, {'x', 3}, {'x', 4}, {'x', 5}, {'y', 3}, {'y', 4}},
         5, 0x3F, 6, 0x1F},
        {hoxFormat_R5G6B5,
         {{0, 0}, {'x', 0}, {'x', 1}, {'y', 0}, {'y', 1}, {'y', 2}, {'x', 2}, {'x', 3}, {'x', 4}, {'x', 5}, {'y', 3}},
         4, 0x7F, 6, 0x1F},
        {hoxFormat_A8R8G8B8,
         {{0, 0}, {0, 0}, {'x', 0}, {'x', 1}, {'y', 0}, {'y', 1}, {'y', 2}, {'x', 2}, {'x', 3}, {'x', 4}, {'y', 3}},
         4, 0x7F, 5, 0x3F},
    };
    for (const Column &c : columns) {
        const uint32_t tileWidth = surfaceTile(TILED_2K, c.format).width;
        for (uint32_t tilesPerRow = 1; tilesPerRow <= 3; ++tilesPerRow) {
            const uint32_t pitch = tilesPerRow * tileWidth * bitsPerPixel(c.format) / 8;
            const SurfaceAddressing s = deriveAddressing(TILED_2K, c.format, pitch, 256);
            ASSERT_EQ(s.tilesPerRow, tilesPerRow);
            for (uint32_t y = 0; y < 128; ++y) {
                for (uint32_t x = 0; x < 128; ++x) {
                    uint32_t inside = 0;
                    for (uint32_t b = 0; b < 11; ++b) {
                        if (c.bits[b].axis == 0) continue;
                        const uint32_t v = c.bits[b].axis == 'x' ? x : y;
                        inside |= ((v >> c.bits[b].n) & 1u) << b;
                    }
                    const uint32_t tile = ((y >> c.rowShift) & c.rowMask) * tilesPerRow +
                                          ((x >> c.columnShift) & c.columnMask);
                    ASSERT_EQ(pixelOffset(s, x, y), (tile << 11) | inside)
                        << std::hex << c.format << std::dec << " T " << tilesPerRow << " (" << x
                        << ", " << y << ")";
                }
            }
        }
    }
}

// TILED_4K on surfaces of whole tiles, from the layout's structure rather
// than its bits: a 4096-byte tile is a row-major grid of sub-tiles (128 bytes,
// 256 for 32-bit pixels), a sub-tile is a row-major grid of units (pixels, or
// 4 x 4 blocks), tiles follow each other row by row, and in odd rows of tiles
// bit 12 is flipped when the surface is at least two tiles wide and high and
// has an even number of tiles per row. Every unit of surfaces of 1 to 3 tiles
// across and down.
TEST(PixelAddressing, Tiled4KFollowsItsTileStructure) {
    struct Layout {
        PixelFormat format;
        uint32_t subWidth, subHeight;  // sub-tile, pixels
        uint32_t unitPixels;           // 1, or 4 for blocks
        uint32_t unitBytes;
    };
    const Layout layouts[] = {
        {hoxFormat_L8, 16, 8, 1, 1},
        {hoxFormat_R5G6B5, 8, 8, 1, 2},
        {hoxFormat_A8R8G8B8, 8, 8, 1, 4},
        {hoxFormat_BLOCK64_A, 16, 16, 4, 8},
        {hoxFormat_BLOCK128_A, 16, 8, 4, 16},
    };
    for (const Layout &l : layouts) {
        const TileExtent tile = surfaceTile(TILED_4K, l.format);
        const uint32_t unitsAcross = l.subWidth / l.unitPixels;
        const uint32_t subBytes = unitsAcross * (l.subHeight / l.unitPixels) * l.unitBytes;
        const uint32_t subsAcross = tile.width / l.subWidth;
        ASSERT_EQ(subsAcross * (tile.height / l.subHeight) * subBytes, 4096u) << std::hex << l.format;
        for (uint32_t across = 1; across <= 3; ++across) {
            for (uint32_t down = 1; down <= 3; ++down) {
                const uint32_t width = across * tile.width, height = down * tile.height;
                const uint32_t pitch = width * bitsPerPixel(l.format) / 8;
                const SurfaceAddressing s = deriveAddressing(TILED_4K, l.format, pitch, height);
                ASSERT_EQ(s.tilesPerRow, across);
                const bool flips = across >= 2 && down >= 2 && across % 2 == 0;
                for (uint32_t y = 0; y < height; y += l.unitPixels) {
                    for (uint32_t x = 0; x < width; x += l.unitPixels) {
                        const uint32_t tileRow = y / tile.height;
                        const uint32_t tileNumber = tileRow * across + x / tile.width;
                        const uint32_t inTileX = x % tile.width, inTileY = y % tile.height;
                        const uint32_t subNumber = (inTileY / l.subHeight) * subsAcross + inTileX / l.subWidth;
                        const uint32_t unitNumber = (inTileY % l.subHeight) / l.unitPixels * unitsAcross +
                                                    (inTileX % l.subWidth) / l.unitPixels;
                        uint32_t expected = tileNumber * 4096 + subNumber * subBytes + unitNumber * l.unitBytes;
                        if (flips && tileRow % 2 == 1) expected ^= 1u << 12;
                        ASSERT_EQ(pixelOffset(s, x, y), expected)
                            << std::hex << l.format << std::dec << " " << across << " x " << down << " tiles ("
                            << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

TEST(PixelAddressing, TiledLayoutsIgnoreCoordinateBitsFromElevenUp) {
    const OffsetCase base[] = {
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, 37, 21, 0},
        {TILED_2K, hoxFormat_L8, 1024, 256, 70, 45, 0},
        {TILED_2K, hoxFormat_BLOCK64_A, 512, 256, 70, 45, 0},
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 256, 37, 13, 0},
        {TILED_4K, hoxFormat_R5G6B5, 2048, 256, 70, 45, 0},
    };
    for (const OffsetCase &c : base) {
        const uint32_t reference = offsetOf(c);
        OffsetCase wrapped = c;
        wrapped.x += 2048;
        EXPECT_EQ(offsetOf(wrapped), reference);
        wrapped.x += 0x10000;
        wrapped.y += 2048;
        EXPECT_EQ(offsetOf(wrapped), reference);
    }
}

TEST(PixelAddressing, BankFlipOnlyOnSurfacesTwoTilesWideAndTall) {
    const OffsetCase cases[] = {
        // log2Height 5 equals the tile's: no flip.
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 48, 37, 45, 136372},
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 256, 37, 45, 132276},
        // Three tiles per row (odd): no flip; tile 1 * 3 + 1.
        {TILED_4K, hoxFormat_A8R8G8B8, 384, 256, 37, 45, (4u << 12) | 1204u},
        // One tile wide (log2Width not above the tile's): no flip.
        {TILED_4K, hoxFormat_A8R8G8B8, 128, 256, 5, 45, (1u << 12) | 1204u},
        // Even row of tiles: bit 12 unchanged.
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 256, 37, 13, 5300},
    };
    expectOffsets(cases, sizeof cases / sizeof cases[0]);
}

TEST(PixelAddressing, SurfaceNotAWholeNumberOfTilesWideOverlaps) {
    // 96 pixels wide with 64-pixel tiles: one tile per row, so the second
    // tile column lands on the next row of tiles.
    EXPECT_EQ(offsetOf({TILED_4K, hoxFormat_R5G6B5, 192, 64, 70, 45, 0}), 9308u);
    EXPECT_EQ(offsetOf({TILED_4K, hoxFormat_R5G6B5, 192, 64, 6, 77, 0}), 9308u);
}

// In TILED_2K a 16-byte block format keeps the low two bits of x and
// y out of the offset. Block origins map as the 8-bit table maps them (so as
// for an 8-bit format of the same pitch), and every pixel maps to its block.
TEST(PixelAddressing, Tiled2KSixteenByteBlocksTakeEveryPixelToItsBlock) {
    for (PixelFormat block : {hoxFormat_BLOCK128_A, hoxFormat_BLOCK128_B, hoxFormat_BLOCK128_C}) {
        for (uint32_t pitch : {64u, 128u, 256u}) {
            const SurfaceAddressing blocks = deriveAddressing(TILED_2K, block, pitch, 64);
            const SurfaceAddressing bytes = deriveAddressing(TILED_2K, hoxFormat_L8, pitch, 64);
            ASSERT_TRUE(blocks.addressable);
            for (uint32_t by = 0; by < 64; by += 4) {
                for (uint32_t bx = 0; bx < pitch; bx += 4) {
                    const uint32_t origin = pixelOffset(blocks, bx, by);
                    ASSERT_EQ(origin, pixelOffset(bytes, bx, by));
                    ASSERT_EQ(origin % 16, 0u);
                    for (uint32_t dy = 0; dy < 4; ++dy)
                        for (uint32_t dx = 0; dx < 4; ++dx)
                            ASSERT_EQ(pixelOffset(blocks, bx + dx, by + dy), origin)
                                << std::hex << block << std::dec << " (" << bx + dx << ", "
                                << by + dy << ")";
                }
            }
        }
    }
    // The pixel two rows down in the first block: 8 bytes into it by the
    // 8-bit table alone, the block itself here.
    EXPECT_EQ(offsetOf({TILED_2K, hoxFormat_L8, 256, 64, 0, 2, 0}), 8u);
    EXPECT_EQ(offsetOf({TILED_2K, hoxFormat_BLOCK128_A, 256, 64, 0, 2, 0}), 0u);
    EXPECT_EQ(offsetOf({TILED_2K, hoxFormat_BLOCK128_A, 256, 64, 70, 45, 0}),
              offsetOf({TILED_2K, hoxFormat_L8, 256, 64, 68, 44, 0}));
}

TEST(PixelAddressing, TiledOffsetTableHasEntriesForEightSixteenAndThirtyTwoBits) {
    for (uint32_t tiling : {1u, 2u}) {
        EXPECT_EQ(tiledOffsetFunction(tiling, 4), nullptr);
        EXPECT_EQ(tiledOffsetFunction(tiling, 24), nullptr);
        EXPECT_EQ(tiledOffsetFunction(tiling, 0), nullptr);
        EXPECT_EQ(tiledOffsetFunction(tiling, 12), nullptr);
        EXPECT_EQ(tiledOffsetFunction(tiling, 40), nullptr);
        EXPECT_EQ(tiledOffsetFunction(tiling, 255), nullptr);
        for (uint32_t bits : {8u, 16u, 32u}) {
            EXPECT_NE(tiledOffsetFunction(tiling, bits), nullptr);
            EXPECT_EQ(tiledOffsetFunction(tiling, bits), TiledOffsetTable[tiling - 1][bits / 8]);
        }
    }
    EXPECT_EQ(tiledOffsetFunction(LINEAR, 32), nullptr);
    EXPECT_EQ(tiledOffsetFunction(3, 32), nullptr);
    // Reference offsets through the table.
    EXPECT_EQ(TiledOffsetTable[0][4](hoxFormat_A8R8G8B8, 4096, 256, 37, 21, 5, 4, 10, 8, 32), 0x108D4u);
    EXPECT_EQ(TiledOffsetTable[1][1](hoxFormat_L8, 1024, 256, 70, 100, 6, 6, 10, 8, 16), 0x10846u);
    EXPECT_EQ(TiledOffsetTable[1][1](hoxFormat_BLOCK128_A, 1024, 256, 70, 100, 6, 6, 10, 8, 16), 0x10850u);
    EXPECT_EQ(TiledOffsetTable[0][2](hoxFormat_R5G6B5, 2048, 256, 70, 45, 6, 4, 10, 8, 16), 0x10C6Cu);
}

// A layout above 2 gives 0; tiled surfaces without a tile or of an unknown
// format index give 0 as well, without a division or a table read.
TEST(PixelAddressing, UnaddressableSurfacesGiveOffsetZero) {
    for (uint32_t tiling : {3u, 7u, 0xFFFFFFFFu})
        EXPECT_EQ(pixelOffset(tiling, hoxFormat_A8R8G8B8, 4096, 256, 37, 21, 5, 4, 10, 8, 32, 32), 0u);
    struct Case { uint32_t tiling; PixelFormat format; };
    const Case cases[] = {
        {TILED_2K, hoxFormat_X8B8G8R8}, {TILED_2K, hoxFormat_B8G8R8}, {TILED_2K, 0x2016u},
        {TILED_2K, 0x20FFu}, {TILED_2K, 0x08FFu}, {TILED_2K, 0x0400FFu},
        {TILED_4K, hoxFormat_B8G8R8}, {TILED_4K, hoxFormat_X8B8G8R8}, {TILED_4K, 0x20FFu},
        {TILED_2K, 0x0003u}, {TILED_4K, 0x4003u},
    };
    for (const Case &c : cases) {
        const SurfaceAddressing s = deriveAddressing(c.tiling, c.format, 4096, 256);
        EXPECT_FALSE(s.addressable) << std::hex << c.format;
        EXPECT_EQ(pixelOffset(s, 37, 21), 0u) << std::hex << c.format;
    }
    // Called directly, the TILED_2K mapping derives its own tiles per row: for
    // a format without a tile, or an unknown index, it gives 0 rather than
    // dividing by a zero tile width or reading past the tile table.
    for (PixelFormat format : {static_cast<PixelFormat>(hoxFormat_X8B8G8R8), 0x2016u, 0x20FFu,
                               0x08FFu, 0x0400FFu, 0x1016u})
        EXPECT_EQ(pixelOffset(TILED_2K, format, 4096, 256, 37, 21, 5, 4, 10, 8, 32,
                              bitsPerPixel(format)),
                  0u)
            << std::hex << format;
    // The 16-bit TILED_2K entry given a 16-bit code with index 200.
    EXPECT_EQ(TiledOffsetTable[0][2](0x10C8u, 2048, 256, 70, 45, 6, 4, 10, 8, 16), 0u);
    // Parameters no derivation produces still give a defined result: shifts
    // by 32 or more give 0, so only the low inside bits remain here.
    EXPECT_EQ(pixelOffset(TILED_4K, hoxFormat_A8R8G8B8, 0, 0, 5, 5, 0xFFFFFFFFu, 0xFFFFFFFFu, 31,
                          31, 1, 32),
              (5u << 2) | (5u << 5));
}

}  // namespace
