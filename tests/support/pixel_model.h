// The tests' one pixel model, written from the channel layouts of the formats:
// each source's expansion to 0xAARRGGBB, each target's reduction from it, and
// the pairs that convert directly instead. Both paths must give its results:
// the conversion fragments for the pairs the fragment table serves, the
// portable converters for the pairs the converter table serves.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hoxtest {

constexpr uint32_t kL8 = 3, kL4A4 = 4, kL8B = 5, kA8 = 6, kR5G6B5 = 10, kA1R5G5B5 = 11,
                   kA4R4G4B4 = 12, kRaw16 = 13, kB8G8R8 = 14, kA8R8G8B8 = 15, kA8B8G8R8 = 16,
                   kR8G8B8A8 = 19, kX8B8G8R8 = 20, kLumAlpha16 = 21;

inline const char *formatName(uint32_t index) {
    static const char *const names[22] = {
        "BLOCK64_A", "BLOCK64_B",  "RAW8",       "L8",         "L4A4",     "L8_B",
        "A8",        "BLOCK128_A", "BLOCK128_B", "BLOCK128_C", "R5G6B5",   "A1R5G5B5",
        "A4R4G4B4",  "RAW16",      "B8G8R8",     "A8R8G8B8",   "A8B8G8R8", "RAW32_A",
        "RAW32_B",   "R8G8B8A8",   "X8B8G8R8",   "LUM_ALPHA16"};
    return index < 22 ? names[index] : "?";
}

inline uint32_t bytesPerPixel(uint32_t index) {
    switch (index) {
    case kL8:
    case kL4A4:
    case kL8B:
    case kA8: return 1;
    case kR5G6B5:
    case kA1R5G5B5:
    case kA4R4G4B4:
    case kRaw16: return 2;
    case kB8G8R8: return 3;
    default: return 4;
    }
}

inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
inline uint32_t e5(uint32_t x) { return x << 3 | x >> 2; }
inline uint32_t e6(uint32_t x) { return x << 2 | x >> 4; }
inline uint32_t q4(uint32_t c) { return (c + 7 > 255 ? 255 : c + 7) >> 4; }
inline uint32_t grey(uint32_t r, uint32_t g, uint32_t b) { return ((r + g + b) * 85) >> 8; }
inline uint32_t swapBytes0And2(uint32_t v) {
    return (v & 0xFF00FF00u) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
}

// The pairs served by a conversion fragment: every source with an expansion to
// every target with a reduction, except same-format pairs and the three pairs
// that are raw copies (L8 -> L8_B, L8_B -> L8, A8 -> L8).
inline bool isConvertingSource(uint32_t f) {
    switch (f) {
    case kL8:
    case kL4A4:
    case kL8B:
    case kA8:
    case kR5G6B5:
    case kA1R5G5B5:
    case kA4R4G4B4:
    case kB8G8R8:
    case kA8R8G8B8:
    case kA8B8G8R8:
    case kR8G8B8A8:
    case kX8B8G8R8: return true;
    default: return false;
    }
}
inline bool isConvertingTarget(uint32_t f) {
    return f != kR8G8B8A8 && (isConvertingSource(f) || f == kRaw16);
}
inline bool isRawCopyPair(uint32_t s, uint32_t t) {
    return (s == t && s <= 20 && s != kR8G8B8A8) || (s == kL8 && t == kL8B) ||
           (s == kL8B && t == kL8) || (s == kA8 && t == kL8);
}
inline bool isFragmentPair(uint32_t s, uint32_t t) {
    return isConvertingSource(s) && isConvertingTarget(t) && s != t && !isRawCopyPair(s, t);
}

