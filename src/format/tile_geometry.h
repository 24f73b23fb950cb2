// Tile sizes of every layout and format, and the pixels per step the
// generated path may take in each layout.
#pragma once

#include <cstdint>

#include "format/pixel_format.h"
#include "format/tiling_mode.h"
#include "hox.h"

namespace hox {

// ---- Tile geometry table ---------------------------------------------------

// One factor of a tile: width and height multiply into the tile's size; a
// level whose width and height are both 0 ends the product.
struct TileLevel {
    uint32_t width;
    uint32_t height;
};

constexpr uint32_t kTileLevelCount = 3;
constexpr uint32_t kTileGeometryRecordCount = kTilingCount * kFormatCount;

// One record per layout and format: the tile as a product of three levels
// (smallest unit, then micro-tile or sub-tile, then the tile's grid of them).
struct TileGeometryRecord {
    TileLevel levels[kTileLevelCount];
};

namespace tile_records {
// A layout that holds no tile of the format (B8G8R8 and X8B8G8R8 tiled).
constexpr TileGeometryRecord kNoTile = {{{0, 0}, {0, 0}, {0, 0}}};
// LINEAR: a run of one pixel row, or a strip of 4 pixel rows for blocks.
constexpr TileGeometryRecord kLinearBlock64 = {{{4, 4}, {64, 1}, {1, 1}}};
constexpr TileGeometryRecord kLinear8 = {{{128, 1}, {1, 1}, {1, 1}}};
constexpr TileGeometryRecord kLinearBlock128AB = {{{4, 4}, {16, 1}, {1, 1}}};
constexpr TileGeometryRecord kLinearBlock128C = {{{4, 4}, {32, 1}, {1, 1}}};
constexpr TileGeometryRecord kLinear16 = {{{64, 1}, {1, 1}, {1, 1}}};
constexpr TileGeometryRecord kLinear24 = {{{32, 1}, {1, 1}, {1, 1}}};
constexpr TileGeometryRecord kLinear32 = {{{32, 1}, {1, 1}, {1, 1}}};
// TILED_2K: 2048-byte tiles.
constexpr TileGeometryRecord kTiled2KBlock64 = {{{4, 4}, {1, 1}, {16, 16}}};
constexpr TileGeometryRecord kTiled2K8 = {{{4, 2}, {1, 1}, {16, 16}}};
constexpr TileGeometryRecord kTiled2K16 = {{{4, 1}, {1, 1}, {16, 16}}};
constexpr TileGeometryRecord kTiled2K32 = {{{2, 1}, {1, 1}, {16, 16}}};
// TILED_4K: 4096-byte tiles.
constexpr TileGeometryRecord kTiled4KBlock64 = {{{4, 4}, {4, 4}, {8, 4}}};
constexpr TileGeometryRecord kTiled4K8 = {{{8, 1}, {2, 8}, {4, 8}}};
constexpr TileGeometryRecord kTiled4KBlock128 = {{{4, 4}, {4, 2}, {4, 8}}};
constexpr TileGeometryRecord kTiled4K16 = {{{4, 1}, {2, 8}, {8, 4}}};
constexpr TileGeometryRecord kTiled4K32 = {{{2, 1}, {4, 8}, {4, 4}}};
}  // namespace tile_records

// Record number = TilingMode * 22 + format index. Read it only through
// surfaceTile, which tests the layout and format first.
inline constexpr TileGeometryRecord TileGeometryTable[kTileGeometryRecordCount] = {
    // LINEAR, indices 0-21
    tile_records::kLinearBlock64, tile_records::kLinearBlock64,
    tile_records::kLinear8, tile_records::kLinear8, tile_records::kLinear8,
    tile_records::kLinear8, tile_records::kLinear8,
    tile_records::kLinearBlock128AB, tile_records::kLinearBlock128AB,
    tile_records::kLinearBlock128C,
    tile_records::kLinear16, tile_records::kLinear16, tile_records::kLinear16,
    tile_records::kLinear16,
    tile_records::kLinear24,
    tile_records::kLinear32, tile_records::kLinear32, tile_records::kLinear32,
    tile_records::kLinear32, tile_records::kLinear32, tile_records::kLinear32,
    tile_records::kLinear16,
    // TILED_2K, indices 0-21
    tile_records::kTiled2KBlock64, tile_records::kTiled2KBlock64,
    tile_records::kTiled2K8, tile_records::kTiled2K8, tile_records::kTiled2K8,
    tile_records::kTiled2K8, tile_records::kTiled2K8, tile_records::kTiled2K8,
    tile_records::kTiled2K8, tile_records::kTiled2K8,
    tile_records::kTiled2K16, tile_records::kTiled2K16, tile_records::kTiled2K16,
    tile_records::kTiled2K16,
    tile_records::kNoTile,
    tile_records::kTiled2K32, tile_records::kTiled2K32, tile_records::kTiled2K32,
    tile_records::kTiled2K32, tile_records::kTiled2K32,
    tile_records::kNoTile,
    tile_records::kTiled2K16,
    // TILED_4K, indices 0-21
    tile_records::kTiled4KBlock64, tile_records::kTiled4KBlock64,
    tile_records::kTiled4K8, tile_records::kTiled4K8, tile_records::kTiled4K8,
    tile_records::kTiled4K8, tile_records::kTiled4K8,
    tile_records::kTiled4KBlock128, tile_records::kTiled4KBlock128,
    tile_records::kTiled4KBlock128,
    tile_records::kTiled4K16, tile_records::kTiled4K16, tile_records::kTiled4K16,
    tile_records::kTiled4K16,
    tile_records::kNoTile,
    tile_records::kTiled4K32, tile_records::kTiled4K32, tile_records::kTiled4K32,
    tile_records::kTiled4K32, tile_records::kTiled4K32,
    tile_records::kNoTile,
    tile_records::kTiled4K16,
};

static_assert(sizeof(TileGeometryTable) / sizeof(TileGeometryTable[0]) == 66,
              "66 records: three layouts of 22 formats");

// ---- floorLog2 and surfaceTile ---------------------------------------------

// The largest k with 2^k <= v; 0xFFFFFFFF for v = 0. One instruction at run
// time: every surface derivation takes four of these.
constexpr uint32_t floorLog2(uint32_t v) {
    return v == 0 ? 0xFFFFFFFFu : 31u - static_cast<uint32_t>(__builtin_clz(v));
}

struct TileExtent {
    uint32_t width;   // pixels
    uint32_t height;  // pixel rows
};

// The product of a record's levels, up to a level of 0 x 0.
constexpr TileExtent tileOfRecord(const TileGeometryRecord &record) {
    TileExtent tile = {record.levels[0].width, record.levels[0].height};
    for (uint32_t i = 1; i < kTileLevelCount; ++i) {
        const TileLevel &level = record.levels[i];
        if (level.width == 0 && level.height == 0) break;
        tile.width *= level.width;
        tile.height *= level.height;
    }
    return tile;
}

// Every record's tile, worked out at compile time: surfaceTile is asked on
// every request, several times.
struct TileExtentTable {
    TileExtent tiles[kTileGeometryRecordCount];
};

constexpr TileExtentTable makeTileExtentTable() {
    TileExtentTable table{};
    for (uint32_t r = 0; r < kTileGeometryRecordCount; ++r) table.tiles[r] = tileOfRecord(TileGeometryTable[r]);
    return table;
}

inline constexpr TileExtentTable kTileExtents = makeTileExtentTable();

// The tile of a format in a layout: the product of its record's levels, up
// to a level of 0 x 0. An unknown layout or format index gives 0 x 0, as
// does a layout without a tile for the format.
constexpr TileExtent surfaceTile(uint32_t tiling, PixelFormat format) {
    if (!isKnownTiling(tiling) || !isKnownFormat(format)) return {0, 0};
    return kTileExtents.tiles[tiling * kFormatCount + formatIndex(format)];
}

static_assert(floorLog2(0) == 0xFFFFFFFFu && floorLog2(1) == 0 && floorLog2(16) == 4 &&
                  floorLog2(0xFFFFFFFFu) == 31,
              "floorLog2");
static_assert(surfaceTile(LINEAR, hoxFormat_BLOCK64_A).width == 256 &&
                  surfaceTile(TILED_2K, hoxFormat_L8).height == 32 &&
                  surfaceTile(TILED_4K, hoxFormat_A8R8G8B8).width == 32 &&
                  surfaceTile(TILED_2K, hoxFormat_B8G8R8).width == 0,
              "tile sizes");

// ---- StepLimitTable --------------------------------------------------------

// Pixels per step the planner allows, indexed [TilingMode][bitsPerPixel / 4].
// The TILED_4K entries are the longest horizontal run of a sub-tile that lies
// in consecutive bytes; 256 means no limit.
constexpr uint32_t kStepLimitColumns = 9;
inline constexpr uint32_t StepLimitTable[kTilingCount][kStepLimitColumns] = {
    {0, 256, 256, 256, 256, 256, 256, 256, 256},  // LINEAR
    {0, 256, 256, 256, 256, 256, 256, 256, 256},  // TILED_2K
    {0, 16, 16, 256, 8, 256, 8, 256, 8},          // TILED_4K
};
static_assert(sizeof(StepLimitTable) == 3 * 9 * sizeof(uint32_t), "3 x 9 words");

// The StepLimitTable entry, or 0 for a layout or pixel size outside it.
constexpr uint32_t stepLimit(uint32_t tiling, uint32_t bitsPerPixel) {
    return isKnownTiling(tiling) && bitsPerPixel / 4 < kStepLimitColumns
               ? StepLimitTable[tiling][bitsPerPixel / 4]
               : 0;
}

}  // namespace hox
