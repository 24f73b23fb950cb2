// Tile sizes, floorLog2, the step limits and the derived addressing
// parameters of a surface, including the surfaces that cannot be addressed.
#include <gtest/gtest.h>

#include "format/pixel_format.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"

namespace {

using namespace hox;

// Zero has no logarithm and gives 0xFFFFFFFF, which deriveAddressing passes on as the log2 of an
// empty width or height.
TEST(TileGeometry, FloorLog2) {
    struct Case { uint32_t v, expected; };
    const Case cases[] = {{0, 0xFFFFFFFFu}, {1, 0}, {2, 1}, {3, 1}, {15, 3}, {16, 4}, {17, 4},
                          {1000, 9}, {1024, 10}, {0x7FFFFFFFu, 30}, {0x80000000u, 31},
                          {0xFFFFFFFFu, 31}};
    for (const Case &c : cases) EXPECT_EQ(floorLog2(c.v), c.expected) << c.v;
    // Each power of two is tested with the value just below it, where the result steps: 1024 gives
    // 10 and 1023 gives 9. k stops at 31 because shifting a 32-bit value by 32 is undefined.
    for (uint32_t k = 1; k < 32; ++k) {
        EXPECT_EQ(floorLog2(1u << k), k);
        EXPECT_EQ(floorLog2((1u << k) - 1), k - 1);
    }
}

// The tile of every layout and format, in pixels and in bytes: 2048 and 4096
// bytes for the tiled layouts, a row run (4 rows for blocks) for LINEAR.
TEST(TileGeometry, EveryRecordGivesItsTile) {
    // Index ranges include both ends. A format that the layout cannot hold has a row of zeros.
    struct Row { uint32_t tiling, firstIndex, lastIndex, width, height, bytes; };
    const Row rows[] = {
        {LINEAR, 0, 1, 256, 4, 512},     {LINEAR, 2, 6, 128, 1, 128},
        {LINEAR, 7, 8, 64, 4, 256},      {LINEAR, 9, 9, 128, 4, 512},
        {LINEAR, 10, 13, 64, 1, 128},    {LINEAR, 14, 14, 32, 1, 96},
        {LINEAR, 15, 20, 32, 1, 128},    {LINEAR, 21, 21, 64, 1, 128},
        {TILED_2K, 0, 1, 64, 64, 2048},  {TILED_2K, 2, 9, 64, 32, 2048},
        {TILED_2K, 10, 13, 64, 16, 2048}, {TILED_2K, 14, 14, 0, 0, 0},
        {TILED_2K, 15, 19, 32, 16, 2048}, {TILED_2K, 20, 20, 0, 0, 0},
        {TILED_2K, 21, 21, 64, 16, 2048}, {TILED_4K, 0, 1, 128, 64, 4096},
        {TILED_4K, 2, 6, 64, 64, 4096},  {TILED_4K, 7, 9, 64, 64, 4096},
        {TILED_4K, 10, 13, 64, 32, 4096}, {TILED_4K, 14, 14, 0, 0, 0},
        {TILED_4K, 15, 19, 32, 32, 4096}, {TILED_4K, 20, 20, 0, 0, 0},
        {TILED_4K, 21, 21, 64, 32, 4096},
    };
    uint32_t covered = 0;
    for (const Row &row : rows) {
        for (uint32_t index = row.firstIndex; index <= row.lastIndex; ++index, ++covered) {
            // The rows are written by format index but read here by catalogue position, so entry n
            // has to carry index n. Reordering the catalogue breaks this test.
            const PixelFormat code = kFormatCatalogue[index].code;
            const TileExtent tile = surfaceTile(row.tiling, code);
            EXPECT_EQ(tile.width, row.width) << row.tiling << "/" << index;
            EXPECT_EQ(tile.height, row.height) << row.tiling << "/" << index;
            // The multiplication comes first because a 4-bit format would otherwise lose
            // everything to 4 / 8 = 0. Index 0 in TILED_4K gives 128 x 64 x 4 / 8 = 4096.
            EXPECT_EQ(tile.width * tile.height * bitsPerPixel(code) / 8, row.bytes)
                << row.tiling << "/" << index;
        }
    }
    // Three layouts of 22 formats. A range left out or listed twice changes the total.
    EXPECT_EQ(covered, 66u);
}

TEST(TileGeometry, SurfaceTiles) {
    // These cases go through full format codes, including ones whose size and block fields do not
    // belong to the index: 0x7F0007 still gets the 64 x 64 tile of index 7.
    struct Case { uint32_t tiling; PixelFormat format; uint32_t width, height; };
    const Case cases[] = {
        {TILED_4K, hoxFormat_A8R8G8B8, 32, 32},
        {LINEAR, hoxFormat_BLOCK64_A, 256, 4},
        {TILED_2K, hoxFormat_L8, 64, 32},
        {TILED_2K, hoxFormat_LUM_ALPHA16, 64, 16},
        {TILED_2K, hoxFormat_B8G8R8, 0, 0},
        {TILED_4K, hoxFormat_X8B8G8R8, 0, 0},
        {TILED_4K, 0x7F0007u, 64, 64},            // only the index selects the record
        {LINEAR, 0x20807u, 64, 4},
    };
    for (const Case &c : cases) {
        const TileExtent tile = surfaceTile(c.tiling, c.format);
        EXPECT_EQ(tile.width, c.width) << c.tiling << " " << std::hex << c.format;
        EXPECT_EQ(tile.height, c.height) << c.tiling << " " << std::hex << c.format;
    }
}

// The factors of every record, level by level, and the tile as their product.
TEST(TileGeometry, EveryRecordHoldsItsLevels) {
    // Levels run from the innermost outwards, each counted in units of the one before, and 1 x 1
    // marks a level that adds nothing. TILED_4K index 0 multiplies to 4 x 4 x 8 = 128 pixels
    // across and 4 x 4 x 4 = 64 down. All-zero levels make a 0 x 0 tile, which means the layout
    // does not hold the format.
    struct Level { uint32_t width, height; };
    struct Row { uint32_t tiling, firstIndex, lastIndex; Level levels[3]; };
    const Row rows[] = {
        {LINEAR, 0, 1, {{4, 4}, {64, 1}, {1, 1}}},
        {LINEAR, 2, 6, {{128, 1}, {1, 1}, {1, 1}}},
        {LINEAR, 7, 8, {{4, 4}, {16, 1}, {1, 1}}},
        {LINEAR, 9, 9, {{4, 4}, {32, 1}, {1, 1}}},
        {LINEAR, 10, 13, {{64, 1}, {1, 1}, {1, 1}}},
        {LINEAR, 14, 14, {{32, 1}, {1, 1}, {1, 1}}},
        {LINEAR, 15, 20, {{32, 1}, {1, 1}, {1, 1}}},
        {LINEAR, 21, 21, {{64, 1}, {1, 1}, {1, 1}}},
        {TILED_2K, 0, 1, {{4, 4}, {1, 1}, {16, 16}}},
        {TILED_2K, 2, 9, {{4, 2}, {1, 1}, {16, 16}}},
        {TILED_2K, 10, 13, {{4, 1}, {1, 1}, {16, 16}}},
        {TILED_2K, 14, 14, {{0, 0}, {0, 0}, {0, 0}}},
        {TILED_2K, 15, 19, {{2, 1}, {1, 1}, {16, 16}}},
        {TILED_2K, 20, 20, {{0, 0}, {0, 0}, {0, 0}}},
        {TILED_2K, 21, 21, {{4, 1}, {1, 1}, {16, 16}}},
        {TILED_4K, 0, 1, {{4, 4}, {4, 4}, {8, 4}}},
        {TILED_4K, 2, 6, {{8, 1}, {2, 8}, {4, 8}}},
        {TILED_4K, 7, 9, {{4, 4}, {4, 2}, {4, 8}}},
        {TILED_4K, 10, 13, {{4, 1}, {2, 8}, {8, 4}}},
        {TILED_4K, 14, 14, {{0, 0}, {0, 0}, {0, 0}}},
        {TILED_4K, 15, 19, {{2, 1}, {4, 8}, {4, 4}}},
        {TILED_4K, 20, 20, {{0, 0}, {0, 0}, {0, 0}}},
        {TILED_4K, 21, 21, {{4, 1}, {2, 8}, {8, 4}}},
    };
    uint32_t covered = 0;
    for (const Row &row : rows) {
        for (uint32_t index = row.firstIndex; index <= row.lastIndex; ++index, ++covered) {
            SCOPED_TRACE(::testing::Message() << "layout " << row.tiling << " index " << index);
            // The table is flat, with 22 records per layout in layout order: TILED_4K index 7 is
            // record 2 x 22 + 7 = 51. Adding a format changes this stride as well as the ranges
            // above.
            const TileGeometryRecord &record = TileGeometryTable[row.tiling * 22 + index];
            for (uint32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(record.levels[i].width, row.levels[i].width) << "level " << i;
                EXPECT_EQ(record.levels[i].height, row.levels[i].height) << "level " << i;
            }
            // A bare index serves as a format code here, since the lookup ignores the size and
            // block fields.
            const TileExtent tile = surfaceTile(row.tiling, index);
            EXPECT_EQ(tile.width, row.levels[0].width * row.levels[1].width * row.levels[2].width);
            EXPECT_EQ(tile.height, row.levels[0].height * row.levels[1].height * row.levels[2].height);
        }
    }
    EXPECT_EQ(covered, 66u);
}

// Index and layout need separate range checks before the flat table is read. LINEAR with index 22
// would otherwise land on record 22, which is TILED_2K's index 0, and TILED_4K with index 22 on
// record 66, one past the end.
TEST(TileGeometry, UnknownLayoutsAndFormatIndicesHaveNoTile) {
    for (uint32_t index = 22; index < 256; ++index) {
        for (uint32_t tiling = 0; tiling < 3; ++tiling) {
            const TileExtent tile = surfaceTile(tiling, 0x2000u | index);
            EXPECT_EQ(tile.width, 0u);
            EXPECT_EQ(tile.height, 0u);
        }
    }
    // 0x80000000 x 22 wraps to 0 in 32 bits, so a check on the computed record number alone would
    // accept this layout and return a LINEAR tile. The layout itself has to be compared.
    for (uint32_t tiling : {3u, 4u, 0x80000000u, 0xFFFFFFFFu}) {
        const TileExtent tile = surfaceTile(tiling, hoxFormat_A8R8G8B8);
        EXPECT_EQ(tile.width, 0u);
        EXPECT_EQ(tile.height, 0u);
    }
}

// The column is bitsPerPixel / 4, valid from 0 to 8. A layout or column outside the table gives 0,
// the same value as a pixel size of 0. For 8, 16 and 32 bits the TILED_4K limits equal the
// sub-tile widths of that layout: 16, 8 and 8 pixels.
TEST(TileGeometry, StepLimits) {
    EXPECT_EQ(stepLimit(LINEAR, 32), 256u);
    EXPECT_EQ(stepLimit(TILED_2K, 8), 256u);
    EXPECT_EQ(stepLimit(TILED_4K, 4), 16u);
    EXPECT_EQ(stepLimit(TILED_4K, 8), 16u);
    EXPECT_EQ(stepLimit(TILED_4K, 16), 8u);
    EXPECT_EQ(stepLimit(TILED_4K, 24), 8u);
    EXPECT_EQ(stepLimit(TILED_4K, 32), 8u);
    // 12 bits selects column 3, which holds 256 even in TILED_4K; a limit here does not mean that
    // the layout can address the pixel size.
    EXPECT_EQ(stepLimit(TILED_4K, 12), 256u);
    EXPECT_EQ(stepLimit(LINEAR, 0), 0u);
    EXPECT_EQ(stepLimit(TILED_4K, 36), 0u);   // beyond the columns
    EXPECT_EQ(stepLimit(TILED_4K, 255), 0u);
    EXPECT_EQ(stepLimit(3, 8), 0u);
}

// The whole StepLimitTable grid, [layout][bitsPerPixel / 4].
TEST(TileGeometry, StepLimitTableIsTheGrid) {
    const uint32_t grid[3][9] = {
        {0, 256, 256, 256, 256, 256, 256, 256, 256},
        {0, 256, 256, 256, 256, 256, 256, 256, 256},
        {0, 16, 16, 256, 8, 256, 8, 256, 8},
    };
    for (uint32_t tiling = 0; tiling < 3; ++tiling) {
        for (uint32_t column = 0; column < 9; ++column) {
            // The table and the function are checked against the same grid, so neither can change
            // alone. column * 4 undoes the function's division.
            EXPECT_EQ(StepLimitTable[tiling][column], grid[tiling][column]) << tiling << "/" << column;
            EXPECT_EQ(stepLimit(tiling, column * 4), grid[tiling][column]) << tiling << "/" << column;
        }
    }
}

// Derived parameters of reference surfaces.
TEST(TileGeometry, DerivesTheAddressingParameters) {
    // Width is pitch x 8 / bitsPerPixel, and tilesPerRow is width / tileWidth rounded down but at
    // least 1. Pitch 4096 at 32 bits gives 1024 pixels and 32 tiles of 32; pitch 64 gives 16
    // pixels, less than one tile, and still counts 1. Pitch covers one row of pixels even for
    // block formats, so a row of 4 x 4 blocks takes four pitches.
    struct Case {
        uint32_t tiling; PixelFormat format; uint32_t pitch, height;
        uint32_t width, tileWidth, tileHeight, log2TileWidth, log2TileHeight, log2Width,
            log2Height, tilesPerRow;
    };
    // In the R5G6B5 case with pitch 192, both roundings show: 96 pixels give log2Width 6 and one
    // 64-pixel tile per row. In the last case 0x20000010 x 8 is 2^32 + 128, which wraps to 128
    // bits, or 4 pixels.
    const Case cases[] = {
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, 1024, 32, 16, 5, 4, 10, 8, 32},
        {TILED_2K, hoxFormat_A8R8G8B8, 64, 256, 16, 32, 16, 5, 4, 4, 8, 1},
        {LINEAR, hoxFormat_B8G8R8, 96, 64, 32, 32, 1, 5, 0, 5, 6, 1},
        {LINEAR, hoxFormat_A8R8G8B8, 1024, 256, 256, 32, 1, 5, 0, 8, 8, 8},
        {LINEAR, hoxFormat_BLOCK64_A, 128, 64, 256, 256, 4, 8, 2, 8, 6, 1},
        {LINEAR, hoxFormat_BLOCK128_A, 256, 64, 256, 64, 4, 6, 2, 8, 6, 4},
        {TILED_2K, hoxFormat_L8, 1024, 256, 1024, 64, 32, 6, 5, 10, 8, 16},
        {TILED_2K, hoxFormat_R5G6B5, 2048, 256, 1024, 64, 16, 6, 4, 10, 8, 16},
        {TILED_2K, hoxFormat_BLOCK64_A, 512, 256, 1024, 64, 64, 6, 6, 10, 8, 16},
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 256, 1024, 32, 32, 5, 5, 10, 8, 32},
        {TILED_4K, hoxFormat_L8, 1024, 256, 1024, 64, 64, 6, 6, 10, 8, 16},
        {TILED_4K, hoxFormat_BLOCK128_A, 1024, 256, 1024, 64, 64, 6, 6, 10, 8, 16},
        {TILED_4K, hoxFormat_BLOCK64_A, 512, 256, 1024, 128, 64, 7, 6, 10, 8, 8},
        {TILED_4K, hoxFormat_A8R8G8B8, 64, 16, 16, 32, 32, 5, 5, 4, 4, 1},
        {TILED_4K, hoxFormat_R5G6B5, 192, 64, 96, 64, 32, 6, 5, 6, 6, 1},
        // Zero height and pitch: floorLog2(0) and at least one tile per row.
        {LINEAR, hoxFormat_L8, 0, 0, 0, 128, 1, 7, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
        // pitch * 8 wraps modulo 2^32 before the division.
        {LINEAR, hoxFormat_A8R8G8B8, 0x20000010u, 1, 4, 32, 1, 5, 0, 2, 0, 1},
    };
    for (const Case &c : cases) {
        // Value initialisation zeroes the fields that are not set below. This test goes through
        // the descriptor overload, while the refusal test passes separate arguments.
        SurfaceDesc desc = {};
        desc.tiling = c.tiling;
        desc.format = c.format;
        desc.pitch = c.pitch;
        desc.height = c.height;
        const SurfaceAddressing s = deriveAddressing(desc);
        SCOPED_TRACE(::testing::Message() << "tiling " << c.tiling << " format 0x" << std::hex
                                          << c.format << std::dec << " pitch " << c.pitch);
        // A failure here ends the whole test, so the remaining cases do not run.
        ASSERT_TRUE(s.addressable);
        EXPECT_EQ(s.fault, kAddressable);
        EXPECT_EQ(s.bitsPerPixel, bitsPerPixel(c.format));
        EXPECT_EQ(s.widthInPixels, c.width);
        EXPECT_EQ(s.tileWidth, c.tileWidth);
        EXPECT_EQ(s.tileHeight, c.tileHeight);
        EXPECT_EQ(s.log2TileWidth, c.log2TileWidth);
        EXPECT_EQ(s.log2TileHeight, c.log2TileHeight);
        EXPECT_EQ(s.log2Width, c.log2Width);
        EXPECT_EQ(s.log2Height, c.log2Height);
        EXPECT_EQ(s.tilesPerRow, c.tilesPerRow);
        // The inputs are carried along unchanged because pixelOffset and pixelPosition receive
        // this structure in place of the surface.
        EXPECT_EQ(s.tiling, c.tiling);
        EXPECT_EQ(s.format, c.format);
        EXPECT_EQ(s.pitch, c.pitch);
        EXPECT_EQ(s.height, c.height);
    }
}