// Source pixel v (little-endian, 1 to 4 bytes) as the pivot 0xAARRGGBB.
inline uint32_t expandToPivot(uint32_t source, uint32_t v) {
    switch (source) {
    case kL8:
    case kL8B: return argb(255, v, v, v);
    case kL4A4: {
        const uint32_t l = v >> 4, a = v & 15;
        return argb(17 * a, 17 * l, 17 * l, 17 * l);
    }
    case kA8: return argb(v, 255, 255, 255);
    case kR5G6B5: return argb(255, e5(v >> 11), e6(v >> 5 & 63), e5(v & 31));
    case kA1R5G5B5: return argb(v >> 15 ? 255 : 0, e5(v >> 10 & 31), e5(v >> 5 & 31), e5(v & 31));
    case kA4R4G4B4:
        return argb(17 * (v >> 12), 17 * (v >> 8 & 15), 17 * (v >> 4 & 15), 17 * (v & 15));
    case kB8G8R8: return argb(255, v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF);
    case kA8R8G8B8: return v;
    case kA8B8G8R8: return swapBytes0And2(v);
    case kR8G8B8A8: return v >> 8 | v << 24;
    case kX8B8G8R8: return 0xFF000000u | swapBytes0And2(v & 0xFFFFFF);
    case kLumAlpha16: return argb(v >> 8 & 0xFF, v & 0xFF, v & 0xFF, v & 0xFF);
    default: return 0;
    }
}

// Target pixel (little-endian, 1 to 4 bytes) from the pivot p.
inline uint32_t reduceFromPivot(uint32_t target, uint32_t p) {
    const uint32_t a = p >> 24, r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    switch (target) {
    case kL8:
    case kL8B: return grey(r, g, b);
    case kL4A4: return (grey(r, g, b) & 0xF0) | 0x0F;
    case kA8: return a;
    case kR5G6B5: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case kA1R5G5B5: return (a >= 128 ? 1u : 0u) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case kA4R4G4B4: return q4(a) << 12 | q4(r) << 8 | q4(g) << 4 | q4(b);
    case kRaw16: return 0;
    case kB8G8R8: return b << 16 | g << 8 | r;
    case kA8R8G8B8: return p;
    case kA8B8G8R8: return a << 24 | b << 16 | g << 8 | r;
    case kX8B8G8R8: return 0xFFu << 24 | b << 16 | g << 8 | r;
    case kR8G8B8A8: return r << 24 | g << 16 | b << 8 | a;
    case kLumAlpha16: return a << 8 | grey(r, g, b);  // L in the low byte, A in the high one
    default: return 0;
    }
}

inline bool isLuminance(uint32_t f) { return f == kL8 || f == kL8B; }

// The pairs that do not pass through the pivot: among the luminance and
// alpha formats, A8B8G8R8 into X8B8G8R8, and into LUM_ALPHA16 from formats
// whose alpha it does not keep.
inline bool convertsDirectly(uint32_t source, uint32_t target) {
    if (isLuminance(source) && (target == kL4A4 || isLuminance(target))) return source != target;
    if (source == kL4A4 && isLuminance(target)) return true;
    if (source == kA8 && (target == kL4A4 || target == kL8)) return true;
    if (source == kA8B8G8R8 && target == kX8B8G8R8) return true;
    if (source == kLumAlpha16 && isLuminance(target)) return true;
    return target == kLumAlpha16 && (isLuminance(source) || source == kL4A4 || source == kA8 ||
                                     source == kA1R5G5B5 || source == kA4R4G4B4);
}

inline uint32_t directResult(uint32_t source, uint32_t target, uint32_t v) {
    if (target == kLumAlpha16) {
        if (source == kA8) return v << 8 | 0xFF;  // alpha kept, luminance white
        if (source == kL4A4) return 0xFF00 | 17 * (v >> 4);
        if (isLuminance(source)) return 0xFF00 | v;
        return 0xFF00 | reduceFromPivot(kL8, expandToPivot(source, v));  // opaque grey
    }
    if (source == kLumAlpha16) return v & 0xFF;
    if (source == kL4A4) return 17 * (v >> 4);
    if (source == kA8 && target == kL4A4) return 0xF0 | v >> 4;
    if (source == kA8B8G8R8) return v | 0xFF000000u;
    if (target == kL4A4) return (v & 0xF0) | 0x0F;  // L8 or L8_B to L4A4
    return v;  // L8 and L8_B into each other, A8 into L8: the byte as it is
}

inline uint32_t expectedPixel(uint32_t source, uint32_t target, uint32_t v) {
    if (convertsDirectly(source, target)) return directResult(source, target, v);
    return reduceFromPivot(target, expandToPivot(source, v));
}

}  // namespace hoxtest
