#include "hardening/hostile_request.h"

#include <cmath>
#include <cstring>

namespace hoxtest {

namespace {

// ---- Encoding -------------------------------------------------------------
// Little-endian fixed records, so that a mutated byte changes one field.
//
// Surface, 28 bytes:
//   0 formatSel  < 0xC0: kFormatCodes[formatSel % 22]; < 0xF0: a foreign code,
//                formatRaw's index (byte 8, modulo 22) with the size field
//                kForeignSizes[byte 9 % 8] and the block kind byte 10 % 4;
//                else formatRaw
//   1 tilingSel  < 0xF0: tilingSel % 4; else tilingRaw
//   2 layoutSel  bits 0-1 pitch: 0 pitch16 bytes; 1 pitch16 pixels; 2 pitchRaw;
//                3 minus pitch16 (a bottom-up surface)
//                bit 2 height: heightRaw instead of height16
//                bit 3 fit: pitch and height just hold the source rectangle
//                bits 4-5 placement (modulo 3)
//                bits 6-7 (targets) memory: 1 the source's, 2 the previous
//                target's, else its own
//   3 padding    canary bytes before a padded surface
//   4 pitch16, 6 height16, 8 formatRaw, 12 tilingRaw, 16 pitchRaw,
//   20 heightRaw, 24 variant
// Header, 52 bytes:
//   0 countSel   targets = (countSel & 0x7F) % 9; bit 7 with no targets: null arrays
//   1 entrySel   low nibble 1: straight into the portable unscaled path;
//                anything else: hoxSurface_RawTransfer
//                bits 4-5 x87 precision, bits 6-7 exceptions unmasked
//                (HostileCase::fpuPrecision, fpuTraps)
//   2 shapeSel   bit 0: the source rectangle is whole tiles of every layout,
//                128 x (1 + srcWidth % 4) by 64 x (1 + srcHeight % 2)
//                bits 1-2: steering (steerCase): 1 never, 2 or 3 always,
//                0 for two inputs in three (by a hash of all the bytes)
//                bit 3: lifecycle calls, faultSel bits 1-5
//                bits 4-5: 1 the transfer gets a null context, 2 a null request
//   3 faultSel   bit 0: executable memory is refused at random (seeded by
//                the source seed) during the call (steered: with bit 6 too)
//                bits 1-5: LifecycleCall bits
//   4 source surface, 32 srcX, 36 srcY, 40 srcWidth, 44 srcHeight, 48 seed
// Target, 60 bytes each, after the header:
//   0 surface, 28 x, 32 y, 36 width, 40 height (signed)
//   44 rectMode  bit 0 width = srcWidth, bit 1 height = srcHeight,
//                bit 2 origin (0, 0), bit 3 negate width, bit 4 negate height
//                steered inputs: bits 5-6 both set: this target is not
//                steered; bit 5 alone: a small origin; bit 6 alone: the
//                decoded scale factors
//   45 scaleSelX, 46 scaleSelY  < 0xF0: kScales[sel % n]; else the raw bits
//   47 flagsSel  < 0xF0: flagsSel % 4; else flagsRaw
//   48 scaleXRaw, 52 scaleYRaw, 56 flagsRaw
constexpr size_t kSurfaceBytes = 28;
constexpr size_t kHeaderBytes = 4 + kSurfaceBytes + 20;
constexpr size_t kTargetBytes = kSurfaceBytes + 32;
constexpr uint8_t kRawSelector = 0xFF;

constexpr uint32_t kFormatCodes[22] = {
    hoxFormat_BLOCK64_A,  hoxFormat_BLOCK64_B,  hoxFormat_RAW8,       hoxFormat_L8,
    hoxFormat_L4A4,       hoxFormat_L8_B,       hoxFormat_A8,         hoxFormat_BLOCK128_A,
    hoxFormat_BLOCK128_B, hoxFormat_BLOCK128_C, hoxFormat_R5G6B5,     hoxFormat_A1R5G5B5,
    hoxFormat_A4R4G4B4,   hoxFormat_RAW16,      hoxFormat_B8G8R8,     hoxFormat_A8R8G8B8,
    hoxFormat_A8B8G8R8,   hoxFormat_RAW32_A,    hoxFormat_RAW32_B,    hoxFormat_R8G8B8A8,
    hoxFormat_X8B8G8R8,   hoxFormat_LUM_ALPHA16,
};

// Size fields of the foreign codes: every whole-byte pixel, blocks' 4 bits,
// none, and sizes no layout has.
constexpr uint32_t kForeignSizes[8] = {0, 4, 8, 16, 24, 32, 12, 64};

// Scale factors worth trying, as IEEE single-precision bit patterns.
constexpr uint32_t kScaleBits[] = {
    0x3F800000,  // 1
    0x3F000000,  // 0.5
    0x40000000,  // 2
    0x3E800000,  // 0.25
    0x40800000,  // 4
    0x3DCCCCCD,  // 0.1
    0x40400000,  // 3
    0x3EAAAAAB,  // 1/3
    0x3F400000,  // 0.75
    0x3FC00000,  // 1.5
    0x41800000,  // 16
    0x3D800000,  // 1/16
    0x3D70F0F1,  // 1/17
    0x41880000,  // 17
    0x00000000,  // +0
    0x80000000,  // -0
    0xBF800000,  // -1
    0xBF000000,  // -0.5
    0x7FC00000,  // NaN
    0xFFC00000,  // -NaN
    0x7F800000,  // +infinity
    0xFF800000,  // -infinity
    0x00000001,  // smallest denormal
    0x00800000,  // smallest normal
    0x7F7FFFFF,  // largest finite
    0x0DA24260,  // 1e-30
    0x7149F2CA,  // 1e30
    0x3F7FFFFF,  // just below 1
    0x3F800001,  // just above 1
    0x41000000,  // 8
    0x3E000000,  // 0.125
    0x47800000,  // 65536
};
constexpr uint32_t kScaleCount = sizeof(kScaleBits) / sizeof(kScaleBits[0]);

uint32_t readU32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t readU16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void writeU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void writeU16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

float floatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t bitsFromFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

uint32_t bitsPerPixelOf(uint32_t format) { return (format >> 8) & 0xFF; }
uint32_t blockKindOf(uint32_t format) { return (format >> 16) & 0xFF; }
uint32_t formatIndexOf(uint32_t format) { return format & 0xFF; }

// Lowers the height so that the surface's rows hold at most `limit` bytes.
// A row longer than that keeps up to `longRows` bytes of rows (at least
// one row when it fits); otherwise the height becomes 0.
void clampSurface(HostileSurfaceShape &s, uint32_t limit = kMaxSurfaceBytes, uint32_t longRows = kMaxLazyTargetBytes) {
    uint32_t row = rowBytes(s.pitch);
    uint64_t bytes = uint64_t(row) * s.height;
    if (bytes <= limit) return;
    if (row <= limit) {
        s.height = limit / row;
    } else if (row <= longRows) {
        uint32_t rows = longRows / row;
        if (s.height > rows) s.height = rows;
    } else {
        s.height = 0;
    }
}

uint32_t decodeFormat(const uint8_t *p) {
    if (p[0] < 0xC0) return kFormatCodes[p[0] % 22];
    if (p[0] < 0xF0) return uint32_t(p[10] % 4) << 16 | kForeignSizes[p[9] % 8] << 8 | uint32_t(p[8] % 22);
    return readU32(p + 8);
}

HostileSurfaceShape decodeSurface(const uint8_t *p) {
    HostileSurfaceShape s;
    s.format = decodeFormat(p);
    s.tiling = p[1] < 0xF0 ? p[1] % 4u : readU32(p + 12);
    uint32_t pitchMode = p[2] & 3;
    uint32_t pitch16 = readU16(p + 4);
    if (pitchMode == 1) {
        s.pitch = uint32_t((uint64_t(pitch16) * bitsPerPixelOf(s.format) + 7) / 8);
    } else if (pitchMode == 2) {
        s.pitch = readU32(p + 16);
    } else if (pitchMode == 3) {
        s.pitch = 0u - pitch16;
    } else {
        s.pitch = pitch16;
    }
    s.height = (p[2] & 4) ? readU32(p + 20) : readU16(p + 6);
    s.placement = static_cast<Placement>(((p[2] >> 4) & 3) % 3);
    s.padding = p[3];
    s.variant = readU32(p + 24);
    clampSurface(s);
    return s;
}

// With the fit bit of its encoding, a surface just holds the source
// rectangle (bottom-up if its pitch was).
void fitToSourceRect(const uint8_t *p, const HostileCase &c, HostileSurfaceShape &s) {
    if ((p[2] & 8) == 0) return;
    bool bottomUp = (p[2] & 3) == 3;
    s.pitch = uint32_t((uint64_t(c.srcWidth) * bitsPerPixelOf(s.format) + 7) / 8);
    if (bottomUp) s.pitch = 0u - s.pitch;
    s.height = c.srcHeight;
    clampSurface(s);
}

void encodeSurface(const HostileSurfaceShape &s, uint8_t *p) {
    uint32_t formatSel = kRawSelector;
    for (uint32_t i = 0; i < 22; ++i) {
        if (kFormatCodes[i] == s.format) formatSel = i;
    }
    p[0] = uint8_t(formatSel);
    p[1] = s.tiling < 4 ? uint8_t(s.tiling) : kRawSelector;
    bool smallPitch = s.pitch <= 0xFFFF;
    bool bottomUp = !smallPitch && 0u - s.pitch <= 0xFFFF;
    bool smallHeight = s.height <= 0xFFFF;
    p[2] = uint8_t((bottomUp ? 3 : smallPitch ? 0 : 2) | (smallHeight ? 0 : 4) | uint32_t(s.placement) << 4);
    p[3] = uint8_t(s.padding);
    writeU16(p + 4, uint16_t(smallPitch ? s.pitch : bottomUp ? 0u - s.pitch : 0));
    writeU16(p + 6, uint16_t(smallHeight ? s.height : 0));
    writeU32(p + 8, s.format);
    writeU32(p + 12, s.tiling);
    writeU32(p + 16, s.pitch);
    writeU32(p + 20, s.height);
    writeU32(p + 24, s.variant);
}

float decodeScale(uint8_t selector, uint32_t raw) {
    return floatFromBits(selector < 0xF0 ? kScaleBits[selector % kScaleCount] : raw);
}

uint8_t scaleSelector(float f) {
    uint32_t bits = bitsFromFloat(f);
    for (uint32_t i = 0; i < kScaleCount; ++i) {
        if (kScaleBits[i] == bits) return uint8_t(i);
    }
    return kRawSelector;
}

int32_t negated(int32_t v) { return int32_t(0u - uint32_t(v)); }

bool isScaleOdd(float f, unsigned *feature) {
    uint32_t bits = bitsFromFloat(f);
    uint32_t exponent = (bits >> 23) & 0xFF;
    float magnitude = std::fabs(f);
    if (std::isnan(f)) *feature = kScaleNaN;
    else if (std::isinf(f)) *feature = kScaleInfinite;
    else if (f == 0.0f) *feature = kScaleZero;
    else if (bits >> 31) *feature = kScaleNegative;
    else if (exponent == 0) *feature = kScaleDenormal;
    else if (magnitude > 65536.0f || magnitude < 1.0f / 65536.0f) *feature = kScaleExtreme;
    else return false;
    return true;
}

// Tile of the tiled layouts by bits per pixel (the block formats share the
// rows of their bits per pixel); 0 x 0 where the layout holds no tile.
void tiledTile(uint32_t tiling, uint32_t format, uint32_t *width, uint32_t *height) {
    uint32_t bpp = bitsPerPixelOf(format);
    uint32_t index = formatIndexOf(format);
    *width = *height = 0;
    if (index == 14 || index == 20) return;
    static const uint32_t tiles2k[5][2] = {{0, 0}, {64, 64}, {64, 32}, {64, 16}, {32, 16}};
    static const uint32_t tiles4k[5][2] = {{0, 0}, {128, 64}, {64, 64}, {64, 32}, {32, 32}};
    uint32_t row = bpp == 4 ? 1 : bpp == 8 ? 2 : bpp == 16 ? 3 : bpp == 32 ? 4 : 0;
    const uint32_t(*tiles)[2] = tiling == hoxTiling_Tiled2K ? tiles2k : tiles4k;
    *width = tiles[row][0];
    *height = tiles[row][1];
}

void surfaceFeatures(const HostileSurfaceShape &s, uint64_t &mask) {
    uint32_t index = formatIndexOf(s.format);
    uint32_t bpp = bitsPerPixelOf(s.format);
    if (index > 21) mask |= uint64_t{1} << kUnknownFormatIndex;
    else if (kFormatCodes[index] != s.format) mask |= uint64_t{1} << kNonCatalogueCode;
    if (s.tiling > 2) mask |= uint64_t{1} << kTilingOutOfRange;
    if (s.pitch >= 0x80000000u && s.height != 0) mask |= uint64_t{1} << kBottomUp;
    if (rowBytes(s.pitch) > kMaxSurfaceBytes && s.height != 0) mask |= uint64_t{1} << kLongRows;
    if (s.pitch == 0 || s.height == 0) mask |= uint64_t{1} << kEmptySurface;
    if (bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) mask |= uint64_t{1} << kRaggedPitch;
    else if ((uint64_t(s.pitch) * 8) % bpp != 0) mask |= uint64_t{1} << kRaggedPitch;
    if (s.placement != Placement::FlushStart && ((s.placement == Placement::Padded ? s.padding
                                                                                    : uint64_t(s.pitch) * s.height) &
                                                 3) != 0) {
        mask |= uint64_t{1} << kUnalignedBase;
    }
    if (s.tiling == hoxTiling_Tiled2K || s.tiling == hoxTiling_Tiled4K) {
        uint32_t tw, th;
        tiledTile(s.tiling, s.format, &tw, &th);
        if (tw == 0) mask |= uint64_t{1} << kTiledWithoutTile;
        else if (surfaceWidth(s) % tw != 0 || s.height % th != 0) mask |= uint64_t{1} << kPartialTiles;
    }
}

uint32_t magnitude(int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); }

// Repeat count along one axis as the key packing forms it, when it is defined.
uint64_t repeatCount(uint32_t extent, float scale, uint32_t sourceExtent) {
    if (!(scale > 0.0f) || std::isinf(scale) || sourceExtent == 0) return 1;
    float reciprocal = 1.0f / scale;
    double spanned = double(float(extent)) * double(reciprocal);
    if (!(spanned < 1e18)) return ~uint64_t(0);
    uint64_t sw = uint64_t(spanned);
    return sw > sourceExtent ? sw / sourceExtent : 1;
}

// ---- Steering toward the generated path ---------------------------------------
// What the code generator serves, stated here on its own: formats it
// converts from and into, formats it copies to themselves, and the layout
// pairs it walks (from LINEAR into anything but TILED_2K, which takes only
// same-format copies of 16- and 32-bit pixels and of blocks; TILED_2K into
// TILED_2K; TILED_4K into TILED_4K in one format). 24-bit B8G8R8 and
// X8B8G8R8 have no tiles.
constexpr uint32_t kSteerFrom[] = {
    hoxFormat_L8,       hoxFormat_L4A4,     hoxFormat_L8_B,     hoxFormat_A8,       hoxFormat_R5G6B5,
    hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4, hoxFormat_B8G8R8,   hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8,
    hoxFormat_R8G8B8A8, hoxFormat_X8B8G8R8,
};
constexpr uint32_t kSteerInto[] = {
    hoxFormat_L8,       hoxFormat_L4A4,     hoxFormat_L8_B,   hoxFormat_A8,       hoxFormat_R5G6B5,
    hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4, hoxFormat_RAW16,  hoxFormat_B8G8R8,   hoxFormat_A8R8G8B8,
    hoxFormat_A8B8G8R8, hoxFormat_X8B8G8R8,
};
constexpr uint32_t kSteerCopies[] = {
    hoxFormat_BLOCK64_A,  hoxFormat_BLOCK64_B,  hoxFormat_RAW8,     hoxFormat_L8,       hoxFormat_A8,
    hoxFormat_BLOCK128_A, hoxFormat_BLOCK128_C, hoxFormat_R5G6B5,   hoxFormat_A4R4G4B4, hoxFormat_RAW16,
    hoxFormat_B8G8R8,     hoxFormat_A8R8G8B8,   hoxFormat_RAW32_A,  hoxFormat_X8B8G8R8,
};
template <size_t N>
constexpr size_t countOf(const uint32_t (&)[N]) { return N; }

bool inList(uint32_t format, const uint32_t *list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == format) return true;
    return false;
}
bool isBlockCode(uint32_t format) { return (format & 0x30000) != 0; }
bool hasNoTiles(uint32_t format) { return format == hoxFormat_B8G8R8 || format == hoxFormat_X8B8G8R8; }

