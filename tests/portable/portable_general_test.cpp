// The portable general path: repetition, sampling, same-format units,
// blocks, wrap-around, the X8B8G8R8 to A1R5G5B5 fast case and the refusals,
// through hoxSurface_RawTransfer with real surfaces and, where the status
// matters, through portableTransfer itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "hox.h"
#include "portable/portable_general.h"
#include "portable/portable_unscaled.h"
#include "format/routine_key.h"
#include "format/surface_addressing.h"
#include "support/pixel_bytes.h"
#include "support/code_tier.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

constexpr uint32_t kScaled = hoxTargetFlag_Scaled;
constexpr uint32_t kPortableOnly = hoxTargetFlag_PortableOnly;
constexpr uint8_t kUntouched = 0xEE;

// A recognisable source pixel for (x, y).
uint32_t sourceValue(uint32_t x, uint32_t y) { return 0xA5000000u | (y << 16) | (x << 8) | ((x * 7 + y * 13) & 0xFF); }

void fillSource(GuardedSurface &s, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) s.setPixel(x, y, sourceValue(x, y));
}

void transfer(TransferRequest &request) { ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok); }

// The repeat counts the driver hands the portable path for target i.
hox::RepeatCounts repeatCountsOf(const RawTransferRequest *r, uint32_t i) {
    const hox::RoutineKey key = hox::packRoutineKey(r, i);
    return {hox::keyRepeatCountX(key), hox::keyRepeatCountY(key)};
}

hoxStatus portable(TransferRequest &request, uint32_t i = 0) {
    const RawTransferRequest *r = request.get();
    return hox::portableTransfer(nullptr, r, i, repeatCountsOf(r, i), hoxtest::activeRowTier());
}

bool untouched(const GuardedSurface &s) {
    for (uint8_t b : s.snapshot())
        if (b != kUntouched) return false;
    return true;
}

TEST(PortableGeneral, SixteenSquareRepeatsFourTimesIntoThirtyTwoSquare) {
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 16 * 4, 16);
    GuardedSurface dst(hoxFormat_A8R8G8B8, hoxTiling_Linear, 40 * 4, 40);
    fillSource(src, 16, 16);
    dst.fill(kUntouched);
    TransferRequest request(src.desc(), 0, 0, 16, 16);
    request.addTarget(dst.desc(), targetRect(2, 3, 32, 32), 1.0f, 1.0f, kScaled);
    EXPECT_EQ(hox::keyRepeatCountX(hox::packRoutineKey(request.get(), 0)), 2u);
    transfer(request);
    for (uint32_t y = 0; y < 40; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            bool inside = x >= 2 && x < 34 && y >= 3 && y < 35;
            uint32_t expected = inside ? sourceValue((x - 2) % 16, (y - 3) % 16) : 0xEEEEEEEEu;
            ASSERT_EQ(dst.pixel(x, y), expected) << x << "," << y;
        }
    }
}

uint32_t l8ToR5G6B5(uint32_t l) { return (l >> 3) << 11 | (l >> 2) << 5 | (l >> 3); }

TEST(PortableGeneral, HalfFactorsSampleEverySecondPixelOfEverySecondRow) {
    for (uint32_t flags : {kScaled, 0u}) {
        GuardedSurface src(hoxFormat_L8, hoxTiling_Linear, 16, 16);
        GuardedSurface dst(hoxFormat_R5G6B5, hoxTiling_Linear, 16 * 2, 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) src.setPixel(x, y, (x * 16 + y * 3) & 0xFF);
        dst.fill(kUntouched);
        TransferRequest request(src.desc(), 0, 0, 16, 16);
        request.addTarget(dst.desc(), targetRect(0, 0, 8, 8), 0.5f, 0.5f, flags);
        transfer(request);
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < 16; ++x) {
                uint32_t expected = x < 8 && y < 8 ? l8ToR5G6B5(src.pixel(2 * x, 2 * y)) : 0xEEEEu;
                ASSERT_EQ(dst.pixel(x, y), expected) << "flags " << flags << " at " << x << "," << y;
            }
        }
    }
}

