// The tool's own table of the library's pixel formats and memory layouts:
// names, codes, bits per pixel, tile sizes and what each transfer path serves.
// hox-convert sees only hox.h, so it keeps these facts as constant data.
#pragma once

#include <cstdint>
#include <string>

#include "hox.h"

namespace hoxconvert {

constexpr uint32_t formatCount = 22;
constexpr uint32_t layoutCount = 3;

// How far a transfer path converts a format, in one direction.
enum Service : uint8_t {
    serviceNone,       // the path refuses the format
    serviceConverts,   // real per-pixel conversion
    serviceZeros,      // the path accepts the format but writes 0 into it
    serviceBlocksOnly  // blocks move only to a block format of the same kind
};

struct TileSize {
    uint32_t width;   // pixels; 0 when the layout does not hold the format
    uint32_t height;  // rows
};

struct FormatInfo {
    const char *name;
    uint32_t code;
    uint32_t bitsPerPixel;
    Service generatedFrom;
    Service generatedInto;
    Service portableFrom;
    Service portableInto;
    bool generatedSameFormatCopy;
    TileSize tiles[layoutCount];  // indexed by hoxTiling_ value
};

struct LayoutInfo {
    const char *name;
    uint32_t tiling;
    uint32_t tileBytes;  // 0 for LINEAR, whose tiles are only units of work
    const char *description;
};

extern const FormatInfo formatTable[formatCount];
extern const LayoutInfo layoutTable[layoutCount];

inline uint32_t formatIndexOf(uint32_t code) { return code & 0xFFu; }
inline uint32_t blockKindOf(uint32_t code) { return (code >> 16) & 0xFFu; }
inline bool isBlockFormat(const FormatInfo &format) { return blockKindOf(format.code) != 0; }
inline uint32_t bytesPerPixel(const FormatInfo &format) { return format.bitsPerPixel / 8; }
inline bool layoutHoldsFormat(const FormatInfo &format, uint32_t tiling) {
    return format.tiles[tiling].width != 0;
}

// Case-insensitive lookups; null when the name is unknown.
const FormatInfo *findFormat(const std::string &name);
const LayoutInfo *findLayout(const std::string &name);
const FormatInfo &formatByCode(uint32_t code);

// Whether the tool can write the format from pixels (--to) and show it as
// pixels (--from); when not, reason says why in a phrase.
bool canWriteFromPixels(const FormatInfo &format, const char **reason);
bool canShowAsPixels(const FormatInfo &format, const char **reason);

// Checks a surface geometry against the layout's tiles. width is the width of
// the image inside the surface, pitch the surface's bytes per row. Returns an
// empty string when the geometry fits, else a one-line reason.
std::string checkGeometry(const FormatInfo &format, const LayoutInfo &layout,
                          uint32_t width, uint32_t height, uint32_t pitch);

// The smallest pitch that holds width pixels in whole tiles of the layout.
uint32_t smallestPitch(const FormatInfo &format, const LayoutInfo &layout, uint32_t width);

// The pitch hox-convert uses when none is given: smallestPitch.
uint32_t defaultPitch(const FormatInfo &format, const LayoutInfo &layout, uint32_t width);

// The height rounded up to whole tiles of a tiled layout (unchanged in LINEAR).
uint32_t paddedHeight(const FormatInfo &format, const LayoutInfo &layout, uint32_t height);

// The tiled layouts address pixels with x and y below 2048 only (above, the
// tile columns and rows wrap), and the library refuses tiled rectangles that
// reach further. Empty when a rectangle of width x height at the origin
// fits, else the reason: for a surface the tool writes, or an image it reads.
constexpr uint32_t tiledReach = 2048;
enum TiledReachCheck { checkTargetSurface, checkSourceImage };
std::string checkTiledReach(const LayoutInfo &layout, uint32_t width, uint32_t height,
                            TiledReachCheck check);

// Text of --list.
std::string formatListText();

}  // namespace hoxconvert