// A surface that holds the source rectangle exactly, keeping the decoded
// placement and variant's routine bits.
void fitSteered(HostileSurfaceShape &s, uint32_t format, uint32_t tiling, const HostileCase &c) {
    s.format = format;
    s.tiling = tiling;
    s.pitch = c.srcWidth * bitsPerPixelOf(format) / 8;
    s.height = c.srcHeight;
    s.variant &= 3;
}

// The layout of a target of a steered source in layout `sourceTiling`, chosen
// by `selector` among those the generator walks for the pair.
uint32_t steeredTargetTiling(uint32_t sourceTiling, uint32_t format, bool copy, uint8_t selector) {
    if (sourceTiling != hoxTiling_Linear) return sourceTiling;
    if (hasNoTiles(format)) return hoxTiling_Linear;
    uint32_t bits = bitsPerPixelOf(format);
    bool twoKServed = copy && (bits == 16 || bits == 32 || isBlockCode(format));
    uint32_t tiling = selector % 3;
    if (tiling == hoxTiling_Tiled2K && !twoKServed) tiling = hoxTiling_Tiled4K;
    return tiling;
}

// Reshapes a decoded case so that routines can serve its targets: a source
// in a format and layout the generator reads, a rectangle of whole tiles in
// every layout (256 or 512 x 64 or 128), and targets that hold it in a pair
// and layout the generator serves. The decoded bytes still choose among
// those, and some targets keep a small origin or their decoded factors, so
// the routing rules meet them too.
void steerCase(HostileCase &c, const uint8_t *bytes) {
    const uint8_t *sp = bytes + 4;
    c.srcWidth = 256 * (1 + c.srcWidth % 2);
    c.srcHeight = 64 * (1 + c.srcHeight % 2);
    c.srcX = c.srcY = 0;
    bool copiesOnly = (sp[0] & 0x80) != 0;
    uint32_t sourceFormat = copiesOnly ? kSteerCopies[sp[0] % countOf(kSteerCopies)]
                                       : kSteerFrom[sp[0] % countOf(kSteerFrom)];
    uint32_t sourceTiling = hasNoTiles(sourceFormat) ? uint32_t(hoxTiling_Linear) : sp[1] % 3u;
    fitSteered(c.source, sourceFormat, sourceTiling, c);
    if ((sp[2] & 3) == 3) c.source.pitch = 0u - c.source.pitch;  // bottom-up: served portably
    clampSurface(c.source, kMaxSourceBytes, 0);
    bool sourceConverts = inList(sourceFormat, kSteerFrom, countOf(kSteerFrom));
    for (uint32_t i = 0; i < c.targetCount; ++i) {
        const uint8_t *p = bytes + kHeaderBytes + i * kTargetBytes;
        HostileTargetShape &t = c.targets[i];
        uint8_t mode = p[44];
        if ((mode & 0x60) == 0x60) continue;
        bool canCopy = inList(sourceFormat, kSteerCopies, countOf(kSteerCopies));
        bool mustCopy = sourceTiling == hoxTiling_Tiled4K || !sourceConverts;
        bool copy = mustCopy || (canCopy && (p[0] & 0x80) != 0);
        uint32_t format = copy ? sourceFormat : kSteerInto[p[0] % countOf(kSteerInto)];
        if (sourceTiling != hoxTiling_Linear && hasNoTiles(format)) format = sourceFormat, copy = true;
        uint32_t tiling = steeredTargetTiling(sourceTiling, format, copy, p[1]);
        fitSteered(t.surface, format, tiling, c);
        t.rect = TargetRect{0, 0, int32_t(c.srcWidth), int32_t(c.srcHeight)};
        if ((mode & 0x60) == 0x20) {
            t.rect.x = p[28] % 8;
            t.rect.y = p[32] % 4;
            t.surface.pitch += (t.rect.x * bitsPerPixelOf(format) + 7) / 8;
            t.surface.height += uint32_t(t.rect.y);
            if (tiling != hoxTiling_Linear) {
                // Whole tiles again: the tiled layouts take any pitch, but
                // keep the surface a whole number of tile rows.
                t.surface.pitch = c.srcWidth * 2 * bitsPerPixelOf(format) / 8;
                t.surface.height = c.srcHeight * 2;
            }
        }
        if ((mode & 0x60) != 0x40) t.scaleX = t.scaleY = 1.0f;
        t.flags = 0;
        t.steered = true;
        clampSurface(t.surface);
    }
}

