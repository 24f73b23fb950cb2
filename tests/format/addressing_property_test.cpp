// On surfaces a whole number of tiles wide, pixelOffset is a bijection from
// the surface's pixels (block origins for block formats) onto distinct,
// in-bounds, aligned byte offsets, and pixelPosition inverts it. Every pixel
// of a block maps to its block, and the TiledOffsetTable, the twelve-argument
// pixelOffset, the tile-origin offset and the step along a row all agree with
// the record's pixelOffset throughout.
#include <gtest/gtest.h>

#include <vector>

#include "format/inverse_addressing.h"
#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"

namespace {

using namespace hox;

struct Fraction {
    uint32_t numerator, denominator;
};

// Surface sizes in tiles: narrower and shorter than a tile, whole tiles,
// odd tiles per row, and big enough for the TILED_4K bank flip.
struct TiledShape {
    Fraction width, height;
};
const TiledShape kTiledShapes[] = {
    {{1, 4}, {1, 4}}, {{1, 2}, {1, 1}}, {{1, 1}, {1, 2}}, {{1, 1}, {1, 1}}, {{2, 1}, {2, 1}},
    {{3, 1}, {2, 1}}, {{4, 1}, {3, 1}}, {{2, 1}, {3, 1}}, {{1, 2}, {3, 1}},
};
// LINEAR: widths in tiles, heights in rows (multiples of a block's 4).
const Fraction kLinearWidths[] = {{1, 4}, {1, 1}, {3, 1}};
const uint32_t kLinearHeights[] = {4, 12, 20};

struct Unit {
    uint32_t pixels;  // pixels per side of one unit: 4 for blocks
    uint32_t bytes;
};

Unit unitOf(PixelFormat format) {
    switch (blockKind(format)) {
        case kBlocksOf8Bytes: return {4, 8};
        case kBlocksOf16Bytes: return {4, 16};
        default: return {1, bitsPerPixel(format) / 8};
    }
}

struct Coverage {
    uint32_t surfaces = 0;
    uint32_t bankFlipSurfaces = 0;
    uint32_t tableComparisons = 0;
    uint32_t rowSteps = 0;  // offsets found by offsetAlongRow without the mapping
};

::testing::AssertionResult checkSurface(uint32_t tiling, PixelFormat format, uint32_t width,
                                        uint32_t height, Coverage &coverage) {
    const uint32_t pitch = width * bitsPerPixel(format) / 8;
    const SurfaceAddressing s = deriveAddressing(tiling, format, pitch, height);
    if (!s.addressable || s.widthInPixels != width)
        return ::testing::AssertionFailure() << "not addressable or width " << s.widthInPixels;

    // The bytes the surface covers: TILED_2K tiles keep their size on
    // surfaces smaller than a tile, every other layout is packed.
    const bool wholeTiles = width % s.tileWidth == 0 && height % s.tileHeight == 0;
    const uint32_t span = tiling == TILED_2K && !wholeTiles
                              ? s.tilesPerRow * ((height + s.tileHeight - 1) / s.tileHeight) * 2048
                              : pitch * height;
    const Unit unit = unitOf(format);
    std::vector<uint8_t> taken(span / unit.bytes, 0);
    const TiledOffsetFunction entry = tiledOffsetFunction(tiling, s.bitsPerPixel);
    uint32_t units = 0;

    ++coverage.surfaces;
    if (tiling == TILED_4K && s.log2Width > s.log2TileWidth && s.log2Height > s.log2TileHeight &&
        s.tilesPerRow % 2 == 0)
        ++coverage.bankFlipSurfaces;

    for (uint32_t y = 0; y < height; y += unit.pixels) {
        for (uint32_t x = 0; x < width; x += unit.pixels) {
            const uint32_t offset = pixelOffset(s, x, y);
            auto at = [&]() {
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") at offset " << offset << ": ";
            };
            if (offset % unit.bytes != 0) return at() << "misaligned";
            if (offset >= span || span - offset < unit.bytes) return at() << "beyond " << span;
            if (taken[offset / unit.bytes]++ != 0) return at() << "taken twice";
            ++units;

            uint32_t px = 0xFFFFFFFFu, py = 0xFFFFFFFFu;
            if (!pixelPosition(s, offset, &px, &py) || px != x || py != y)
                return at() << "inverse gives (" << px << ", " << py << ")";
            if (!pixelPosition(tiling, format, pitch, height, offset, &px, &py, s.bitsPerPixel) ||
                px != x || py != y)
                return at() << "surface-field inverse gives (" << px << ", " << py << ")";

            const uint32_t viaArguments =
                pixelOffset(tiling, format, pitch, height, x, y, s.log2TileWidth, s.log2TileHeight,
                            s.log2Width, s.log2Height, s.tilesPerRow, s.bitsPerPixel);
            if (viaArguments != offset) return at() << "twelve-argument form gives " << viaArguments;
            if (x % s.tileWidth == 0 && y % s.tileHeight == 0 && tileOriginOffset(s, x, y) != offset)
                return at() << "tile origin gives " << tileOriginOffset(s, x, y);
            // Stepped to this unit from the row's start, the start of its tile,
            // the start of its run, one run back and the previous unit.
            const uint32_t run = s.runPixels == 0 ? unit.pixels : s.runPixels;
            const uint32_t starts[] = {0, x - x % s.tileWidth, x - x % run, x >= run ? x - run : 0,
                                       x >= unit.pixels ? x - unit.pixels : 0};
            for (uint32_t from : starts) {
                const uint32_t stepped = offsetAlongRow(s, pixelOffset(s, from, y), from, x, y);
                if (stepped != offset) return at() << "stepped from x " << from << " gives " << stepped;
                if (s.mapping == AddressMapping::TiledPixels && (from >> s.tileXShift) == (x >> s.tileXShift))
                    ++coverage.rowSteps;
            }

            if (entry != nullptr) {
                const uint32_t viaTable = entry(format, pitch, height, x, y, s.log2TileWidth,
                                                s.log2TileHeight, s.log2Width, s.log2Height,
                                                s.tilesPerRow);
                if (viaTable != offset) return at() << "table entry gives " << viaTable;
                ++coverage.tableComparisons;
            }
            for (uint32_t dy = 0; dy < unit.pixels; ++dy)
                for (uint32_t dx = 0; dx < unit.pixels; ++dx)
                    if (pixelOffset(s, x + dx, y + dy) != offset)
                        return at() << "pixel (" << x + dx << ", " << y + dy << ") leaves its block";
        }
    }
    // Packed layouts: as many units as the span holds, so every offset is hit.
    if (!(tiling == TILED_2K && !wholeTiles) && units * unit.bytes != span)
        return ::testing::AssertionFailure() << units << " units do not fill " << span << " bytes";
    return ::testing::AssertionSuccess();
}

bool servedByProperty(const FormatInfo &format, uint32_t tiling) {
    const uint32_t bits = format.bitsPerPixel;
    return (format.layouts >> tiling & 1u) != 0 && (bits == 4 || bits == 8 || bits == 16 || bits == 32);
}

TEST(AddressingProperty, OffsetsAreABijectionThatPixelPositionInverts) {
    for (uint32_t tiling = 0; tiling < kTilingCount; ++tiling) {
        for (const FormatInfo &format : kFormatCatalogue) {
            if (!servedByProperty(format, tiling)) continue;
            const TileExtent tile = surfaceTile(tiling, format.code);
            Coverage coverage;
            if (tiling == LINEAR) {
                for (const Fraction &w : kLinearWidths)
                    for (uint32_t height : kLinearHeights)
                        EXPECT_TRUE(checkSurface(tiling, format.code,
                                                 tile.width * w.numerator / w.denominator, height,
                                                 coverage))
                            << format.name << " LINEAR width " << tile.width * w.numerator / w.denominator
                            << " height " << height;
            } else {
                for (const TiledShape &shape : kTiledShapes) {
                    const uint32_t width = tile.width * shape.width.numerator / shape.width.denominator;
                    const uint32_t height =
                        tile.height * shape.height.numerator / shape.height.denominator;
                    EXPECT_TRUE(checkSurface(tiling, format.code, width, height, coverage))
                        << format.name << " layout " << tiling << " " << width << " x " << height;
                }
            }
            EXPECT_GT(coverage.surfaces, 0u);
            if (tiling != LINEAR && blockKind(format.code) == kPixelsOneByOne) {
                EXPECT_GT(coverage.rowSteps, 0u) << format.name;
            }
            if (tiling == TILED_4K) {
                EXPECT_GT(coverage.bankFlipSurfaces, 0u) << format.name;
            }
            if (tiling != LINEAR && format.bitsPerPixel != 4) {
                EXPECT_GT(coverage.tableComparisons, 0u) << format.name;
            }
        }
    }
}

}  // namespace
