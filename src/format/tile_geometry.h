// Tile sizes of every layout and format, and the addressing parameters that
// every caller derives from a surface in one way (deriveAddressing).
#pragma once

#include <cstdint>

#include "format/pixel_format.h"
#include "format/tiling_mode.h"
#include "hox.h"

namespace hox {

// ---- Tile geometry table ---------------------------------------------------

// One factor of a tile: width and height multiply into the tile's size; a
// level whose width and height are both 0 ends the product. levelFlag is
// carried as data and never read.
struct TileLevel {
    uint32_t width;
    uint32_t height;
    uint32_t levelFlag;
};

// One record per layout and format: eleven 32-bit words.
struct TileGeometryRecord {
    uint32_t bitsPerPixel;  // as in the format code; not read
    uint32_t layoutFlag;    // 1 for TILED_4K records; not read
    TileLevel levels[3];
};

constexpr uint32_t kTileLevelCount = 3;
constexpr uint32_t kTileGeometryRecordCount = kTilingCount * kFormatCount;

static_assert(sizeof(TileLevel) == 3 * sizeof(uint32_t), "a level is three words");
static_assert(sizeof(TileGeometryRecord) == 11 * sizeof(uint32_t), "a record is eleven words");

namespace tile_records {
// LINEAR: a run of one pixel row, or a strip of 4 pixel rows for blocks.
constexpr TileGeometryRecord kLinearBlock64 = {4, 0, {{4, 4, 1}, {64, 1, 1}, {1, 1, 1}}};
constexpr TileGeometryRecord kLinear8 = {8, 0, {{128, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
constexpr TileGeometryRecord kLinearBlock128AB = {8, 0, {{4, 4, 1}, {16, 1, 1}, {1, 1, 1}}};
constexpr TileGeometryRecord kLinearBlock128C = {8, 0, {{4, 4, 1}, {32, 1, 1}, {1, 1, 1}}};
constexpr TileGeometryRecord kLinear16 = {16, 0, {{64, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
constexpr TileGeometryRecord kLinear24 = {24, 0, {{32, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
constexpr TileGeometryRecord kLinear32 = {32, 0, {{32, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
// TILED_2K: 2048-byte tiles.
constexpr TileGeometryRecord kTiled2KBlock64 = {4, 0, {{4, 4, 1}, {1, 1, 0}, {16, 16, 0}}};
constexpr TileGeometryRecord kTiled2K8 = {8, 0, {{4, 2, 1}, {1, 1, 0}, {16, 16, 0}}};
constexpr TileGeometryRecord kTiled2K16 = {16, 0, {{4, 1, 1}, {1, 1, 0}, {16, 16, 1}}};
constexpr TileGeometryRecord kTiled2KNone24 = {24, 0, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
constexpr TileGeometryRecord kTiled2K32 = {32, 0, {{2, 1, 1}, {1, 1, 1}, {16, 16, 1}}};
constexpr TileGeometryRecord kTiled2KNone32 = {32, 0, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
// TILED_4K: 4096-byte tiles.
constexpr TileGeometryRecord kTiled4KBlock64 = {4, 1, {{4, 4, 1}, {4, 4, 1}, {8, 4, 1}}};
constexpr TileGeometryRecord kTiled4K8 = {8, 1, {{8, 1, 1}, {2, 8, 1}, {4, 8, 1}}};
constexpr TileGeometryRecord kTiled4KBlock128 = {8, 1, {{4, 4, 1}, {4, 2, 1}, {4, 8, 1}}};
constexpr TileGeometryRecord kTiled4K16 = {16, 1, {{4, 1, 1}, {2, 8, 1}, {8, 4, 1}}};
constexpr TileGeometryRecord kTiled4KNone24 = {24, 1, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
constexpr TileGeometryRecord kTiled4K32 = {32, 1, {{2, 1, 1}, {4, 8, 1}, {4, 4, 1}}};
constexpr TileGeometryRecord kTiled4KNone32 = {32, 1, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
}  // namespace tile_records

// Record number = TilingMode * 22 + format index. Read it only through
// tileSize, which tests the layout and format first.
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
    tile_records::kTiled2KNone24,
    tile_records::kTiled2K32, tile_records::kTiled2K32, tile_records::kTiled2K32,
    tile_records::kTiled2K32, tile_records::kTiled2K32,
    tile_records::kTiled2KNone32,
    tile_records::kTiled2K16,
    // TILED_4K, indices 0-21
    tile_records::kTiled4KBlock64, tile_records::kTiled4KBlock64,
    tile_records::kTiled4K8, tile_records::kTiled4K8, tile_records::kTiled4K8,
    tile_records::kTiled4K8, tile_records::kTiled4K8,
    tile_records::kTiled4KBlock128, tile_records::kTiled4KBlock128,
    tile_records::kTiled4KBlock128,
    tile_records::kTiled4K16, tile_records::kTiled4K16, tile_records::kTiled4K16,
    tile_records::kTiled4K16,
    tile_records::kTiled4KNone24,
    tile_records::kTiled4K32, tile_records::kTiled4K32, tile_records::kTiled4K32,
    tile_records::kTiled4K32, tile_records::kTiled4K32,
    tile_records::kTiled4KNone32,
    tile_records::kTiled4K16,
};

static_assert(sizeof(TileGeometryTable) / sizeof(TileGeometryTable[0]) == 66,
              "66 records: three layouts of 22 formats");
static_assert(sizeof(TileGeometryTable) == 66 * 11 * sizeof(uint32_t),
              "eleven words per record");

// ---- floorLog2 and tileSize ------------------------------------------------

// The largest k with 2^k <= v; 0xFFFFFFFF for v = 0.
constexpr uint32_t floorLog2(uint32_t v) {
    uint32_t k = 0xFFFFFFFFu;
    while (v > 15) {
        k += 4;
        v >>= 4;
    }
    while (v != 0) {
        k += 1;
        v >>= 1;
    }
    return k;
}

struct TileExtent {
    uint32_t width;   // pixels
    uint32_t height;  // pixel rows
};

// The tile of a format in a layout: the product of level 0 and levels 1 up
// to `levels` of its record (every caller passes 2). levels -1 gives 1 x 1;
// levels beyond the record's three are not read. An unknown layout or format
// index gives 0 x 0, as does a layout without a tile for the format.
constexpr TileExtent tileSize(uint32_t tiling, PixelFormat format, int32_t levels) {
    if (levels == -1) return {1, 1};
    if (!isKnownTiling(tiling) || !isKnownFormat(format)) return {0, 0};
    const TileGeometryRecord &record = TileGeometryTable[tiling * kFormatCount + formatIndex(format)];
    TileExtent tile = {record.levels[0].width, record.levels[0].height};
    for (int32_t i = 1; i <= levels && i < static_cast<int32_t>(kTileLevelCount); ++i) {
        const TileLevel &level = record.levels[i];
        if (level.width == 0 && level.height == 0) break;
        tile.width *= level.width;
        tile.height *= level.height;
    }
    return tile;
}

// The tile every caller uses.
constexpr TileExtent surfaceTile(uint32_t tiling, PixelFormat format) {
    return tileSize(tiling, format, 2);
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

// ---- Addressing parameters of a surface -------------------------------------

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

// Everything the addressing functions need about one surface. When
// `addressable` is false the derived fields are 0 and the surface must not
// reach pixelOffset or pixelPosition: callers refuse it.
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
};

// The one way to derive a surface's addressing parameters.
SurfaceAddressing deriveAddressing(uint32_t tiling, PixelFormat format, uint32_t pitch,
                                   uint32_t height);
SurfaceAddressing deriveAddressing(const SurfaceDesc &surface);

}  // namespace hox