// A target whose encoding names other memory takes that memory's size and place.
void shareMemory(HostileCase &c) {
    for (uint32_t i = 0; i < c.targetCount; ++i) {
        HostileTargetShape &t = c.targets[i];
        if (t.memory == kOwnMemory) continue;
        const HostileSurfaceShape &owner = t.memory == kSourceMemory ? c.source : c.targets[t.memory].surface;
        t.surface.pitch = owner.pitch;
        t.surface.height = owner.height;
        t.surface.placement = owner.placement;
        t.surface.padding = owner.padding;
    }
}

// Whether the input is steered: as its header says, or, where it leaves the
// choice open, for two inputs in three (FNV-1a over the bytes), so that
// mutations of any input land on both sides.
bool isSteered(const uint8_t *data, size_t size, uint8_t shapeSel) {
    uint32_t marker = (shapeSel >> 1) & 3;
    if (marker != 0) return marker >= 2;
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash % 3 != 0;
}

}  // namespace

uint32_t surfaceWidth(const HostileSurfaceShape &s) {
    uint32_t bpp = bitsPerPixelOf(s.format);
    return bpp == 0 ? 0 : uint32_t(s.pitch * 8u) / bpp;
}

HostileCase decodeHostileCase(const uint8_t *data, size_t size) {
    uint8_t bytes[kHeaderBytes + kMaxHostileTargets * kTargetBytes] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    HostileCase c;
    c.targetCount = (bytes[0] & 0x7F) % (kMaxHostileTargets + 1);
    c.nullArrays = c.targetCount == 0 && (bytes[0] & 0x80) != 0;
    c.entry = (bytes[1] & 0xF) == 1 ? Entry::PortableUnscaled : Entry::RawTransfer;
    c.fpuPrecision = uint8_t((bytes[1] >> 4) & 3);
    c.fpuTraps = uint8_t(bytes[1] >> 6);
    bool steered = isSteered(data, size, bytes[2]);
    c.memoryFaults = steered ? (bytes[3] & 0x41) == 0x41 : (bytes[3] & 1) != 0;
    c.lifecycle = (bytes[2] & 8) != 0 ? uint8_t((bytes[3] >> 1) & 0x1F) : 0;
    uint32_t nullSel = (bytes[2] >> 4) & 3;
    c.nullEntry = nullSel == 1 ? NullEntry::Context : nullSel == 2 ? NullEntry::Request : NullEntry::None;
    c.source = decodeSurface(bytes + 4);
    c.srcX = readU32(bytes + 32);
    c.srcY = readU32(bytes + 36);
    c.srcWidth = readU32(bytes + 40);
    c.srcHeight = readU32(bytes + 44);
    if (bytes[2] & 1) {
        c.srcWidth = 128 * (1 + c.srcWidth % 4);
        c.srcHeight = 64 * (1 + c.srcHeight % 2);
    }
    c.sourceSeed = readU32(bytes + 48);
    fitToSourceRect(bytes + 4, c, c.source);
    clampSurface(c.source, kMaxSourceBytes, 0);
    for (uint32_t i = 0; i < c.targetCount; ++i) {
        const uint8_t *p = bytes + kHeaderBytes + i * kTargetBytes;
        HostileTargetShape &t = c.targets[i];
        t.surface = decodeSurface(p);
        fitToSourceRect(p, c, t.surface);
        t.rect.x = int32_t(readU32(p + 28));
        t.rect.y = int32_t(readU32(p + 32));
        t.rect.width = int32_t(readU32(p + 36));
        t.rect.height = int32_t(readU32(p + 40));
        uint8_t mode = p[44];
        if (mode & 1) t.rect.width = int32_t(c.srcWidth);
        if (mode & 2) t.rect.height = int32_t(c.srcHeight);
        if (mode & 4) t.rect.x = t.rect.y = 0;
        if (mode & 8) t.rect.width = negated(t.rect.width);
        if (mode & 16) t.rect.height = negated(t.rect.height);
        t.scaleX = decodeScale(p[45], readU32(p + 48));
        t.scaleY = decodeScale(p[46], readU32(p + 52));
        t.flags = p[47] < 0xF0 ? p[47] % 4u : readU32(p + 56);
        uint32_t memorySel = p[2] >> 6;
        if (memorySel == 1) t.memory = kSourceMemory;
        if (memorySel == 2 && i > 0) t.memory = int32_t(i - 1);
    }
    if (steered) steerCase(c, bytes);
    shareMemory(c);
    return c;
}