TEST(PortableGeneral, SameFormatEightBitPixelsMoveFourToAUnit) {
    // With factor 0.5 the step is 8 pixels: each unit of four source pixels
    // lands as four adjacent target pixels, so the target row holds source
    // pixels 0-3, 8-11, ... rather than every second pixel.
    GuardedSurface src(hoxFormat_L8, hoxTiling_Linear, 32, 2);
    GuardedSurface dst(hoxFormat_L8, hoxTiling_Linear, 32, 2);
    for (uint32_t x = 0; x < 32; ++x) {
        src.setPixel(x, 0, x);
        src.setPixel(x, 1, 0x80 + x);
    }
    dst.fill(kUntouched);
    TransferRequest request(src.desc(), 0, 0, 32, 2);
    request.addTarget(dst.desc(), targetRect(0, 0, 16, 2), 0.5f, 1.0f, 0);
    transfer(request);
    const uint8_t *row = dst.bytes();
    const uint8_t expected[16] = {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27};
    for (uint32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(row[x], expected[x]) << x;
        EXPECT_EQ(row[32 + x], 0x80 + expected[x]) << x;
        EXPECT_EQ(row[16 + x], kUntouched) << x;
    }
}

TEST(PortableGeneral, SameFormatRowTailsMoveOnlyTheRectanglesPixels) {
    // Ten 8-bit pixels: two whole units and a tail of two; five 16-bit pixels:
    // two whole units and one. Nothing past the source width is written.
    struct Case {
        uint32_t format;
        uint32_t bytes;
        uint32_t width;
    };
    for (const Case &c : {Case{hoxFormat_L8, 1, 10}, Case{hoxFormat_R5G6B5, 2, 5}}) {
        GuardedSurface src(c.format, hoxTiling_Linear, 16 * c.bytes, 3);
        GuardedSurface dst(c.format, hoxTiling_Linear, 16 * c.bytes, 4);
        fillSource(src, 16, 3);
        dst.fill(kUntouched);
        TransferRequest request(src.desc(), 0, 0, c.width, 3);
        request.addTarget(dst.desc(), targetRect(0, 0, 12, 4), 1.0f, 1.0f, 0);  // larger: no hand-off
        transfer(request);
        uint32_t none = c.bytes == 1 ? 0xEEu : 0xEEEEu;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(dst.pixel(x, y), x < c.width && y < 3 ? src.pixel(x, y) : none) << x << "," << y;
    }
}

TEST(PortableGeneral, BlocksAreCopiedBetweenFormatsOfOneKind) {
    struct Case {
        uint32_t source;
        uint32_t target;
        uint32_t pitch;  // bytes of one pixel row, a quarter of a block row
    };
    const Case cases[] = {
        {hoxFormat_BLOCK128_A, hoxFormat_BLOCK128_B, 16},  // 16 x 8 pixels: 4 x 2 blocks of 16 bytes
        {hoxFormat_BLOCK128_A, hoxFormat_BLOCK128_A, 16},
        {hoxFormat_BLOCK128_C, hoxFormat_BLOCK128_A, 16},
        {hoxFormat_BLOCK64_A, hoxFormat_BLOCK64_B, 8},     // 16 x 8 pixels: 4 x 2 blocks of 8 bytes
    };
    for (const Case &c : cases) {
        GuardedSurface src(c.source, hoxTiling_Linear, c.pitch, 8);
        GuardedSurface dst(c.target, hoxTiling_Linear, c.pitch, 8);
        for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i * 37 + 11);
        dst.fill(kUntouched);
        TransferRequest request(src.desc(), 0, 0, 16, 8);
        request.addTarget(dst.desc(), targetRect(0, 0, 16, 8), 1.0f, 1.0f, kPortableOnly);
        transfer(request);
        EXPECT_EQ(dst.snapshot(), src.snapshot()) << std::hex << c.source << " -> " << c.target;
    }
}

