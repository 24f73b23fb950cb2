// The portable unscaled path. Every refusal happens before the first write:
// the pair must have a converter, both surfaces must be addressable, and both
// rectangles must lie inside their surfaces' bytes.
#include "portable/portable_unscaled.h"

#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "portable/converter_table.h"

namespace hox {

namespace {

uint32_t copyUnit(uint32_t unit) { return unit; }

uint32_t readUnit(const uint8_t *p, uint32_t bytes) {
    switch (bytes) {
        case 1: return p[0];
        case 2: return uint32_t{p[0]} | uint32_t{p[1]} << 8;
        case 3: return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        default:
            return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                   uint32_t{p[3]} << 24;
    }
}

void writeUnit(uint8_t *p, uint32_t bytes, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    if (bytes > 1) p[1] = static_cast<uint8_t>(value >> 8);
    if (bytes > 2) p[2] = static_cast<uint8_t>(value >> 16);
    if (bytes > 3) p[3] = static_cast<uint8_t>(value >> 24);
}

bool isWholeBytePixel(uint32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// How one surface's unit addresses are found.
enum class Walk {
    RowMajor,      // LINEAR: row r at base + r * pitch, origin ignored
    TiledByTable,  // tiled, through the TiledOffsetTable entry of its pixel size
    TiledGeneral   // tiled, through pixelOffset
};

struct SurfaceWalk {
    Walk walk;
    uint8_t *base;
    SurfaceAddressing addressing;
    TiledOffsetFunction tiledOffset;
    uint32_t originX;
    uint32_t originY;
    uint32_t bytesPerPixel;

    uint8_t *address(uint32_t x, uint32_t r) const {
        const SurfaceAddressing &a = addressing;
        switch (walk) {
            case Walk::RowMajor:
                return base + (r * a.pitch + x * bytesPerPixel);
            case Walk::TiledByTable:
                return base + tiledOffset(a.format, a.pitch, a.height, x + originX, r + originY,
                                          a.log2TileWidth, a.log2TileHeight, a.log2Width,
                                          a.log2Height, a.tilesPerRow);
            case Walk::TiledGeneral:
            default:
                return base + pixelOffset(a, x + originX, r + originY);
        }
    }
};

uint64_t surfaceBytes(const SurfaceAddressing &a) { return uint64_t{a.pitch} * a.height; }

// A rectangle of width x height pixels at (x, y) lies inside the surface's
// pixels; a LINEAR surface ignores the origin.
bool rectangleInsideSurface(const SurfaceAddressing &a, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height) {
    if (a.tiling == LINEAR) x = y = 0;
    return x <= a.widthInPixels && width <= a.widthInPixels - x && y <= a.height &&
           height <= a.height - y;
}

// Every pixel of a rectangle inside a tiled surface's pixels also lies inside
// its height x pitch bytes when the surface is a whole number of tiles in both
// directions. Otherwise the tiles of its last row or column reach past those
// bytes, and each pixel is checked.
bool tiledRectangleInsideBytes(const SurfaceAddressing &a, uint32_t x, uint32_t y, uint32_t width,
                               uint32_t height) {
    if (a.widthInPixels % a.tileWidth == 0 && a.height % a.tileHeight == 0) return true;
    const uint64_t limit = surfaceBytes(a);
    const uint32_t bytes = a.bitsPerPixel / 8;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            if (uint64_t{pixelOffset(a, x + c, y + r)} + bytes > limit) return false;
        }
    }
    return true;
}

bool fitsSurface(const SurfaceAddressing &a, uint32_t x, uint32_t y, uint32_t width,
                 uint32_t height) {
    if (width == 0 || height == 0) return true;
    if (!rectangleInsideSurface(a, x, y, width, height)) return false;
    return a.tiling == LINEAR || tiledRectangleInsideBytes(a, x, y, width, height);
}

}  // namespace

