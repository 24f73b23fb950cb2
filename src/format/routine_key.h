// The 32-bit key under which a generated routine is cached, its bit fields,
// and the packing of a key for one target of a request.
//
// Layout, bit 0 the least significant:
//   0-4   sourceFormat   source format index (low five bits)
//   5-9   targetFormat   target format index (low five bits)
//   10-11 sourceVariant  source variant word, low two bits
//   12-13 targetVariant  target variant word, low two bits
//   14-15 sourceTiling   source tiling, low two bits
//   16-17 targetTiling   target tiling, low two bits
//   18    codeAllowed    always 1 (nothing reads it)
//   19    (constant 1)
//   20    alignedX       both widths are whole numbers of their tiles
//   21    alignedY       both heights are whole numbers of their tiles
//   22    (constant 1)
//   23-26 repeatY        vertical repeat count - 1 (scaled targets only)
//   27-30 repeatX        horizontal repeat count - 1 (scaled targets only)
//   31    (constant 0)
#pragma once

#include <cstdint>

#include "format/exact_scale.h"
#include "hox.h"

namespace hox {

using RoutineKey = uint32_t;

// One bit field of a key: `width` bits starting at bit `shift`.
struct KeyField {
    uint32_t shift;
    uint32_t width;

    constexpr uint32_t valueMask() const { return (1u << width) - 1u; }
    constexpr RoutineKey keyMask() const { return valueMask() << shift; }
    constexpr uint32_t read(RoutineKey key) const { return (key >> shift) & valueMask(); }
    // Stores `value` masked to the field's width; other bits are kept.
    constexpr RoutineKey write(RoutineKey key, uint32_t value) const {
        return (key & ~keyMask()) | ((value & valueMask()) << shift);
    }
};

namespace keyField {
inline constexpr KeyField sourceFormat{0, 5};
inline constexpr KeyField targetFormat{5, 5};
inline constexpr KeyField sourceVariant{10, 2};
inline constexpr KeyField targetVariant{12, 2};
inline constexpr KeyField sourceTiling{14, 2};
inline constexpr KeyField targetTiling{16, 2};
inline constexpr KeyField codeAllowed{18, 1};
inline constexpr KeyField alignedX{20, 1};
inline constexpr KeyField alignedY{21, 1};
inline constexpr KeyField repeatY{23, 4};
inline constexpr KeyField repeatX{27, 4};
}  // namespace keyField

// Bits 19 and 22 are set in every key, bit 31 in none.
inline constexpr RoutineKey kKeyConstantOnes = (1u << 19) | (1u << 22);
inline constexpr RoutineKey kKeyConstantZeros = 1u << 31;
// Both repeat fields together: all zero means the key is unscaled.
inline constexpr RoutineKey kKeyRepeatBits = keyField::repeatY.keyMask() | keyField::repeatX.keyMask();
// Largest repeat count a field holds; larger counts saturate to it.
inline constexpr uint32_t kMaxRepeatCount = 16;

static_assert(kKeyRepeatBits == 0x7F800000u, "repeat fields are bits 23-30");
static_assert((keyField::sourceFormat.keyMask() | keyField::targetFormat.keyMask() |
               keyField::sourceVariant.keyMask() | keyField::targetVariant.keyMask() |
               keyField::sourceTiling.keyMask() | keyField::targetTiling.keyMask()) == 0x3FFFFu,
              "descriptive fields fill bits 0-17 without overlap");
static_assert((keyField::codeAllowed.keyMask() | kKeyConstantOnes | keyField::alignedX.keyMask() |
               keyField::alignedY.keyMask() | kKeyRepeatBits | kKeyConstantZeros | 0x3FFFFu) ==
                  0xFFFFFFFFu,
              "the fields cover all 32 bits");
static_assert(keyField::repeatX.valueMask() + 1 == kMaxRepeatCount, "four-bit repeat fields");

// ---- Reading a key ---------------------------------------------------------

constexpr uint32_t keySourceFormat(RoutineKey key) { return keyField::sourceFormat.read(key); }
constexpr uint32_t keyTargetFormat(RoutineKey key) { return keyField::targetFormat.read(key); }
constexpr uint32_t keySourceVariant(RoutineKey key) { return keyField::sourceVariant.read(key); }
constexpr uint32_t keyTargetVariant(RoutineKey key) { return keyField::targetVariant.read(key); }
constexpr uint32_t keySourceTiling(RoutineKey key) { return keyField::sourceTiling.read(key); }
constexpr uint32_t keyTargetTiling(RoutineKey key) { return keyField::targetTiling.read(key); }
constexpr bool keyAlignedX(RoutineKey key) { return keyField::alignedX.read(key) != 0; }
constexpr bool keyAlignedY(RoutineKey key) { return keyField::alignedY.read(key) != 0; }
// Repeat counts, 1 to 16: how often the source width (height) is repeated.
constexpr uint32_t keyRepeatCountX(RoutineKey key) { return keyField::repeatX.read(key) + 1; }
constexpr uint32_t keyRepeatCountY(RoutineKey key) { return keyField::repeatY.read(key) + 1; }
// True when either repeat field is non-zero: the key is that of a scaled,
// repeating target, for which no routine is generated.
constexpr bool keyHasRepeats(RoutineKey key) { return (key & kKeyRepeatBits) != 0; }

// ---- Building a key from its fields ----------------------------------------

struct RoutineKeyFields {
    uint32_t sourceFormat;   // format index; low five bits are kept
    uint32_t targetFormat;
    uint32_t sourceVariant;  // low two bits are kept
    uint32_t targetVariant;
    uint32_t sourceTiling;   // low two bits are kept
    uint32_t targetTiling;
    bool alignedX;
    bool alignedY;
    uint32_t repeatCountX;   // 1..16; 0 is taken as 1, above 16 as 16
    uint32_t repeatCountY;
};

constexpr uint32_t repeatFieldValue(uint32_t count) {
    return count == 0 ? 0 : (count > kMaxRepeatCount ? kMaxRepeatCount : count) - 1;
}

constexpr RoutineKey composeRoutineKey(const RoutineKeyFields &f) {
    RoutineKey key = kKeyConstantOnes;
    key = keyField::sourceFormat.write(key, f.sourceFormat);
    key = keyField::targetFormat.write(key, f.targetFormat);
    key = keyField::sourceVariant.write(key, f.sourceVariant);
    key = keyField::targetVariant.write(key, f.targetVariant);
    key = keyField::sourceTiling.write(key, f.sourceTiling);
    key = keyField::targetTiling.write(key, f.targetTiling);
    key = keyField::codeAllowed.write(key, 1);
    key = keyField::alignedX.write(key, f.alignedX ? 1 : 0);
    key = keyField::alignedY.write(key, f.alignedY ? 1 : 0);
    key = keyField::repeatX.write(key, repeatFieldValue(f.repeatCountX));
    key = keyField::repeatY.write(key, repeatFieldValue(f.repeatCountY));
    return key;
}

// A8R8G8B8 LINEAR source, R5G6B5 TILED_2K target, both 64 x 32.
static_assert(composeRoutineKey({15, 10, 0, 0, 0, 1, true, true, 1, 1}) == 0x7D014Fu, "");
static_assert(composeRoutineKey({15, 10, 0, 0, 0, 1, true, true, 2, 4}) == 0x9FD014Fu, "");
static_assert(keyRepeatCountX(0x9FD014Fu) == 2 && keyRepeatCountY(0x9FD014Fu) == 4, "");

// ---- Packing the key of a target -------------------------------------------

// True when target `targetIndex` is flagged scaled and either of its factors
// is unusable. Such a target is refused before anything is written.
bool scaledTargetHasUnusableFactors(const RawTransferRequest *request, uint32_t targetIndex);

// How often `sourceSize` fits into the scaled extent of a rectangle side of
// `rectSize` pixels at `factor` target pixels per source pixel, at least 1
// and at most 16. The extent is trunc(rectSize * (1 / factor)), with the
// reciprocal rounded to single precision first: 300 at 0.1 spans 3000.
// Unusable factors, extents of 2^32 and more, and a zero `sourceSize` under
// a non-zero extent saturate at 16.
uint32_t scaledRepeatCount(uint32_t rectSize, ScaleFactor factor, uint32_t sourceSize);

// True when both sides are non-zero whole multiples of their tiles; a zero
// tile (a layout that has none for the format) is never aligned.
bool sidesFitTiles(uint32_t rectSize, uint32_t targetTile, uint32_t sourceSize, uint32_t sourceTile);

// The key of target `targetIndex` of `request`. No side effects, no failure.
RoutineKey packRoutineKey(const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
