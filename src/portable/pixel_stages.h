// The stages every converter is built from: one expansion per source format
// into four 8-bit channels held as 0xAARRGGBB, one reduction per target format
// out of them, the direct converters whose result the composition would not
// give, and the grid saying which cell of the converter table holds what.
//
// The per-pixel converters and the row functions are both composed from these
// stages. Everything here has internal linkage on purpose: the row functions
// are compiled for several instruction sets, and a shared inline copy that
// one of those builds emitted could otherwise stand in for the plain one.
#pragma once

#include <cstdint>

#include "portable/pixel_converter.h"

namespace hox {
namespace {

// ---- Channel helpers ----------------------------------------------------

constexpr uint32_t expand4(uint32_t c) { return c * 17; }
constexpr uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }
constexpr uint32_t expand6(uint32_t c) { return (c << 2) | (c >> 4); }

// Grey of three 8-bit channels; white gives 254.
constexpr uint32_t luminance(uint32_t r, uint32_t g, uint32_t b) { return ((r + g + b) * 85) >> 8; }

// An 8-bit channel rounded to 4 bits, saturating at 15.
constexpr uint32_t quantise4(uint32_t c) { return (c + 7 > 255 ? 255 : c + 7) >> 4; }

constexpr uint32_t pivot(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr uint32_t alphaOf(uint32_t p) { return p >> 24; }
constexpr uint32_t redOf(uint32_t p) { return (p >> 16) & 0xFF; }
constexpr uint32_t greenOf(uint32_t p) { return (p >> 8) & 0xFF; }
constexpr uint32_t blueOf(uint32_t p) { return p & 0xFF; }
constexpr uint32_t greyOf(uint32_t p) { return luminance(redOf(p), greenOf(p), blueOf(p)); }

// LUM_ALPHA16 keeps A in bits 15-8 and L in bits 7-0 (memory bytes L, A).
constexpr uint32_t lumAlpha(uint32_t l, uint32_t a) { return (a << 8) | l; }
constexpr uint32_t lumOfLumAlpha(uint32_t v) { return v & 0xFF; }
constexpr uint32_t alphaOfLumAlpha(uint32_t v) { return (v >> 8) & 0xFF; }

// ---- Expansions: source pixel to 0xAARRGGBB -------------------------------

inline uint32_t expandLuminance8(uint32_t v) { return pivot(255, v, v, v); }
inline uint32_t expandL4A4(uint32_t v) {
    uint32_t l = expand4(v >> 4);
    return pivot(expand4(v & 0xF), l, l, l);
}
inline uint32_t expandA8(uint32_t v) { return pivot(v, 255, 255, 255); }
inline uint32_t expandR5G6B5(uint32_t v) {
    return pivot(255, expand5(v >> 11), expand6((v >> 5) & 0x3F), expand5(v & 0x1F));
}
inline uint32_t expandA1R5G5B5(uint32_t v) {
    return pivot((v & 0x8000) ? 255 : 0, expand5((v >> 10) & 0x1F), expand5((v >> 5) & 0x1F),
                 expand5(v & 0x1F));
}
inline uint32_t expandA4R4G4B4(uint32_t v) {
    return pivot(expand4(v >> 12), expand4((v >> 8) & 0xF), expand4((v >> 4) & 0xF),
                 expand4(v & 0xF));
}
// B8G8R8 and X8B8G8R8: R in the low byte; the top byte of X8B8G8R8 is never read.
inline uint32_t expandOpaqueBgr(uint32_t v) { return pivot(255, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
inline uint32_t expandA8R8G8B8(uint32_t v) { return v; }
inline uint32_t expandA8B8G8R8(uint32_t v) { return pivot(v >> 24, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
inline uint32_t expandR8G8B8A8(uint32_t v) { return pivot(v & 0xFF, v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF); }
inline uint32_t expandLumAlpha16(uint32_t v) {
    uint32_t l = lumOfLumAlpha(v);
    return pivot(alphaOfLumAlpha(v), l, l, l);
}

// ---- Reductions: 0xAARRGGBB to target pixel --------------------------------

inline uint32_t reduceToLuminance8(uint32_t p) { return greyOf(p); }
// The alpha nibble is always 15: the source alpha is not carried.
inline uint32_t reduceToL4A4(uint32_t p) { return (greyOf(p) & 0xF0) | 0x0F; }
inline uint32_t reduceToA8(uint32_t p) { return alphaOf(p); }
inline uint32_t reduceToR5G6B5(uint32_t p) {
    return ((redOf(p) >> 3) << 11) | ((greenOf(p) >> 2) << 5) | (blueOf(p) >> 3);
}
inline uint32_t reduceToA1R5G5B5(uint32_t p) {
    return (alphaOf(p) >= 128 ? 0x8000u : 0u) | ((redOf(p) >> 3) << 10) | ((greenOf(p) >> 3) << 5) |
           (blueOf(p) >> 3);
}
inline uint32_t reduceToA4R4G4B4(uint32_t p) {
    return (quantise4(alphaOf(p)) << 12) | (quantise4(redOf(p)) << 8) | (quantise4(greenOf(p)) << 4) |
           quantise4(blueOf(p));
}
inline uint32_t reduceToB8G8R8(uint32_t p) { return (blueOf(p) << 16) | (greenOf(p) << 8) | redOf(p); }
inline uint32_t reduceToA8R8G8B8(uint32_t p) { return p; }
inline uint32_t reduceToA8B8G8R8(uint32_t p) {
    return (alphaOf(p) << 24) | (blueOf(p) << 16) | (greenOf(p) << 8) | redOf(p);
}
inline uint32_t reduceToR8G8B8A8(uint32_t p) {
    return (redOf(p) << 24) | (greenOf(p) << 16) | (blueOf(p) << 8) | alphaOf(p);
}
// X8B8G8R8 is written opaque: X = 0xFF, as the routines write it.
inline uint32_t reduceToX8B8G8R8(uint32_t p) { return 0xFF000000u | reduceToB8G8R8(p); }
inline uint32_t reduceToLumAlpha16(uint32_t p) { return lumAlpha(greyOf(p), alphaOf(p)); }

// Indexed by format index; null where a format has no expansion or reduction.
constexpr PixelConverter kExpansions[kConverterTableRows] = {
    nullptr,           nullptr,        nullptr,           expandLuminance8, expandL4A4,
    expandLuminance8,  expandA8,       nullptr,           nullptr,          nullptr,
    expandR5G6B5,      expandA1R5G5B5, expandA4R4G4B4,    nullptr,          expandOpaqueBgr,
    expandA8R8G8B8,    expandA8B8G8R8, nullptr,           nullptr,          expandR8G8B8A8,
    expandOpaqueBgr,   expandLumAlpha16,
};

constexpr PixelConverter kReductions[kConverterTableRows] = {
    nullptr,            nullptr,          nullptr,          reduceToLuminance8, reduceToL4A4,
    reduceToLuminance8, reduceToA8,       nullptr,          nullptr,            nullptr,
    reduceToR5G6B5,     reduceToA1R5G5B5, reduceToA4R4G4B4, nullptr,            reduceToB8G8R8,
    reduceToA8R8G8B8,   reduceToA8B8G8R8, nullptr,          nullptr,            reduceToR8G8B8A8,
    reduceToX8B8G8R8,   reduceToLumAlpha16,
};

// ---- Direct converters -----------------------------------------------------

inline uint32_t keepHighNibbleOpaque(uint32_t v) { return (v & 0xF0) | 0x0F; }  // L8, L8_B -> L4A4
inline uint32_t copyByte(uint32_t v) { return v; }                              // L8 <-> L8_B, A8 -> L8
inline uint32_t widenLuminanceNibble(uint32_t v) { return expand4(v >> 4); }    // L4A4 -> L8, L8_B
inline uint32_t whiteWithAlphaNibble(uint32_t v) { return 0xF0 | (v >> 4); }    // A8 -> L4A4
inline uint32_t luminanceToLumAlpha(uint32_t v) { return lumAlpha(v, 255); }
inline uint32_t l4a4ToLumAlpha(uint32_t v) { return lumAlpha(expand4(v >> 4), 255); }
inline uint32_t alphaToLumAlpha(uint32_t v) { return lumAlpha(255, v); }
// The source alpha is not carried: A is always 255.
inline uint32_t a1r5g5b5ToLumAlpha(uint32_t v) { return lumAlpha(greyOf(expandA1R5G5B5(v)), 255); }
inline uint32_t a4r4g4b4ToLumAlpha(uint32_t v) { return lumAlpha(greyOf(expandA4R4G4B4(v)), 255); }
inline uint32_t lumAlphaToLuminance(uint32_t v) { return lumOfLumAlpha(v); }
// A8B8G8R8 -> X8B8G8R8: the colour bytes kept, X set, as the routines' own
// fragment for the pair does.
inline uint32_t setOpaqueTopByte(uint32_t v) { return v | 0xFF000000u; }

struct DirectConverter {
    uint32_t source;
    uint32_t target;
    PixelConverter convert;
};

constexpr DirectConverter kDirectConverters[] = {
    {3, 4, keepHighNibbleOpaque},  {5, 4, keepHighNibbleOpaque},
    {3, 5, copyByte},              {5, 3, copyByte},
    {6, 3, copyByte},              {4, 3, widenLuminanceNibble},
    {4, 5, widenLuminanceNibble},  {6, 4, whiteWithAlphaNibble},
    {3, 21, luminanceToLumAlpha},  {5, 21, luminanceToLumAlpha},
    {4, 21, l4a4ToLumAlpha},       {6, 21, alphaToLumAlpha},
    {11, 21, a1r5g5b5ToLumAlpha},  {12, 21, a4r4g4b4ToLumAlpha},
    {21, 3, lumAlphaToLuminance},  {21, 5, lumAlphaToLuminance},
    {16, 20, setOpaqueTopByte},
};

constexpr PixelConverter directConverter(uint32_t source, uint32_t target) {
    for (const DirectConverter &d : kDirectConverters) {
        if (d.source == source && d.target == target) return d.convert;
    }
    return nullptr;
}

// ---- The grid ----------------------------------------------------------------
// Row = source format index, column = target format index 0..21.
// 'r' composition of expansion and reduction, 'd' direct converter,
// '0' zero converter, '-' empty (refused).
// Every pair a routine writes composes here too, so that a target gets the
// same bytes whichever path serves it: the column of X8B8G8R8, R8G8B8A8 to
// A8B8G8R8 and X8B8G8R8 to B8G8R8 among them. A8B8G8R8 to R8G8B8A8 converts
// like its neighbours rather than writing zeros.
constexpr char kGrid[kConverterTableRows][23] = {
    // column:  0         1         2
    //         "0123456789012345678901"
    "-0000000000000000000-0",  //  0 BLOCK64_A
    "0-000000000000000000-0",  //  1 BLOCK64_B
    "00-00000000000000000-0",  //  2 RAW8
    "000-ddr000rrr0rrr00rrd",  //  3 L8
    "000d-dr000rrr0rrr00rrd",  //  4 L4A4
    "000dd-r000rrr0rrr00rrd",  //  5 L8_B
    "000ddr-000rrr0rrr00rrd",  //  6 A8
    "00000000000000000000-0",  //  7 BLOCK128_A
    "00000000000000000000-0",  //  8 BLOCK128_B
    "00000000000000000000-0",  //  9 BLOCK128_C
    "000rrrr000-rr0rrr00rrr",  // 10 R5G6B5
    "000rrrr000r-r0rrr00rrd",  // 11 A1R5G5B5
    "000rrrr000rr-0rrr00rrd",  // 12 A4R4G4B4
    "----------------------",  // 13 RAW16
    "000rrrr000rrr0-rr00rrr",  // 14 B8G8R8
    "000rrrr000rrr0r-r00rrr",  // 15 A8R8G8B8
    "000rrrr000rrr0rr-00rdr",  // 16 A8B8G8R8
    "00000000000000000-00-0",  // 17 RAW32_A
    "000000000000000000-0-0",  // 18 RAW32_B
    "000rrrr000rrr0rrr00-rr",  // 19 R8G8B8A8
    "000rrrr000rrr0rrr00r-r",  // 20 X8B8G8R8
    "000d-dr000rrr0rrr00r--",  // 21 LUM_ALPHA16
};

constexpr uint32_t kGridColumns = 22;

constexpr bool gridIsWellFormed() {
    for (uint32_t s = 0; s < kConverterTableRows; ++s) {
        if (kGrid[s][kGridColumns] != '\0') return false;
        for (uint32_t t = 0; t < kGridColumns; ++t) {
            char kind = kGrid[s][t];
            bool known = kind == '-' || kind == '0' || kind == 'r' || kind == 'd';
            if (!known) return false;
            // A rule cell needs both stages; a direct cell exactly its own converter.
            if (kind == 'r' && (kExpansions[s] == nullptr || kReductions[t] == nullptr)) return false;
            if ((kind == 'd') != (directConverter(s, t) != nullptr)) return false;
        }
    }
    return true;
}
static_assert(gridIsWellFormed(), "every grid cell has what its kind needs");
static_assert(sizeof(kDirectConverters) / sizeof(kDirectConverters[0]) == 17,
              "seventeen direct converters");

// The converter of a rule cell: the reduction of the expansion.
template <uint32_t Source, uint32_t Target>
inline uint32_t composedConverter(uint32_t v) {
    static_assert(kExpansions[Source] != nullptr && kReductions[Target] != nullptr,
                  "a rule cell composes an expansion and a reduction");
    return kReductions[Target](kExpansions[Source](v));
}

}  // namespace
}  // namespace hox
