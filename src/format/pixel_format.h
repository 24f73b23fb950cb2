// Pixel format codes and the catalogue of the 22 formats.
//
// A code is blockKind << 16 | bitsPerPixel << 8 | formatIndex. Only the
// index selects a row of a per-format table, so every caller tests a code
// with isKnownFormat before it looks anything up by its index.
#pragma once

#include <cstdint>

#include "format/tiling_mode.h"
#include "hox.h"

namespace hox {

using PixelFormat = uint32_t;

constexpr uint32_t kFormatCount = 22;

constexpr uint32_t formatIndex(PixelFormat code) { return code & 0xFFu; }
constexpr uint32_t bitsPerPixel(PixelFormat code) { return (code >> 8) & 0xFFu; }
constexpr uint32_t blockKind(PixelFormat code) { return (code >> 16) & 0xFFu; }

// True when the code's index names one of the 22 formats (0..21). The upper
// fields are not compared: a code with a known index and other upper bits is
// still a distinct format for the same-format test.
constexpr bool isKnownFormat(PixelFormat code) { return formatIndex(code) < kFormatCount; }

// Block kinds (bits 16-23 of a code).
enum BlockKind : uint32_t {
    kPixelsOneByOne = 0,   // one pixel after another
    kBlocksOf8Bytes = 1,   // 4 x 4 pixels in 8 bytes
    kBlocksOf16Bytes = 2   // 4 x 4 pixels in 16 bytes
};

// The kind's two block bits (code bits 16-17): kBlocksOf8Bytes,
// kBlocksOf16Bytes, both, or none. The portable general path tells block
// formats by these bits alone; higher kind bits do not make a block format.
constexpr uint32_t blockKindBits(PixelFormat code) {
    return blockKind(code) & (kBlocksOf8Bytes | kBlocksOf16Bytes);
}
constexpr uint32_t kBothBlockKindBits = kBlocksOf8Bytes | kBlocksOf16Bytes;

// A code whose pixels are whole bytes, one after another: no block kind bit
// and 8, 16, 24 or 32 bits per pixel. Only such pixels are read and written
// one by one as little-endian values.
constexpr bool isWholeBytePixel(PixelFormat code) {
    const uint32_t bits = bitsPerPixel(code);
    return blockKindBits(code) == 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// The test by which the tiled mappings recognise a 16-byte block format
// (BLOCK128_A, BLOCK128_B, BLOCK128_C) among the 8-bit codes.
constexpr bool isSixteenByteBlockCode(PixelFormat code) {
    return (code & 0x20800u) == 0x20800u;
}

// How the portable converter table serves a format as source or as target.
enum PortableSupport : uint8_t {
    kPortableNone = 0,        // no converter: the portable paths refuse the pair
    kPortableConverts = 1,    // real converters
    kPortableZero = 2,        // the converter that writes 0 for every pixel
    kPortableBlockCopy = 3    // blocks copied, only to a block format of the same kind
};

// One format of the catalogue.
struct FormatInfo {
    const char *name;             // "A8R8G8B8", as the tools accept it
    PixelFormat code;
    uint32_t bitsPerPixel;
    uint32_t blockKind;
    bool generatedFrom;           // generated routines convert from it
    bool generatedInto;           // generated routines convert into it
    PortableSupport portableFrom;
    PortableSupport portableInto;
    bool generatedSameFormatCopy; // a generated routine copies it to itself
    uint8_t layouts;              // bit (1 << TilingMode) set when the layout has a tile for it
};

constexpr uint8_t kAllLayouts = (1u << LINEAR) | (1u << TILED_2K) | (1u << TILED_4K);
constexpr uint8_t kLinearOnly = 1u << LINEAR;

// Indexed by format index.
inline constexpr FormatInfo kFormatCatalogue[kFormatCount] = {
    // name          code                    bpp kind  gen from gen into portable from       portable into       same copy layouts
    {"BLOCK64_A",   hoxFormat_BLOCK64_A,    4,  1,    false,   false,   kPortableBlockCopy, kPortableBlockCopy, true,  kAllLayouts},
    {"BLOCK64_B",   hoxFormat_BLOCK64_B,    4,  1,    false,   false,   kPortableBlockCopy, kPortableBlockCopy, true,  kAllLayouts},
    {"RAW8",        hoxFormat_RAW8,         8,  0,    false,   false,   kPortableZero,      kPortableZero,      true,  kAllLayouts},
    {"L8",          hoxFormat_L8,           8,  0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"L4A4",        hoxFormat_L4A4,         8,  0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"L8_B",        hoxFormat_L8_B,         8,  0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"A8",          hoxFormat_A8,           8,  0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"BLOCK128_A",  hoxFormat_BLOCK128_A,   8,  2,    false,   false,   kPortableBlockCopy, kPortableBlockCopy, true,  kAllLayouts},
    {"BLOCK128_B",  hoxFormat_BLOCK128_B,   8,  2,    false,   false,   kPortableBlockCopy, kPortableBlockCopy, true,  kAllLayouts},
    {"BLOCK128_C",  hoxFormat_BLOCK128_C,   8,  2,    false,   false,   kPortableBlockCopy, kPortableBlockCopy, true,  kAllLayouts},
    {"R5G6B5",      hoxFormat_R5G6B5,       16, 0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"A1R5G5B5",    hoxFormat_A1R5G5B5,     16, 0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"A4R4G4B4",    hoxFormat_A4R4G4B4,     16, 0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"RAW16",       hoxFormat_RAW16,        16, 0,    false,   true,    kPortableNone,      kPortableZero,      true,  kAllLayouts},
    {"B8G8R8",      hoxFormat_B8G8R8,       24, 0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kLinearOnly},
    {"A8R8G8B8",    hoxFormat_A8R8G8B8,     32, 0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"A8B8G8R8",    hoxFormat_A8B8G8R8,     32, 0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kAllLayouts},
    {"RAW32_A",     hoxFormat_RAW32_A,      32, 0,    false,   false,   kPortableZero,      kPortableZero,      true,  kAllLayouts},
    {"RAW32_B",     hoxFormat_RAW32_B,      32, 0,    false,   false,   kPortableZero,      kPortableZero,      true,  kAllLayouts},
    {"R8G8B8A8",    hoxFormat_R8G8B8A8,     32, 0,    true,    false,   kPortableConverts,  kPortableConverts,  false, kAllLayouts},
    {"X8B8G8R8",    hoxFormat_X8B8G8R8,     32, 0,    true,    true,    kPortableConverts,  kPortableConverts,  true,  kLinearOnly},
    {"LUM_ALPHA16", hoxFormat_LUM_ALPHA16,  16, 0,    false,   false,   kPortableConverts,  kPortableConverts,  false, kAllLayouts},
};

constexpr bool catalogueIsConsistent() {
    for (uint32_t i = 0; i < kFormatCount; ++i) {
        const FormatInfo &f = kFormatCatalogue[i];
        if (formatIndex(f.code) != i || bitsPerPixel(f.code) != f.bitsPerPixel ||
            blockKind(f.code) != f.blockKind || (f.code >> 24) != 0)
            return false;
    }
    return true;
}
static_assert(sizeof(kFormatCatalogue) / sizeof(kFormatCatalogue[0]) == kFormatCount,
              "one catalogue entry per format index");
static_assert(catalogueIsConsistent(), "catalogue codes agree with their index, size and kind");

// The code without its top byte, which holds no field.
constexpr PixelFormat codeFields(PixelFormat code) { return code & 0x00FFFFFFu; }

// A code of the catalogue: its index names a format and every other bit is
// that format's. A table looked up by index describes such a code exactly;
// isCatalogueCode(codeFields(code)) asks the same of the fields alone.
constexpr bool isCatalogueCode(PixelFormat code) {
    return isKnownFormat(code) && kFormatCatalogue[formatIndex(code)].code == code;
}

// The catalogue entry of a code's index, or null when the index is unknown.
constexpr const FormatInfo *findFormat(PixelFormat code) {
    return isKnownFormat(code) ? &kFormatCatalogue[formatIndex(code)] : nullptr;
}

// The catalogue entry whose name equals `name` ignoring ASCII case, or null
// (also for a null name).
const FormatInfo *findFormatByName(const char *name);

}  // namespace hox