TEST(PortableGeneral, BlocksPairedAcrossKindsAreRefusedWithFour) {
    struct Case {
        uint32_t source;
        uint32_t target;
        hoxStatus expected;
    };
    const Case cases[] = {
        {hoxFormat_BLOCK128_A, hoxFormat_BLOCK64_A, hoxStatus_Unsupported},
        {hoxFormat_BLOCK128_A, hoxFormat_R5G6B5, hoxStatus_Unsupported},
        {hoxFormat_BLOCK64_B, hoxFormat_BLOCK128_C, hoxStatus_Unsupported},
        {hoxFormat_A8R8G8B8, hoxFormat_BLOCK64_A, hoxStatus_Unsupported},
        {hoxFormat_BLOCK128_A, hoxFormat_X8B8G8R8, hoxStatus_CannotTransfer},  // empty converter cell first
    };
    for (const Case &c : cases) {
        GuardedSurface src(c.source, hoxTiling_Linear, 64, 8);
        GuardedSurface dst(c.target, hoxTiling_Linear, 64, 8);
        src.fill(0x11);
        dst.fill(kUntouched);
        TransferRequest request(src.desc(), 0, 0, 16, 8);
        request.addTarget(dst.desc(), targetRect(0, 0, 16, 8), 1.0f, 1.0f, kPortableOnly);
        EXPECT_EQ(portable(request), c.expected) << std::hex << c.source << " -> " << c.target;
        EXPECT_TRUE(untouched(dst));
    }
}

TEST(PortableGeneral, SixteenByteBlockRowsAreVisitedTwice) {
    // One block column, three block rows; each source block is filled with
    // its row number. With factor 1 a row visited twice rewrites the same
    // block, so the copy is exact.
    for (uint32_t format : {hoxFormat_BLOCK128_A, hoxFormat_BLOCK64_A}) {
        uint32_t blockBytes = format == hoxFormat_BLOCK128_A ? 16 : 8;
        uint32_t pitch = blockBytes / 4;
        GuardedSurface src(format, hoxTiling_Linear, pitch, 12);
        GuardedSurface dst(format, hoxTiling_Linear, pitch, 12);
        for (uint32_t b = 0; b < 3; ++b)
            for (uint32_t i = 0; i < blockBytes; ++i) src.bytes()[b * blockBytes + i] = static_cast<uint8_t>(0x10 * (b + 1) + i);
        dst.fill(kUntouched);
        TransferRequest copy(src.desc(), 0, 0, 4, 12);
        copy.addTarget(dst.desc(), targetRect(0, 0, 4, 12), 1.0f, 1.0f, kPortableOnly);
        transfer(copy);
        EXPECT_EQ(dst.snapshot(), src.snapshot());

        // With scaleY 0.5 the row step is trunc(Q / 0.5): 4 rows for 16-byte
        // blocks (Q = 2), so block rows 0, 1, 2 land on target rows 0, 2, 4 and
        // the second overwrites the first; 8 rows for 8-byte blocks (Q = 4).
        dst.fill(kUntouched);
        TransferRequest sampled(src.desc(), 0, 0, 4, 12);
        sampled.addTarget(dst.desc(), targetRect(0, 0, 4, 6), 1.0f, 0.5f, kPortableOnly);
        transfer(sampled);
        const uint8_t *s = src.bytes();
        const uint8_t *t = dst.bytes();
        bool twice = blockBytes == 16;
        EXPECT_TRUE(std::equal(t, t + blockBytes, s + (twice ? blockBytes : 0))) << std::hex << format;
        EXPECT_TRUE(std::equal(t + blockBytes, t + 2 * blockBytes, s + 2 * blockBytes)) << std::hex << format;
        for (uint32_t i = 2 * blockBytes; i < 3 * blockBytes; ++i) EXPECT_EQ(t[i], kUntouched);
    }
}

TEST(PortableGeneral, SourceWiderThanItsSurfaceWrapsAround) {
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 32 * 4, 32);
    GuardedSurface dst(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64 * 4, 8);
    fillSource(src, 32, 32);
    dst.fill(kUntouched);
    TransferRequest request(src.desc(), 5, 3, 64, 8);
    request.addTarget(dst.desc(), targetRect(0, 0, 64, 8), 1.0f, 1.0f, kPortableOnly);
    EXPECT_EQ(portable(request), hoxStatus_Ok);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(dst.pixel(x, y), sourceValue((x + 5) % 32, y + 3)) << x << "," << y;

    // 64 x 32 is larger than the 32 x 32 surface by area: refused.
    GuardedSurface tall(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64 * 4, 32);
    tall.fill(kUntouched);
    TransferRequest refused(src.desc(), 0, 0, 64, 32);
    refused.addTarget(tall.desc(), targetRect(0, 0, 64, 32), 1.0f, 1.0f, kPortableOnly);
    EXPECT_EQ(portable(refused), hoxStatus_CannotTransfer);
    EXPECT_TRUE(untouched(tall));
}