hoxStatus portableTransferUnscaled(hoxContext *, RoutineKey, const RawTransferRequest *request,
                                   uint32_t targetIndex) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    const uint32_t width = request->srcWidth;
    const uint32_t height = request->srcHeight;

    // Converter: copy for equal codes, else the table's cell.
    if (!isKnownFormat(source.format) || !isKnownFormat(target.format)) return hoxStatus_CannotTransfer;
    const bool sameFormat = source.format == target.format;
    const PixelConverter convert =
        sameFormat ? &copyUnit : converterCell(formatIndex(source.format), formatIndex(target.format));
    if (convert == nullptr) return hoxStatus_CannotTransfer;

    // Only whole-byte pixels, never blocks, in layouts that can address them.
    if (blockKind(source.format) != 0 || blockKind(target.format) != 0) return hoxStatus_CannotTransfer;
    if (!isWholeBytePixel(bitsPerPixel(source.format)) || !isWholeBytePixel(bitsPerPixel(target.format)))
        return hoxStatus_CannotTransfer;
    const SurfaceAddressing sourceAddressing = deriveAddressing(source);
    const SurfaceAddressing targetAddressing = deriveAddressing(target);
    if (!sourceAddressing.addressable || !targetAddressing.addressable) return hoxStatus_CannotTransfer;

    const uint32_t targetX = static_cast<uint32_t>(rect.x);
    const uint32_t targetY = static_cast<uint32_t>(rect.y);
    if (!fitsSurface(sourceAddressing, request->srcX, request->srcY, width, height) ||
        !fitsSurface(targetAddressing, targetX, targetY, width, height))
        return hoxStatus_CannotTransfer;
    // An empty rectangle moves nothing; walking its rows would only spend time
    // (up to 2^32 of them).
    if (width == 0 || height == 0) return hoxStatus_Ok;

    const bool sourceTiled = source.tiling != LINEAR;
    const bool targetTiled = target.tiling != LINEAR;
    SurfaceWalk src = {sourceTiled ? Walk::TiledGeneral : Walk::RowMajor,
                       source.base,
                       sourceAddressing,
                       nullptr,
                       request->srcX,
                       request->srcY,
                       sourceAddressing.bitsPerPixel / 8};
    const TiledOffsetFunction targetOffset = tiledOffsetFunction(target.tiling, targetAddressing.bitsPerPixel);
    const Walk targetWalk = !targetTiled                           ? Walk::RowMajor
                            : sourceTiled || targetOffset == nullptr ? Walk::TiledGeneral
                                                                     : Walk::TiledByTable;
    SurfaceWalk dst = {targetWalk,
                       target.base,
                       targetAddressing,
                       targetOffset,
                       targetX,
                       targetY,
                       targetAddressing.bitsPerPixel / 8};

    // Same-format 8- and 16-bit pixels move four bytes at a time. A tiled
    // surface keeps such a group in consecutive bytes only from an x that is a
    // multiple of the group, so a tiled origin off that grid moves single pixels.
    uint32_t unitPixels = 1;
    if (sameFormat && src.bytesPerPixel <= 2) unitPixels = 4 / src.bytesPerPixel;
    if ((sourceTiled && src.originX % unitPixels != 0) || (targetTiled && dst.originX % unitPixels != 0))
        unitPixels = 1;
    const uint32_t sourceUnitBytes = unitPixels * src.bytesPerPixel;
    const uint32_t targetUnitBytes = unitPixels * dst.bytesPerPixel;
    // Whole units end at the last multiple of the unit; the row's last pixels
    // go one at a time so nothing past the rectangle is touched.
    const uint32_t wholeUnitsEnd = width - width % unitPixels;

    for (uint32_t r = 0; r < height; ++r) {
        uint32_t x = 0;
        for (; x < wholeUnitsEnd; x += unitPixels) {
            const uint32_t value = convert(readUnit(src.address(x, r), sourceUnitBytes));
            writeUnit(dst.address(x, r), targetUnitBytes, value);
        }
        for (; x < width; ++x) {
            const uint32_t value = convert(readUnit(src.address(x, r), src.bytesPerPixel));
            writeUnit(dst.address(x, r), dst.bytesPerPixel, value);
        }
    }
    return hoxStatus_Ok;
}

}  // namespace hox