std::vector<uint8_t> encodeHostileCase(const HostileCase &c, bool shaped) {
    uint32_t count = c.targetCount > kMaxHostileTargets ? kMaxHostileTargets : c.targetCount;
    std::vector<uint8_t> bytes(kHeaderBytes + count * kTargetBytes, 0);
    bytes[0] = uint8_t(count | (count == 0 && c.nullArrays ? 0x80 : 0));
    bytes[1] = uint8_t((c.entry == Entry::PortableUnscaled ? 1 : 0) | (c.fpuPrecision & 3) << 4 | (c.fpuTraps & 3) << 6);
    bytes[3] = uint8_t((c.memoryFaults ? 1 : 0) | (c.lifecycle & 0x1F) << 1);
    // Written unsteered: the bytes decode to `c` itself.
    bytes[2] = uint8_t(2 | (c.lifecycle != 0 ? 8 : 0) |
                       (c.nullEntry == NullEntry::Context ? 0x10 : c.nullEntry == NullEntry::Request ? 0x20 : 0));
    HostileSurfaceShape source = c.source;
    clampSurface(source, kMaxSourceBytes, 0);
    encodeSurface(source, &bytes[4]);
    writeU32(&bytes[32], c.srcX);
    writeU32(&bytes[36], c.srcY);
    writeU32(&bytes[40], c.srcWidth);
    writeU32(&bytes[44], c.srcHeight);
    writeU32(&bytes[48], c.sourceSeed);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *p = &bytes[kHeaderBytes + i * kTargetBytes];
        const HostileTargetShape &t = c.targets[i];
        HostileSurfaceShape surface = t.surface;
        clampSurface(surface);
        encodeSurface(surface, p);
        if (t.memory == kSourceMemory) p[2] |= 0x40;
        if (t.memory >= 0 && uint32_t(t.memory) + 1 == i) p[2] |= 0x80;
        writeU32(p + 28, uint32_t(t.rect.x));
        writeU32(p + 32, uint32_t(t.rect.y));
        writeU32(p + 36, uint32_t(t.rect.width));
        writeU32(p + 40, uint32_t(t.rect.height));
        p[44] = 0;
        p[45] = scaleSelector(t.scaleX);
        p[46] = scaleSelector(t.scaleY);
        p[47] = t.flags < 4 ? uint8_t(t.flags) : kRawSelector;
        writeU32(p + 48, bitsFromFloat(t.scaleX));
        writeU32(p + 52, bitsFromFloat(t.scaleY));
        writeU32(p + 56, t.flags);
        if (shaped) {
            p[2] |= 8;
            p[44] = 1 | 2 | 4;
        }
    }
    if (shaped) {
        bytes[2] |= 1;
        bytes[4 + 2] |= 8;
        // The sizes as the shape bit reads them back.
        writeU32(&bytes[40], c.srcWidth / 128 - 1);
        writeU32(&bytes[44], c.srcHeight / 64 - 1);
    }
    return bytes;
}