uint32_t x8b8g8r8ToA1R5G5B5(uint32_t p) {
    return 0x8000u | ((p >> 3) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 | ((p >> 19) & 0x1F);
}

// Rows start a whole pitch apart, an odd pitch included (the padding byte
// of each row keeps its value).
TEST(PortableGeneral, FastCaseAppliesTheTargetOriginAndStepsRowsByThePitch) {
    for (uint32_t pitch : {16u * 2, 16u * 2 + 1}) {
        SCOPED_TRACE(pitch);
        GuardedSurface src(hoxFormat_X8B8G8R8, hoxTiling_Linear, 8 * 4, 4);
        GuardedSurface dst(hoxFormat_A1R5G5B5, hoxTiling_Linear, pitch, 8);
        fillSource(src, 8, 4);
        dst.fill(kUntouched);
        TransferRequest request(src.desc(), 7, 9, 8, 4);  // srcX and srcY are not applied
        request.addTarget(dst.desc(), targetRect(3, 2, 8, 4), 1.0f, 1.0f, kPortableOnly);
        EXPECT_EQ(portable(request), hoxStatus_Ok);
        const uint8_t *first = dst.bytes() + 2 * pitch + 6;
        EXPECT_EQ(first[0] | first[1] << 8, static_cast<int>(x8b8g8r8ToA1R5G5B5(src.pixel(0, 0))));
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 16; ++x) {
                bool inside = x >= 3 && x < 11 && y >= 2 && y < 6;
                ASSERT_EQ(dst.pixel(x, y), inside ? x8b8g8r8ToA1R5G5B5(src.pixel(x - 3, y - 2)) : 0xEEEEu)
                    << x << "," << y;
            }
            if (pitch % 2 != 0) {
                ASSERT_EQ(dst.bytes()[y * pitch + pitch - 1], kUntouched) << y;
            }
        }
    }
}

// Rows of every width from 1 to 40 (the row function's vector loops meet
// every remainder) against the formula, with the target against a guard page;
// and a target that shares the source's bytes, where each pixel is still read
// before the pixels after it are written.
TEST(PortableGeneral, FastCaseRowsMatchTheFormulaAtEveryWidthAndInSharedBytes) {
    for (uint32_t width = 1; width <= 40; ++width) {
        GuardedSurface src(hoxFormat_X8B8G8R8, hoxTiling_Linear, width * 4, 3);
        GuardedSurface dst(hoxFormat_A1R5G5B5, hoxTiling_Linear, width * 2, 3);
        for (size_t k = 0; k < src.size(); ++k) src.bytes()[k] = static_cast<uint8_t>(k * 37 + width);
        dst.fill(kUntouched);
        TransferRequest request(src.desc(), 0, 0, width, 3);
        request.addTarget(dst.desc(), targetRect(0, 0, static_cast<int32_t>(width), 3), 1.0f, 1.0f, kPortableOnly);
        ASSERT_EQ(portable(request), hoxStatus_Ok);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(dst.pixel(x, y), x8b8g8r8ToA1R5G5B5(src.pixel(x, y))) << width << ": " << x << "," << y;
    }
    // One buffer: the source's 8 x 2 pixels, the target's rows at its start.
    hoxtest::GuardedBuffer memory(8 * 4 * 2);
    for (size_t k = 0; k < memory.size(); ++k) memory.data()[k] = static_cast<uint8_t>(k * 29 + 5);
    std::vector<uint8_t> expected(memory.data(), memory.data() + memory.size());
    for (uint32_t p = 0; p < 16; ++p) {
        uint32_t v = 0;
        std::memcpy(&v, &expected[4 * p], 4);
        const uint32_t out = x8b8g8r8ToA1R5G5B5(v);
        // Row r of the target starts at r x pitch (16 bytes).
        const uint32_t at = (p / 8) * 16 + (p % 8) * 2;
        expected[at] = static_cast<uint8_t>(out);
        expected[at + 1] = static_cast<uint8_t>(out >> 8);
    }
    SurfaceDesc source = hoxtest::surfaceDesc(hoxFormat_X8B8G8R8, hoxTiling_Linear, memory.data(), 8 * 4, 2);
    SurfaceDesc target = hoxtest::surfaceDesc(hoxFormat_A1R5G5B5, hoxTiling_Linear, memory.data(), 8 * 2, 4);
    TransferRequest request(source, 0, 0, 8, 2);
    request.addTarget(target, targetRect(0, 0, 8, 2), 1.0f, 1.0f, kPortableOnly);
    ASSERT_EQ(portable(request), hoxStatus_Ok);
    EXPECT_EQ(std::vector<uint8_t>(memory.data(), memory.data() + memory.size()), expected);
}