// Surfaces the addressing functions cannot serve are reported, with the
// reason, before any table is read by their index or layout.
TEST(TileGeometry, RefusesSurfacesThatCannotBeAddressed) {
    struct Case { uint32_t tiling; PixelFormat format; AddressingFault fault; };
    // Several cases break more than one rule and so pin the order of the checks. Layout comes
    // before format (3 with 0x20FF), a missing tile before an untileable size (B8G8R8 has 24
    // bits), and an untileable size before fields that disagree with the index (0x180F). A size of
    // 0 also outranks the disagreement, as 0x20007 shows.
    const Case cases[] = {
        {TILED_2K, hoxFormat_B8G8R8, kNoTileInLayout},
        {TILED_4K, hoxFormat_B8G8R8, kNoTileInLayout},
        {TILED_2K, hoxFormat_X8B8G8R8, kNoTileInLayout},
        {TILED_4K, hoxFormat_X8B8G8R8, kNoTileInLayout},
        {TILED_2K, 0x1803u, kPixelSizeNotTileable},   // 24-bit pixel with L8's tile
        {TILED_4K, 0x180Fu, kPixelSizeNotTileable},
        {TILED_4K, 0x0C03u, kPixelSizeNotTileable},   // 12 bits
        {TILED_2K, 0x4003u, kPixelSizeNotTileable},   // 64 bits
        {LINEAR, 0x0003u, kNoPixelSize},
        {TILED_4K, 0x20007u, kNoPixelSize},
        {3, hoxFormat_A8R8G8B8, kUnknownTiling},
        {0xFFFFFFFFu, hoxFormat_L8, kUnknownTiling},
        {3, 0x20FFu, kUnknownTiling},
        {LINEAR, 0x2016u, kUnknownFormat},
        {TILED_2K, 0x20FFu, kUnknownFormat},
        {TILED_4K, 0x0820u, kUnknownFormat},
        // Size or block field not that of the index: tile and mapping would
        // come from different formats.
        {TILED_2K, 0x1010u, kFieldsDisagreeWithIndex},  // A8B8G8R8's index, 16 bits
        {TILED_4K, 0x1013u, kFieldsDisagreeWithIndex},
        {TILED_2K, 0x080Fu, kFieldsDisagreeWithIndex},
        {TILED_4K, 0x2003u, kFieldsDisagreeWithIndex},  // L8's index, 32 bits
        {TILED_2K, 0x10803u, kFieldsDisagreeWithIndex}, // L8 with a block kind
        {TILED_4K, 0x00807u, kFieldsDisagreeWithIndex}, // BLOCK128_A without one
        {TILED_2K, 0x30807u, kFieldsDisagreeWithIndex},
    };
    for (const Case &c : cases) {
        const SurfaceAddressing s = deriveAddressing(c.tiling, c.format, 4096, 256);
        EXPECT_FALSE(s.addressable) << c.tiling << " 0x" << std::hex << c.format;
        EXPECT_EQ(s.fault, c.fault) << c.tiling << " 0x" << std::hex << c.format;
        // A refused surface keeps zero tile parameters, so code that divides by tileWidth has to
        // test addressable first.
        EXPECT_EQ(s.tilesPerRow, 0u);
        EXPECT_EQ(s.tileWidth, 0u);
    }
    // A negative stride (pitch 2^31 and above) addresses only the rows of a
    // LINEAR pixel format, and only within 2^31 bytes of the base.
    const Case negativeStrides[] = {
        {TILED_2K, hoxFormat_A8R8G8B8, kNegativeStrideRefused},
        {TILED_4K, hoxFormat_L8, kNegativeStrideRefused},
        {LINEAR, hoxFormat_BLOCK64_A, kNegativeStrideRefused},
        {LINEAR, hoxFormat_BLOCK128_C, kNegativeStrideRefused},
    };
    for (const Case &c : negativeStrides) {
        // 0u - 4096u is 0xFFFFF000, the 32-bit pattern of a stride of -4096.
        const SurfaceAddressing s = deriveAddressing(c.tiling, c.format, 0u - 4096u, 256);
        EXPECT_FALSE(s.addressable) << c.tiling << " 0x" << std::hex << c.format;
        EXPECT_EQ(s.fault, c.fault) << c.tiling << " 0x" << std::hex << c.format;
        EXPECT_EQ(s.tilesPerRow, 0u);
        EXPECT_EQ(s.tileWidth, 0u);
    }
    for (uint32_t index = 22; index < 256; ++index)
        for (uint32_t tiling = 0; tiling < 3; ++tiling)
            EXPECT_EQ(deriveAddressing(tiling, 0x2000u | index, 4096, 256).fault, kUnknownFormat);
    // The same formats in LINEAR, and odd pixel sizes there, are addressable.
    EXPECT_TRUE(deriveAddressing(LINEAR, hoxFormat_B8G8R8, 96, 4).addressable);
    EXPECT_TRUE(deriveAddressing(LINEAR, hoxFormat_X8B8G8R8, 96, 4).addressable);
    // LINEAR accepts a size that differs from the one belonging to the index. These two codes are
    // refused above in a tiled layout, where the tile comes from the index and the mapping from
    // the size.
    EXPECT_TRUE(deriveAddressing(LINEAR, 0x0C03u, 96, 4).addressable);
    EXPECT_TRUE(deriveAddressing(LINEAR, 0x1010u, 96, 4).addressable);
    // The limit is inclusive: 0x80000 rows of 4096 bytes are exactly 2^31 and pass below, while
    // one more row is refused.
    EXPECT_EQ(deriveAddressing(LINEAR, hoxFormat_A8R8G8B8, 0u - 4096u, 0x80001u).fault, kNegativeStrideRefused);
    const SurfaceAddressing bottomUp = deriveAddressing(LINEAR, hoxFormat_A8R8G8B8, 0u - 4096u, 0x80000u);
    EXPECT_TRUE(bottomUp.addressable);
    // The width uses the stride's magnitude: 4096 x 8 / 32 = 1024. The raw pitch would wrap when
    // multiplied by 8 and give 134216704 pixels.
    EXPECT_EQ(bottomUp.widthInPixels, 1024u);  // from the row's 4096 bytes
}

}  // namespace