uint64_t hostileFeatures(const HostileCase &c) {
    uint64_t mask = 0;
    if (c.targetCount == 0) mask |= uint64_t{1} << kNoTargets;
    if (c.nullArrays) mask |= uint64_t{1} << kNullArrays;
    surfaceFeatures(c.source, mask);
    uint32_t sourceWidth = surfaceWidth(c.source);
    if (c.srcWidth > sourceWidth || c.srcHeight > c.source.height) mask |= uint64_t{1} << kSourceRectOversize;
    if (c.srcWidth == 0 || c.srcHeight == 0) mask |= uint64_t{1} << kZeroRect;
    if (uint64_t(c.srcX) + c.srcWidth > sourceWidth || uint64_t(c.srcY) + c.srcHeight > c.source.height) {
        mask |= uint64_t{1} << kOriginOutside;
    }
    if ((c.srcX | c.srcY | c.srcWidth | c.srcHeight) >> 31) mask |= uint64_t{1} << kHugeCoordinate;
    if (uint64_t(c.srcWidth) * c.srcHeight >> 32) mask |= uint64_t{1} << kAreaOverflow;
    if (c.nullEntry != NullEntry::None) mask |= uint64_t{1} << kNullEntry;
    if (c.lifecycle != 0) mask |= uint64_t{1} << kLifecycleCalls;
    if (c.fpuPrecision != 0 || c.fpuTraps != 0) mask |= uint64_t{1} << kFpuSettings;
    for (uint32_t i = 0; i < c.targetCount && i < kMaxHostileTargets; ++i) {
        const HostileTargetShape &t = c.targets[i];
        surfaceFeatures(t.surface, mask);
        if (t.steered) mask |= uint64_t{1} << kSteered;
        if (t.memory != kOwnMemory) mask |= uint64_t{1} << kSharedMemory;
        uint32_t width = surfaceWidth(t.surface);
        uint32_t w = magnitude(t.rect.width), h = magnitude(t.rect.height);
        if (w > width || h > t.surface.height) mask |= uint64_t{1} << kTargetRectOversize;
        if (t.rect.width < 0 || t.rect.height < 0) mask |= uint64_t{1} << kNegativeRect;
        if (w == 0 || h == 0) mask |= uint64_t{1} << kZeroRect;
        if (t.rect.x < 0 || t.rect.y < 0 || uint64_t(uint32_t(t.rect.x)) + w > width ||
            uint64_t(uint32_t(t.rect.y)) + h > t.surface.height) {
            mask |= uint64_t{1} << kOriginOutside;
        }
        if ((w | h) >> 31 || uint32_t(t.rect.x) >> 31 || uint32_t(t.rect.y) >> 31) mask |= uint64_t{1} << kHugeCoordinate;
        if (uint64_t(w) * h >> 32) mask |= uint64_t{1} << kAreaOverflow;
        unsigned feature;
        if (isScaleOdd(t.scaleX, &feature)) mask |= uint64_t{1} << feature;
        if (isScaleOdd(t.scaleY, &feature)) mask |= uint64_t{1} << feature;
        if (t.flags & ~3u) mask |= uint64_t{1} << kUndefinedFlagBits;
        if (((blockKindOf(c.source.format) ^ blockKindOf(t.surface.format)) & 3) != 0) {
            mask |= uint64_t{1} << kBlockMismatch;
        }
        if ((t.flags & hoxTargetFlag_Scaled) &&
            (repeatCount(uint32_t(t.rect.width), t.scaleX, c.srcWidth) > 16 ||
             repeatCount(uint32_t(t.rect.height), t.scaleY, c.srcHeight) > 16)) {
            mask |= uint64_t{1} << kRepeatOverflow;
        }
    }
    return mask;
}

const char *hostileFeatureName(unsigned feature) {
    static const char *const names[kHostileFeatureCount] = {
        "no targets",          "null arrays",          "format index above 21", "code not in the catalogue",
        "tiling above 2",      "tiled without a tile", "empty surface",         "pitch not whole pixels",
        "partial tiles",       "source rect oversize", "target rect oversize",  "negative rect size",
        "zero rect size",      "origin outside",       "scale zero",            "scale negative",
        "scale NaN",           "scale infinite",       "scale denormal",        "scale extreme",
        "undefined flag bits", "huge coordinate",      "area over 2^32",        "block kind mismatch",
        "unaligned base",      "repeat count over 16", "steered to routines",   "bottom-up surface",
        "rows over 1 MiB",     "shared memory",        "null context/request",  "lifecycle calls",
        "host FPU settings",
    };
    return feature < kHostileFeatureCount ? names[feature] : "?";
}

}  // namespace hoxtest