TEST(PortableGeneral, FastCaseNeedsRowsBackToBack) {
    // A source pitch one pixel longer than the rows: the general rules read
    // each row at its pitch. Same-size LINEAR work goes to the unscaled path,
    // which writes a LINEAR target from its first byte.
    GuardedSurface src(hoxFormat_X8B8G8R8, hoxTiling_Linear, 9 * 4, 4);
    GuardedSurface dst(hoxFormat_A1R5G5B5, hoxTiling_Linear, 16 * 2, 8);
    fillSource(src, 9, 4);
    dst.fill(kUntouched);
    TransferRequest request(src.desc(), 0, 0, 8, 4);
    request.addTarget(dst.desc(), targetRect(3, 2, 8, 4), 1.0f, 1.0f, kPortableOnly);
    EXPECT_EQ(portable(request), hoxStatus_Ok);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(dst.pixel(x, y), x8b8g8r8ToA1R5G5B5(src.pixel(x, y))) << x << "," << y;
}

TEST(PortableGeneral, WritesLandingOutsideTheTargetAreDropped) {
    // The writes are not clipped to the 4 x 4 rectangle: all 8 x 8 source
    // pixels go out from (12, 0), but only those inside the 16-pixel-wide
    // surface are made; none spills into the next row.
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 8 * 4, 8);
    GuardedSurface dst(hoxFormat_A8R8G8B8, hoxTiling_Linear, 16 * 4, 16);
    fillSource(src, 8, 8);
    dst.fill(kUntouched);
    TransferRequest request(src.desc(), 0, 0, 8, 8);
    request.addTarget(dst.desc(), targetRect(12, 0, 4, 4), 1.0f, 1.0f, 0);
    EXPECT_EQ(portable(request), hoxStatus_Ok);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(dst.pixel(x, y), x >= 12 && y < 8 ? sourceValue(x - 12, y) : 0xEEEEEEEEu) << x << "," << y;
}

