/*
 * Describes each pixel format and memory layout in constant tables and decides from them whether a
 * surface's size, pitch and layout fit together. Compile-time checks guard the row order, because
 * the rest of the code uses a format index or tiling value directly as a subscript. Names are
 * looked up to pointers into the tables. A missing pitch or height comes from defaultPitch or
 * paddedHeight, the result goes to checkGeometry, and checkTiledReach then applies the limit on
 * tiled addressing. The two check functions return an empty string for success and otherwise a
 * sentence to show the user.
 */
#include "format_catalogue.h"

#include <cctype>
#include <cstdio>

namespace hoxconvert {

namespace {

// One-letter aliases keep each row of formatTable on a single line.
constexpr Service N = serviceNone;
constexpr Service C = serviceConverts;
constexpr Service Z = serviceZeros;
constexpr Service B = serviceBlocksOnly;

// A 0 x 0 tile marks a layout that cannot hold the format, as for B8G8R8 in both tiled layouts.
// Code that divides by a tile's size must rule this entry out first.
constexpr TileSize none{0, 0};

}  // namespace

// Columns: name, code, bits per pixel; generated from, into; portable from,
// into; generated same-format copy; tile in LINEAR, TILED_2K, TILED_4K.
constexpr FormatInfo formatTable[formatCount] = {
    {"BLOCK64_A", hoxFormat_BLOCK64_A, 4, N, N, B, B, true, {{256, 4}, {64, 64}, {128, 64}}},
    {"BLOCK64_B", hoxFormat_BLOCK64_B, 4, N, N, B, B, true, {{256, 4}, {64, 64}, {128, 64}}},
    {"RAW8", hoxFormat_RAW8, 8, N, N, Z, Z, true, {{128, 1}, {64, 32}, {64, 64}}},
    {"L8", hoxFormat_L8, 8, C, C, C, C, true, {{128, 1}, {64, 32}, {64, 64}}},
    {"L4A4", hoxFormat_L4A4, 8, C, C, C, C, true, {{128, 1}, {64, 32}, {64, 64}}},
    {"L8_B", hoxFormat_L8_B, 8, C, C, C, C, true, {{128, 1}, {64, 32}, {64, 64}}},
    {"A8", hoxFormat_A8, 8, C, C, C, C, true, {{128, 1}, {64, 32}, {64, 64}}},
    {"BLOCK128_A", hoxFormat_BLOCK128_A, 8, N, N, B, B, true, {{64, 4}, {64, 32}, {64, 64}}},
    {"BLOCK128_B", hoxFormat_BLOCK128_B, 8, N, N, B, B, true, {{64, 4}, {64, 32}, {64, 64}}},
    {"BLOCK128_C", hoxFormat_BLOCK128_C, 8, N, N, B, B, true, {{128, 4}, {64, 32}, {64, 64}}},
    {"R5G6B5", hoxFormat_R5G6B5, 16, C, C, C, C, true, {{64, 1}, {64, 16}, {64, 32}}},
    {"A1R5G5B5", hoxFormat_A1R5G5B5, 16, C, C, C, C, true, {{64, 1}, {64, 16}, {64, 32}}},
    {"A4R4G4B4", hoxFormat_A4R4G4B4, 16, C, C, C, C, true, {{64, 1}, {64, 16}, {64, 32}}},
    {"RAW16", hoxFormat_RAW16, 16, N, Z, N, Z, true, {{64, 1}, {64, 16}, {64, 32}}},
    {"B8G8R8", hoxFormat_B8G8R8, 24, C, C, C, C, true, {{32, 1}, none, none}},
    {"A8R8G8B8", hoxFormat_A8R8G8B8, 32, C, C, C, C, true, {{32, 1}, {32, 16}, {32, 32}}},
    {"A8B8G8R8", hoxFormat_A8B8G8R8, 32, C, C, C, C, true, {{32, 1}, {32, 16}, {32, 32}}},
    {"RAW32_A", hoxFormat_RAW32_A, 32, N, N, Z, Z, true, {{32, 1}, {32, 16}, {32, 32}}},
    {"RAW32_B", hoxFormat_RAW32_B, 32, N, N, Z, Z, true, {{32, 1}, {32, 16}, {32, 32}}},
    {"R8G8B8A8", hoxFormat_R8G8B8A8, 32, C, N, C, C, false, {{32, 1}, {32, 16}, {32, 32}}},
    {"X8B8G8R8", hoxFormat_X8B8G8R8, 32, C, C, C, C, true, {{32, 1}, none, none}},
    {"LUM_ALPHA16", hoxFormat_LUM_ALPHA16, 16, N, N, C, C, false, {{64, 1}, {64, 16}, {64, 32}}},
};


// The tiling value is the subscript, both here and in FormatInfo::tiles, so a new layout needs its
// row and its tile column at the same position. LINEAR has 0 tile bytes because it has no tiles to
// fill.
constexpr LayoutInfo layoutTable[layoutCount] = {
    {"LINEAR", hoxTiling_Linear, 0, "row-major; a surface is pitch x height bytes"},
    {"TILED_2K", hoxTiling_Tiled2K, 2048,
     "2048-byte tiles, left to right, then top to bottom; pitch and height in whole tiles"},
    {"TILED_4K", hoxTiling_Tiled4K, 4096,
     "4096-byte tiles, left to right, then top to bottom; pitch and height in whole tiles"},
};

namespace {

// Compile-time checks of the table: every row sits at its format index, its
// bits per pixel match its code, and every tile of a tiled layout fills
// exactly one tile of bytes.
constexpr bool rowsMatchTheirCodes() {
    // The low byte of a code is the format's index and the next byte its bits per pixel: A8R8G8B8
    // is row 15 with 32 bits, so its low 16 bits must be 0x200F. A table with too few rows fails
    // as well, since the missing ones are zero-filled and index 0 matches only the first row.
    for (uint32_t i = 0; i < formatCount; ++i) {
        const FormatInfo &f = formatTable[i];
        if ((f.code & 0xFFu) != i) return false;
        if (((f.code >> 8) & 0xFFu) != f.bitsPerPixel) return false;
    }
    return true;
}

constexpr bool tilesFillTheirBytes() {
    for (uint32_t i = 0; i < formatCount; ++i) {
        const FormatInfo &f = formatTable[i];
        // Starts at 1 to pass over LINEAR, whose tileBytes of 0 no real tile could match.
        for (uint32_t layout = 1; layout < layoutCount; ++layout) {
            const TileSize t = f.tiles[layout];
            // Only a tile with both sides 0 is skipped; one with a single zero side goes on to the
            // product test and fails it.
            if (t.width == 0 && t.height == 0) continue;
            // For example, R5G6B5 in TILED_2K has 64 x 16 pixels of 16 bits, which is 16384 bits
            // or 2048 bytes.
            if (t.width * t.height * f.bitsPerPixel / 8 != layoutTable[layout].tileBytes)
                return false;
        }
    }
    return true;
}

static_assert(rowsMatchTheirCodes(), "format rows must sit at their format index");
static_assert(tilesFillTheirBytes(), "a tiled layout's tile must fill its tile bytes");
static_assert(layoutTable[hoxTiling_Tiled2K].tiling == hoxTiling_Tiled2K &&
                  layoutTable[hoxTiling_Tiled4K].tiling == hoxTiling_Tiled4K,
              "layout rows must sit at their tiling value");

bool equalIgnoringCase(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        // The casts matter because toupper is undefined for negative values, which a plain char
        // holds for bytes above 127 where char is signed.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    // Both strings must end together, so that "A8" does not match "A8R8G8B8".
    return i == a.size() && b[i] == '\0';
}

const char *serviceWord(Service service) {
    switch (service) {
    case serviceConverts: return "yes";
    case serviceZeros: return "zeros";
    case serviceBlocksOnly: return "blocks";
    case serviceNone: break;
    }
    return "no";
}

// The tool refuses surfaces above these sizes: it holds every surface and
// image in memory at once, twice for the check of what the library wrote.
constexpr uint64_t largestSurfaceBytes = 512ull << 20;
// Counted in units of 2^20, which is why the message shifts by 20 to print 64. An image at this
// limit takes 256 MiB at 4 bytes a pixel, so the byte limit above matters only for a pitch more
// than twice what the width needs.
constexpr uint64_t largestImagePixels = 64ull << 20;

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed; a name that matches no row gives null.
const FormatInfo *findFormat(const std::string &name) {
    for (const FormatInfo &format : formatTable)
        if (equalIgnoringCase(name, format.name)) return &format;
    return nullptr;
}

const LayoutInfo *findLayout(const std::string &name) {
    for (const LayoutInfo &layout : layoutTable)
        if (equalIgnoringCase(name, layout.name)) return &layout;
    return nullptr;
}

// The modulo keeps the subscript inside the table, so a code with an index past the last row gives
// some other row and not an error. Callers must pass a code that belongs to a row.
const FormatInfo &formatByCode(uint32_t code) { return formatTable[formatIndexOf(code) % formatCount]; }

// Refuses only block formats. Raw formats pass, although the table marks conversions into them as
// writing zeros. The reason is worded to follow "it is" and is written on both paths, so the
// pointer must not be null.
bool canWriteFromPixels(const FormatInfo &format, const char **reason) {
    if (isBlockFormat(format)) {
        *reason = "a compressed block format: the library moves blocks only between block "
                  "formats of the same kind, never from pixels";
        return false;
    }
    *reason = nullptr;
    return true;
}

bool canShowAsPixels(const FormatInfo &format, const char **reason) {
    // Blocks need their own test, as their portableFrom is serviceBlocksOnly, which the raw test
    // below does not catch.
    if (isBlockFormat(format)) {
        *reason = "a compressed block format: the library does not decode blocks into pixels";
        return false;
    }
    // The portable column decides because it covers more: LUM_ALPHA16 has no generated conversion
    // from it but a portable one, and so can still be shown.
    if (format.portableFrom == serviceZeros || format.portableFrom == serviceNone) {
        *reason = "a raw format: the library does not interpret its bits";
        return false;
    }
    *reason = nullptr;
    return true;
}

// Returns the first rule that is broken, so the order of the tests picks the message. Width is the
// image's, while height is the surface's with any padding to whole tiles already included.
std::string checkGeometry(const FormatInfo &format, const LayoutInfo &layout,
                          uint32_t width, uint32_t height, uint32_t pitch) {
    char text[320];
    const uint32_t pixelBytes = bytesPerPixel(format);
    if (width == 0 || height == 0) return "the image is empty (width and height must be at least 1)";
    // Must come before the tile arithmetic below, which would divide by zero for a format without
    // a tile in this layout.
    if (!layoutHoldsFormat(format, layout.tiling)) {
        std::snprintf(text, sizeof text, "%s has no %s layout: it is held only in LINEAR",
                      format.name, layout.name);
        return text;
    }
    // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (uint64_t(width) * height > largestImagePixels) {
        std::snprintf(text, sizeof text,
                      "%ux%u is too large: hox-convert handles images up to %llu megapixels",
                      width, height, static_cast<unsigned long long>(largestImagePixels >> 20));
        return text;
    }
    if (pitch % pixelBytes != 0) {
        std::snprintf(text, sizeof text,
                      "pitch %u is not a whole number of %s pixels (%u bytes each)", pitch,
                      format.name, pixelBytes);
        return text;
    }
    // Also catches a pitch of 0, which passes the whole-pixel test above.
    if (uint64_t(pitch) < uint64_t(width) * pixelBytes) {
        std::snprintf(text, sizeof text,
                      "pitch %u is too small for %u pixels of %s (it needs at least %llu bytes)",
                      pitch, width, format.name,
                      static_cast<unsigned long long>(uint64_t(width) * pixelBytes));
        return text;
    }
    if (uint64_t(pitch) * height > largestSurfaceBytes) {
        std::snprintf(text, sizeof text,
                      "a surface of pitch %u and height %u is too large: hox-convert handles "
                      "surfaces up to %llu MiB",
                      pitch, height, static_cast<unsigned long long>(largestSurfaceBytes >> 20));
        return text;
    }
    if (layout.tiling != hoxTiling_Linear) {
        const TileSize tile = format.tiles[layout.tiling];
        // The bytes in one pixel row of a tile: A8R8G8B8 in TILED_2K has tiles 32 pixels wide, so
        // the pitch must be a multiple of 128.
        const uint32_t tileRowBytes = tile.width * pixelBytes;
        if (pitch % tileRowBytes != 0) {
            std::snprintf(text, sizeof text,
                          "pitch %u is not a whole number of %s tiles of %s (tile %ux%u pixels: "
                          "the pitch must be a multiple of %u bytes)",
                          pitch, layout.name, format.name, tile.width, tile.height, tileRowBytes);
            return text;
        }
        if (height % tile.height != 0) {
            std::snprintf(text, sizeof text,
                          "height %u is not a whole number of %s tiles of %s (tile %ux%u pixels: "
                          "the height must be a multiple of %u rows)",
                          height, layout.name, format.name, tile.width, tile.height, tile.height);
            return text;
        }
    }
    return std::string();
}

namespace {

// Rounds up to a multiple of unit, which must not be 0: 1080 with unit 16 gives 1095 / 16 = 68
// units, or 1088. A result too large for 32 bits becomes the maximum instead of wrapping to a
// small height, so checkGeometry still refuses it.
uint32_t roundUp(uint32_t value, uint32_t unit) {
    const uint64_t rounded = (uint64_t(value) + unit - 1) / unit * unit;
    return rounded > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(rounded);
}

}  // namespace

// For 1000 pixels of A8R8G8B8, LINEAR gives 4000 bytes, while TILED_2K first rounds to 1024 pixels
// and gives 4096.
uint32_t smallestPitch(const FormatInfo &format, const LayoutInfo &layout, uint32_t width) {
    uint64_t pixels = width;
    // A format the layout does not hold skips the rounding, as its tile width is 0; checkGeometry
    // then reports the mismatch.
    if (layout.tiling != hoxTiling_Linear && layoutHoldsFormat(format, layout.tiling)) {
        const uint32_t tileWidth = format.tiles[layout.tiling].width;
        pixels = (pixels + tileWidth - 1) / tileWidth * tileWidth;
    }
    const uint64_t pitch = pixels * bytesPerPixel(format);
    return pitch > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(pitch);
}

uint32_t defaultPitch(const FormatInfo &format, const LayoutInfo &layout, uint32_t width) {
    return smallestPitch(format, layout, width);
}

// L8 in TILED_4K has tiles 64 rows high, so 100 rows become 128. The same value sets the height of
// a new surface and the least size accepted for an existing one.
uint32_t paddedHeight(const FormatInfo &format, const LayoutInfo &layout, uint32_t height) {
    if (layout.tiling == hoxTiling_Linear || !layoutHoldsFormat(format, layout.tiling)) return height;
    return roundUp(height, format.tiles[layout.tiling].height);
}

std::string checkTiledReach(const LayoutInfo &layout, uint32_t width, uint32_t height,
                            TiledReachCheck check) {
    // A side equal to tiledReach passes, because its last column or row is still one below the
    // limit.
    if (layout.tiling == hoxTiling_Linear || (width <= tiledReach && height <= tiledReach))
        return std::string();
    char text[360];
    // The check changes only the wording. For a target, callers pass the whole surface, because
    // all of it is written; for a source they pass the image's size, because only that rectangle
    // is read.
    const bool writing = check == checkTargetSurface;
    std::snprintf(text, sizeof text,
                  "%s of %ux%u pixels is beyond what %s addresses: the library refuses tiled "
                  "rectangles that reach x or y %u or more%s",
                  writing ? "a surface" : "an image", width, height, layout.name, tiledReach,
                  writing ? "; use LINEAR, or --scale down to at most 2048x2048"
                          : ", so a tiled surface holds an image of at most 2048x2048");
    return text;
}

std::string formatListText() {
    std::string out;
    char line[256];
    out += "Pixel formats (names are case-insensitive)\n\n";
    // Each heading here spans two columns of the next line: 12 is 5 + 1 + 6 and 13 is 6 + 1 + 6. A
    // change to a column's width must be made in all three format strings.
    std::snprintf(line, sizeof line, "  %-12s %-8s %4s  %-12s %-13s %-6s %-6s  %-8s %-8s %-8s\n",
                  "", "", "", "generated", "portable", "tool", "tool", "tile in", "tile in",
                  "tile in");
    out += line;
    std::snprintf(line, sizeof line, "  %-12s %-8s %4s  %-5s %-6s %-6s %-6s %-6s %-6s  %-8s %-8s %-8s\n",
                  "name", "code", "bpp", "from", "into", "from", "into", "--to", "--from",
                  "LINEAR", "TILED_2K", "TILED_4K");
    out += line;
    for (const FormatInfo &f : formatTable) {
        char tiles[layoutCount][16];
        for (uint32_t layout = 0; layout < layoutCount; ++layout) {
            if (layoutHoldsFormat(f, layout))
                std::snprintf(tiles[layout], sizeof tiles[layout], "%ux%u", f.tiles[layout].width,
                              f.tiles[layout].height);
            else
                std::snprintf(tiles[layout], sizeof tiles[layout], "-");
        }
        // Needed only by the signatures of the two predicates. They are the same ones the
        // conversions call first, so the tool columns agree with what those refuse.
        const char *reason;
        std::snprintf(line, sizeof line,
                      "  %-12s 0x%05X  %4u  %-5s %-6s %-6s %-6s %-6s %-6s  %-8s %-8s %-8s\n", f.name,
                      f.code, f.bitsPerPixel, serviceWord(f.generatedFrom),
                      serviceWord(f.generatedInto), serviceWord(f.portableFrom),
                      serviceWord(f.portableInto), canWriteFromPixels(f, &reason) ? "yes" : "no",
                      canShowAsPixels(f, &reason) ? "yes" : "no", tiles[0], tiles[1], tiles[2]);
        out += line;
    }
    out += "\n  generated: routines compiled at run time (aligned, unscaled targets);\n"
           "  portable: the per-pixel path, which serves everything else.\n"
           "  yes: converts; zeros: accepted, but conversions write 0; blocks: moved only to a\n"
           "  block format of the same kind; no: refused. Same-format copies are served by both\n"
           "  paths, except that R8G8B8A8 and LUM_ALPHA16 copies are portable only.\n"
           "  Tiles are in pixels; '-': the layout does not hold the format.\n\n";
    out += "Memory layouts\n\n";
    for (const LayoutInfo &layout : layoutTable) {
        std::snprintf(line, sizeof line, "  %-9s %s\n", layout.name, layout.description);
        out += line;
    }
    out += "\n  The tiled layouts address columns and rows 0-2047 only: a tiled surface wider or\n"
           "  taller than that is served only where a rectangle stays below x and y 2048.\n";
    return out;
}

}  // namespace hoxconvert
