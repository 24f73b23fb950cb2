// Packing of routine keys from requests: fields, alignment bits and the
// repeat fields of scaled targets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/transfer_request.h"
#include "format/routine_key.h"

namespace {

using hox::RoutineKey;
using hoxtest::surfaceDesc;
using hoxtest::targetRect;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One source and one target, with the key they must pack to. The table fills it by position, so
// reordering fields here silently changes the meaning of rows whose types still fit.
struct KeyCase {
    const char *what;
    // Format, tiling and variant are cut to their field widths when packed: format 0x20FF keeps
    // its low five bits and becomes 31, variant 0xFFFFFFFE keeps two and becomes 2.
    uint32_t sourceFormat, sourceTiling, sourceVariant;
    uint32_t srcWidth, srcHeight;
    uint32_t targetFormat, targetTiling, targetVariant;
    // Signed, so that a row can hold -32. Taken unsigned that is 0xFFFFFFE0, still a multiple of
    // 32, which is why its row expects X alignment.
    int32_t rectWidth, rectHeight;
    // A scaled target spans rectangle size divided by factor in the source; without the scaled
    // flag the factors must not influence the key, even as NaN or 0.
    float scaleX, scaleY;
    uint32_t flags;
    RoutineKey expected;
};

// Keys spelt out with the layout, to keep the table readable.
constexpr RoutineKey key(uint32_t sf, uint32_t tf, uint32_t st, uint32_t tt, bool ax, bool ay, uint32_t rx = 1,
                         uint32_t ry = 1, uint32_t sv = 0, uint32_t tv = 0) {
    // The initializer is positional and puts the variants before the tilings, while this helper
    // takes tilings first so that the variants can default to 0. Repeat arguments are counts
    // starting at 1, not raw field values.
    return hox::composeRoutineKey({sf, tf, sv, tv, st, tt, ax, ay, rx, ry});
}

constexpr uint32_t S = hoxTargetFlag_Scaled;
constexpr uint32_t P = hoxTargetFlag_PortableOnly;

// Hex rows pin the bits, the others go through key(). In 0x7D014F, 0x14F is source format 15 plus
// target format 10 shifted by 5, 0x10000 is target tiling 1, and 0x7C0000 is bits 18-22 with both
// alignment bits set. Scaling by 0.5 x 0.25 spans 128 / 64 = 2 source widths and 128 / 32 = 4
// heights. Counts are stored less one, height in bits 23-26 and width in bits 27-30, so 3 << 23
// and 1 << 27 add 0x9800000, giving 0x9FD014F.
const KeyCase kKeyCases[] = {
    {"A8R8G8B8 linear into R5G6B5 2K, 64 x 32", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_R5G6B5, 1, 0, 64, 32, 1.0f,
     1.0f, 0, 0x7D014F},
    {"the same, scaled 0.5 x 0.25 spans 128 x 128", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_R5G6B5, 1, 0, 64, 32,
     0.5f, 0.25f, S, 0x9FD014F},
    {"portable-only flag does not enter the key", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_R5G6B5, 1, 0, 64, 32,
     0.5f, 0.25f, S | P, 0x9FD014F},
    {"factors of exactly 1.0 flagged scaled", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_R5G6B5, 1, 0, 64, 32, 1.0f,
     1.0f, S, 0x7D014F},
    {"unscaled target ignores whatever its factors hold", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_R5G6B5, 1, 0, 64,
     32, kNaN, 0.0f, 0, 0x7D014F},
    {"variant bits 2 and up ignored", hoxFormat_A8R8G8B8, 0, 0xFFFFFFFC, 64, 32, hoxFormat_R5G6B5, 1, 0x100, 64, 32,
     1.0f, 1.0f, 0, 0x7D014F},
    {"low variant bits enter their fields", hoxFormat_A8R8G8B8, 0, 0xFFFFFFFE, 64, 32, hoxFormat_R5G6B5, 1, 0x101, 64,
     32, 1.0f, 1.0f, 0, key(15, 10, 0, 1, true, true, 1, 1, 2, 1)},
    {"300 wide at 0.1 spans 3000 of a 1000-wide source", hoxFormat_A8R8G8B8, 0, 0, 1000, 32, hoxFormat_A8R8G8B8, 0, 0,
     300, 32, 0.1f, 1.0f, S, key(15, 15, 0, 0, false, true, 3, 1)},
    {"extent equal to the source width counts once", hoxFormat_L8, 0, 0, 128, 1, hoxFormat_L8, 0, 0, 64, 1, 0.5f, 1.0f,
     S, key(3, 3, 0, 0, false, true)},
    {"two and a half source widths count twice", hoxFormat_L8, 0, 0, 128, 1, hoxFormat_L8, 0, 0, 80, 1, 0.25f, 1.0f, S,
     key(3, 3, 0, 0, false, true, 2, 1)},
    {"vertical repeats from scaleY", hoxFormat_L8, 0, 0, 128, 10, hoxFormat_L8, 0, 0, 128, 10, 1.0f, 0.125f, S,
     key(3, 3, 0, 0, true, true, 1, 8)},
    {"rectangle width 0 is never aligned", hoxFormat_A8R8G8B8, 0, 0, 0, 32, hoxFormat_R5G6B5, 1, 0, 0, 32, 1.0f, 1.0f,
     0, key(15, 10, 0, 1, false, true)},
    {"alignment tests each side against its tiles, not equality", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_R5G6B5, 1, 0,
     128, 16, 1.0f, 1.0f, 0, key(15, 10, 0, 1, true, true)},
    {"a width off the target tile is not aligned", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_R5G6B5, 1, 0, 63, 32,
     1.0f, 1.0f, 0, key(15, 10, 0, 1, false, true)},
    {"a source width off its tile is not aligned", hoxFormat_A8R8G8B8, 0, 0, 65, 32, hoxFormat_R5G6B5, 1, 0, 64, 32,
     1.0f, 1.0f, 0, key(15, 10, 0, 1, false, true)},
    {"negative rectangle width is taken unsigned", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_A8R8G8B8, 0, 0, -32, 32,
     1.0f, 1.0f, 0, key(15, 15, 0, 0, true, true)},
    {"tile-less 24-bit tiled target is not aligned", hoxFormat_A8R8G8B8, 0, 0, 64, 32, hoxFormat_B8G8R8, 2, 0, 64, 32,
     1.0f, 1.0f, 0, key(15, 14, 0, 2, false, false)},
    {"tile-less X8B8G8R8 tiled source is not aligned", hoxFormat_X8B8G8R8, 1, 0, 64, 32, hoxFormat_A8R8G8B8, 0, 0, 64,
     32, 1.0f, 1.0f, 0, key(20, 15, 1, 0, false, false)},
    {"unknown tiling 3 keeps two bits and is not aligned", hoxFormat_A8R8G8B8, 3, 0, 64, 32, hoxFormat_A8R8G8B8, 0, 0,
     64, 32, 1.0f, 1.0f, 0, key(15, 15, 3, 0, false, false)},
    {"format index above 21 keeps five bits and is not aligned", 0x20FF, 0, 0, 64, 32, hoxFormat_A8R8G8B8, 0, 0, 64, 32,
     1.0f, 1.0f, 0, key(31, 15, 0, 0, false, false)},
};

TEST(RoutineKeyPacking, TableOfTargets) {
    for (const KeyCase &c : kKeyCases) {
        // The descriptors carry a null pointer, so packing has to work from the descriptions and
        // sizes alone, without touching pixels.
        hoxtest::TransferRequest builder(surfaceDesc(c.sourceFormat, c.sourceTiling, nullptr, 4096, 64, c.sourceVariant),
                                         0, 0, c.srcWidth, c.srcHeight);
        builder.addTarget(surfaceDesc(c.targetFormat, c.targetTiling, nullptr, 4096, 64, c.targetVariant),
                          targetRect(0, 0, c.rectWidth, c.rectHeight), c.scaleX, c.scaleY, c.flags);
        RoutineKey k = hox::packRoutineKey(builder.get(), 0);
        // The hex manipulator stays in force for the rest of the message, so the expected key
        // prints in hex too.
        EXPECT_EQ(k, c.expected) << c.what << ": got 0x" << std::hex << k << ", expected 0x" << c.expected;
        // Bits 18, 19 and 22 are set and bit 31 clear in every key.
        EXPECT_EQ(k & 0x804C0000u, 0x004C0000u) << c.what;
    }
}

// Every field at the bit position the key's table gives, written out in hex
// rather than composed: formats in bits 0-4 and 5-9, variants in 10-11 and
// 12-13, tilings in 14-15 and 16-17, then bits 18-22 and the repeat fields.
TEST(RoutineKeyPacking, FieldsSitAtTheirBitPositions) {
    struct Case { const char *what; uint32_t sf, st, sv, tf, tt, tv; RoutineKey expected; };
    const Case cases[] = {
        // 0x15 | 0x0F << 5 | 1 << 10 | 2 << 12 | 2 << 14 | 2 << 16 | 0x7C0000
        {"TILED_4K LUM_ALPHA16 into TILED_4K A8R8G8B8", hoxFormat_LUM_ALPHA16, 2, 1, hoxFormat_A8R8G8B8, 2, 2,
         0x7EA5F5},
        // 0x03 | 0x10 << 5 | 3 << 10 | 0 << 12 | 1 << 14 | 0 << 16 | 0x7C0000
        {"TILED_2K L8 into LINEAR A8B8G8R8", hoxFormat_L8, 1, 3, hoxFormat_A8B8G8R8, 0, 0, 0x7C4E03},
    };
    for (const Case &c : cases) {
        // The expected values include 0x7C0000, so 64 x 64 has to be whole tiles for both surfaces
        // of a case. A linear L8 target would not fit here, since its tile is 128 pixels wide.
        hoxtest::TransferRequest builder(surfaceDesc(c.sf, c.st, nullptr, 4096, 256, c.sv), 0, 0, 64, 64);
        builder.addTarget(surfaceDesc(c.tf, c.tt, nullptr, 4096, 256, c.tv), targetRect(0, 0, 64, 64));
        EXPECT_EQ(hox::packRoutineKey(builder.get(), 0), c.expected) << c.what;
    }
}

TEST(RoutineKeyPacking, TargetsAreKeyedByTheirOwnIndex) {
    hoxtest::TransferRequest builder(surfaceDesc(hoxFormat_A8R8G8B8, 0, nullptr, 256, 32), 0, 0, 64, 32);
    builder.addTarget(surfaceDesc(hoxFormat_L8, 0, nullptr, 64, 32), targetRect(0, 0, 64, 32));
    builder.addTarget(surfaceDesc(hoxFormat_R5G6B5, 1, nullptr, 128, 32), targetRect(0, 0, 64, 32), 0.5f, 0.25f, S);
    // The second target's scale must not leak into the first key, which expects both repeat counts
    // at 1.
    EXPECT_EQ(hox::packRoutineKey(builder.get(), 0), key(15, 3, 0, 0, false, true));  // 64 is half an L8 tile
    EXPECT_EQ(hox::packRoutineKey(builder.get(), 1), 0x9FD014Fu);
}

// The count is the side times the reciprocal of the factor, divided by the source size, with the
// fraction dropped and 1 as the least result.
TEST(RoutineKeyPacking, SingleExtentArithmetic) {
    // The reciprocal is rounded to single precision: 1 / 0.1f becomes exactly
    // 10, where 300 / 0.1f taken directly is below 3000.
    EXPECT_EQ(hox::scaledRepeatCount(300, hox::scaleFactorOf(0.1f), 1000), 3u);
    // 300 x 10 = 3000 is exactly two times 1500; a product slightly below 3000 would drop to 1.
    EXPECT_EQ(hox::scaledRepeatCount(300, hox::scaleFactorOf(0.1f), 1500), 2u);
    EXPECT_EQ(hox::scaledRepeatCount(300, hox::scaleFactorOf(0.1f), 3000), 1u);
    EXPECT_EQ(hox::scaledRepeatCount(300, hox::scaleFactorOf(0.1f), 2999), 1u);  // 3000 / 2999 is still one
    EXPECT_EQ(hox::scaledRepeatCount(64, hox::scaleFactorOf(0.5f), 64), 2u);
    EXPECT_EQ(hox::scaledRepeatCount(32, hox::scaleFactorOf(0.25f), 32), 4u);
    // The side is taken to single precision first: 2^24 + 1 rounds to 2^24.
    EXPECT_EQ(hox::scaledRepeatCount(16777217u, hox::scaleFactorOf(1.0f), 16777216u), 1u);
    EXPECT_EQ(hox::scaledRepeatCount(16777217u, hox::scaleFactorOf(0.5f), 16777216u), 2u);
}

// The largest count is 16, since the field has four bits and stores the count less one. Unusable
// factors also give 16 rather than 1, because a count of 1 on both axes would make the key look
// like that of an unscaled target.
TEST(RoutineKeyPacking, RepeatCountsSaturateAndNeverLookUnscaled) {
    struct Saturating {
        const char *what;
        uint32_t rectSize;
        float factor;
        uint32_t sourceSize;
        uint32_t expected;
    };
    // For example, 1 / 1e-40 exceeds the float range and becomes infinity, hence 16, while 10 /
    // 1e30 truncates to 0 and is raised to 1. A source size of 0 must not be divided by: the
    // result is 16 for a non-zero extent and 1 for an empty one.
    const Saturating cases[] = {
        {"sixteen widths fit the field", 16, 1.0f / 16.0f, 16, 16},
        {"seventeen widths saturate", 17, 1.0f / 16.0f, 16, 16},  // extent 272 = 17 widths
        {"a thousand widths saturate", 1000, 0.001f, 1, 16},
        {"extent of 2^32 and above saturates", 0x7FFFFFFF, 0.25f, 1000, 16},
        {"denormal factor: reciprocal overflows to infinity", 10, 1e-40f, 10, 16},
        {"zero factor", 10, 0.0f, 10, 16},
        {"negative factor", 10, -1.0f, 10, 16},
        {"negative zero factor", 10, -0.0f, 10, 16},
        {"infinite factor", 10, kInf, 10, 16},
        {"not a number", 10, kNaN, 10, 16},
        {"zero source size under a non-zero extent", 10, 1.0f, 0, 16},
        {"zero source size and zero extent", 0, 1.0f, 0, 1},
        {"huge factor makes the extent 0", 10, 1e30f, 10, 1},
    };
    for (const Saturating &c : cases) EXPECT_EQ(hox::scaledRepeatCount(c.rectSize, hox::scaleFactorOf(c.factor), c.sourceSize), c.expected) << c.what;

    // In a key, a saturated count is field value 15, so the key still has
    // repeats and never goes to the generator.
    hoxtest::TransferRequest builder(surfaceDesc(hoxFormat_L8, 0, nullptr, 64, 64), 0, 0, 16, 16);
    // Both axes saturate by different causes: X spans 17 x 16 = 272 pixels, 17 source widths, and
    // Y has a NaN factor.
    builder.addTarget(surfaceDesc(hoxFormat_L8, 0, nullptr, 64, 64), targetRect(0, 0, 17, 16), 1.0f / 16.0f, kNaN, S);
    RoutineKey k = hox::packRoutineKey(builder.get(), 0);
    EXPECT_EQ(hox::keyField::repeatX.read(k), 15u);
    EXPECT_EQ(hox::keyField::repeatY.read(k), 15u);
    EXPECT_TRUE(hox::keyHasRepeats(k));
}

TEST(RoutineKeyFields, AccessorsReadWhatCompositionWrites) {
    // Source and target values differ in each pair, as do the X and Y values, so an accessor
    // reading the wrong one of two fields fails.
    RoutineKey k = key(21, 9, 2, 1, true, false, 7, 12, 3, 2);
    EXPECT_EQ(hox::keySourceFormat(k), 21u);
    EXPECT_EQ(hox::keyTargetFormat(k), 9u);
    EXPECT_EQ(hox::keySourceTiling(k), 2u);
    EXPECT_EQ(hox::keyTargetTiling(k), 1u);
    EXPECT_EQ(hox::keySourceVariant(k), 3u);
    EXPECT_EQ(hox::keyTargetVariant(k), 2u);
    // This bit reads 1 although the key has repeats and is unaligned in Y, so it says nothing by
    // itself about whether a routine can serve the target.
    EXPECT_EQ(hox::keyField::codeAllowed.read(k), 1u);
    EXPECT_TRUE(hox::keyAlignedX(k));
    EXPECT_FALSE(hox::keyAlignedY(k));
    // This accessor returns the count, 7, while repeatX.read on the same key returns the stored 6.
    EXPECT_EQ(hox::keyRepeatCountX(k), 7u);
    EXPECT_EQ(hox::keyRepeatCountY(k), 12u);
    EXPECT_TRUE(hox::keyHasRepeats(k));
    EXPECT_FALSE(hox::keyHasRepeats(key(21, 9, 2, 1, true, false)));
    // Writing one field leaves every other bit alone.
    EXPECT_EQ(hox::keyField::targetFormat.write(k, 3) ^ k, (9u ^ 3u) << 5);
}

}  // namespace