TEST(PortableGeneral, RefusalsComeBeforeAnyWrite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        uint32_t sourceFormat, sourceTiling, targetFormat, targetTiling;
        uint32_t srcX, srcWidth, srcHeight;
        TargetRect rect;
        float scaleX, scaleY;
        uint32_t flags;
        hoxStatus expected;
    };
    const uint32_t A = hoxFormat_A8R8G8B8, L = hoxFormat_L8;
    const Case cases[] = {
        {"zero factor", A, 0, A, 0, 0, 8, 8, {0, 0, 16, 8}, 0.0f, 1.0f, 0, hoxStatus_CannotTransfer},
        {"negative factor", A, 0, A, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, -1.0f, 0, hoxStatus_CannotTransfer},
        {"NaN factor", A, 0, A, 0, 0, 8, 8, {0, 0, 16, 8}, nan, 1.0f, 0, hoxStatus_CannotTransfer},
        {"infinite factor", A, 0, A, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, inf, 0, hoxStatus_CannotTransfer},
        {"flagged scaled, zero factor", A, 0, A, 0, 0, 8, 8, {0, 0, 16, 8}, 0.0f, 1.0f, kScaled,
         hoxStatus_CannotTransfer},
        {"factor above P makes the step 0", A, 0, A, 0, 0, 8, 8, {0, 0, 16, 8}, 1.5f, 1.0f, 0,
         hoxStatus_CannotTransfer},
        {"factor 4 on 8-bit units is still a step of 1", L, 0, L, 0, 0, 8, 8, {0, 0, 16, 8}, 4.0f, 1.0f, 0,
         hoxStatus_Ok},
        {"empty converter cell", hoxFormat_LUM_ALPHA16, 0, hoxFormat_L4A4, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f,
         0, hoxStatus_CannotTransfer},
        {"target origin plus width past the surface", A, 0, A, 0, 0, 8, 8, {10, 0, 9, 8}, 1.0f, 1.0f, 0,
         hoxStatus_CannotTransfer},
        {"negative target origin", A, 0, A, 0, 0, 8, 8, {0, -1, 7, 8}, 1.0f, 1.0f, 0, hoxStatus_CannotTransfer},
        {"source origin plus width past the surface", A, 0, A, 0, 9, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0,
         hoxStatus_CannotTransfer},
        {"target too large by area", A, 0, A, 0, 0, 8, 8, {0, 0, 17, 16}, 1.0f, 1.0f, 0, hoxStatus_CannotTransfer},
        {"area that wraps 32 bits", A, 0, A, 0, 0, 8, 8, {0, 0, 65536, 65536}, 1.0f, 1.0f, 0,
         hoxStatus_CannotTransfer},
        {"tile-less tiled target", A, 0, hoxFormat_X8B8G8R8, 1, 0, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0,
         hoxStatus_CannotTransfer},
        {"tile-less tiled source", hoxFormat_B8G8R8, 2, A, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0,
         hoxStatus_CannotTransfer},
        {"format index 22", A, 0, 0x2016, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0, hoxStatus_CannotTransfer},
        {"equal codes with index 255", 0x20FF, 0, 0x20FF, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0,
         hoxStatus_CannotTransfer},
        {"tiling 3", A, 3, A, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0, hoxStatus_CannotTransfer},
        {"pixel size 0", A, 0, 0x000F, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0, hoxStatus_CannotTransfer},
        {"pixel size of 12 bits", A, 0, 0x0C0F, 0, 0, 8, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0, hoxStatus_CannotTransfer},
        {"srcHeight 0 writes nothing", A, 0, A, 0, 0, 8, 0, {0, 0, 16, 8}, 1.0f, 1.0f, 0, hoxStatus_Ok},
        {"srcWidth 0 visits no unit", A, 0, A, 0, 0, 0, 8, {0, 0, 16, 8}, 1.0f, 1.0f, 0, hoxStatus_Ok},
    };
    for (const Case &c : cases) {
        // Surfaces of 16 x 16 pixels of their format's size (4 bytes if unknown).
        auto pitchOf = [](uint32_t code) {
            uint32_t bits = (code >> 8) & 0xFF;
            return bits == 0 || bits > 32 ? 64u : 16 * bits / 8;
        };
        GuardedSurface src(c.sourceFormat, c.sourceTiling, pitchOf(c.sourceFormat), 16);
        GuardedSurface dst(c.targetFormat, c.targetTiling, pitchOf(c.targetFormat), 16);
        src.fill(0x42);
        dst.fill(kUntouched);
        TransferRequest request(src.desc(), c.srcX, 0, c.srcWidth, c.srcHeight);
        request.addTarget(dst.desc(), c.rect, c.scaleX, c.scaleY, c.flags);
        EXPECT_EQ(portable(request), c.expected) << c.what;
        if (c.expected != hoxStatus_Ok || c.srcWidth == 0 || c.srcHeight == 0) {
            EXPECT_TRUE(untouched(dst)) << c.what;
        }
    }
}

TEST(PortableGeneral, UnscaledWalkMatchesTheUnscaledPathInTiledLayouts) {
    // With factors 1 and no repetition the general walk writes what the
    // unscaled path writes; a target rectangle one pixel wider keeps the work
    // on the general walk. Tiled surfaces apply both origins on both paths.
    struct Pair {
        uint32_t source;
        uint32_t target;
    };
    const Pair pairs[] = {{hoxFormat_L8, hoxFormat_L8},
                          {hoxFormat_R5G6B5, hoxFormat_R5G6B5},
                          {hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8},
                          {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5},
                          {hoxFormat_L8, hoxFormat_A4R4G4B4}};
    const uint32_t tilings[][2] = {{1, 1}, {2, 2}, {1, 2}, {0, 2}, {2, 0}};
    const uint32_t origins[][2] = {{0, 0}, {3, 5}, {4, 2}};
    for (const Pair &pair : pairs) {
        for (const auto &layout : tilings) {
            for (const auto &origin : origins) {
                uint32_t sourceBytes = ((pair.source >> 8) & 0xFF) / 8;
                uint32_t targetBytes = ((pair.target >> 8) & 0xFF) / 8;
                GuardedSurface src(pair.source, layout[0], 64 * sourceBytes, 64);
                GuardedSurface viaGeneral(pair.target, layout[1], 64 * targetBytes, 64);
                GuardedSurface viaUnscaled(pair.target, layout[1], 64 * targetBytes, 64);
                for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
                viaGeneral.fill(kUntouched);
                viaUnscaled.fill(kUntouched);
                // A LINEAR surface is read or written from its first byte by the
                // unscaled path, so its origin is 0 here.
                // The target takes the origin the other way round, so that the two
                // differ.
                uint32_t sx = layout[0] == 0 ? 0 : origin[0], sy = layout[0] == 0 ? 0 : origin[1];
                int32_t tx = layout[1] == 0 ? 0 : static_cast<int32_t>(origin[1]);
                int32_t ty = layout[1] == 0 ? 0 : static_cast<int32_t>(origin[0]);
                TransferRequest general(src.desc(), sx, sy, 27, 21);
                general.addTarget(viaGeneral.desc(), targetRect(tx, ty, 28, 21), 1.0f, 1.0f, kPortableOnly);
                TransferRequest unscaled(src.desc(), sx, sy, 27, 21);
                unscaled.addTarget(viaUnscaled.desc(), targetRect(tx, ty, 27, 21));
                ASSERT_EQ(portable(general), hoxStatus_Ok);
                const RawTransferRequest *u = unscaled.get();
                ASSERT_EQ(hox::portableTransferUnscaled(nullptr, u, 0, hoxtest::activeRowTier()), hoxStatus_Ok);
                ASSERT_EQ(viaGeneral.snapshot(), viaUnscaled.snapshot())
                    << std::hex << pair.source << " -> " << pair.target << std::dec << " layouts " << layout[0]
                    << "," << layout[1] << " origin " << origin[0] << "," << origin[1];
            }
        }
    }
}

// ---- Scaled, repeated and wrapped transfers into tiled targets -------------

// Pixel (x, y) of a surface in any layout, through its addressing record.
uint8_t *pixelAddress(GuardedSurface &s, uint32_t x, uint32_t y) {
    return s.bytes() + hox::pixelOffset(hox::deriveAddressing(s.desc()), x, y);
}
uint32_t bytesOf(uint32_t format) { return hox::bitsPerPixel(format) / 8; }

// What a target should hold: every byte untouched but the pixels `model`
// names, which take the source pixel it gives, converted by `convert`.
template <typename Model, typename Convert>
std::vector<uint8_t> expectedTarget(GuardedSurface &source, GuardedSurface &target, uint32_t width,
                                    uint32_t height, Model model, Convert convert) {
    GuardedSurface expected(target.desc().format, target.desc().tiling, target.desc().pitch, target.desc().height);
    expected.fill(kUntouched);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t sx = 0, sy = 0;
            if (!model(x, y, &sx, &sy)) continue;
            const uint32_t v = hoxtest::readPixel(pixelAddress(source, sx, sy), bytesOf(source.desc().format));
            hoxtest::writePixel(pixelAddress(expected, x, y), bytesOf(target.desc().format), convert(v));
        }
    }
    return expected.snapshot();
}

GuardedSurface patternedSource(uint32_t format, uint32_t tiling, uint32_t width, uint32_t height) {
    GuardedSurface source(format, tiling, width * bytesOf(format), height);
    source.fill(0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            hoxtest::writePixel(pixelAddress(source, x, y), bytesOf(format), sourceValue(x, y));
    return source;
}

// The general walk into TILED_2K and TILED_4K targets, from LINEAR and from
// tiled sources, against a model of where each source pixel goes: the same
// rules the LINEAR tests above show, with every pixel placed through the
// layouts' addressing, and every other byte of the target left alone.
TEST(PortableGeneral, ScaledRepeatedAndWrappedTransfersIntoTiledTargetsFollowTheModel) {
    const auto same = [](uint32_t v) { return v; };
    for (uint32_t targetTiling : {uint32_t{hox::TILED_2K}, uint32_t{hox::TILED_4K}}) {
        for (uint32_t sourceTiling : {uint32_t{hox::LINEAR}, targetTiling}) {
            SCOPED_TRACE(testing::Message() << "layouts " << sourceTiling << " -> " << targetTiling);
            {
                // A 16 x 16 source repeated twice each way into 32 x 32 at (2, 3).
                GuardedSurface source = patternedSource(hoxFormat_A8R8G8B8, sourceTiling, 32, 32);
                GuardedSurface target(hoxFormat_A8R8G8B8, targetTiling, 64 * 4, 64);
                target.fill(kUntouched);
                TransferRequest request(source.desc(), 0, 0, 16, 16);
                request.addTarget(target.desc(), targetRect(2, 3, 32, 32), 1.0f, 1.0f, kScaled);
                ASSERT_EQ(hox::keyRepeatCountX(request.key()), 2u);
                transfer(request);
                const auto repeated = [](uint32_t x, uint32_t y, uint32_t *sx, uint32_t *sy) {
                    if (x < 2 || x >= 34 || y < 3 || y >= 35) return false;
                    *sx = (x - 2) % 16;
                    *sy = (y - 3) % 16;
                    return true;
                };
                EXPECT_EQ(target.snapshot(), expectedTarget(source, target, 64, 64, repeated, same)) << "repeated";
            }
            {
                // Factors of 0.5: every second pixel of every second row, converted.
                GuardedSurface source = patternedSource(hoxFormat_A8R8G8B8, sourceTiling, 32, 32);
                GuardedSurface target(hoxFormat_R5G6B5, targetTiling, 64 * 2, 64);
                target.fill(kUntouched);
                TransferRequest request(source.desc(), 0, 0, 32, 32);
                request.addTarget(target.desc(), targetRect(4, 1, 16, 16), 0.5f, 0.5f, kScaled);
                transfer(request);
                const auto sampled = [](uint32_t x, uint32_t y, uint32_t *sx, uint32_t *sy) {
                    if (x < 4 || x >= 20 || y < 1 || y >= 17) return false;
                    *sx = 2 * (x - 4);
                    *sy = 2 * (y - 1);
                    return true;
                };
                const auto toR5G6B5 = [](uint32_t p) {
                    return ((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F);
                };
                EXPECT_EQ(target.snapshot(), expectedTarget(source, target, 64, 64, sampled, toR5G6B5)) << "sampled";
            }
            {
                // A source rectangle past the right edge of its surface wraps to
                // its left edge.
                GuardedSurface source = patternedSource(hoxFormat_A8R8G8B8, sourceTiling, 32, 32);
                GuardedSurface target(hoxFormat_A8R8G8B8, targetTiling, 64 * 4, 32);
                target.fill(kUntouched);
                TransferRequest request(source.desc(), 5, 3, 64, 8);
                request.addTarget(target.desc(), targetRect(0, 0, 64, 8), 1.0f, 1.0f, kPortableOnly);
                EXPECT_EQ(portable(request), hoxStatus_Ok);
                const auto wrapped = [](uint32_t x, uint32_t y, uint32_t *sx, uint32_t *sy) {
                    if (y >= 8) return false;
                    *sx = (x + 5) % 32;
                    *sy = y + 3;
                    return true;
                };
                EXPECT_EQ(target.snapshot(), expectedTarget(source, target, 64, 32, wrapped, same)) << "wrapped";
            }
        }
    }
}

}  // namespace
