// Pixel positions of byte offsets: reference positions, the edge cases and
// the surfaces for which nothing is written.
#include <gtest/gtest.h>

#include "format/inverse_addressing.h"
#include "format/pixel_addressing.h"
#include "format/pixel_format.h"

namespace {

using namespace hox;

struct PositionCase {
    uint32_t tiling;
    PixelFormat format;
    uint32_t pitch, height, offset;
    uint32_t x, y;
};

void expectPositions(const PositionCase *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const PositionCase &c = cases[i];
        uint32_t x = 0xDEAD, y = 0xBEEF;
        ASSERT_TRUE(pixelPosition(c.tiling, c.format, c.pitch, c.height, c.offset, &x, &y,
                                  bitsPerPixel(c.format)));
        EXPECT_EQ(x, c.x) << "tiling " << c.tiling << " format 0x" << std::hex << c.format
                          << std::dec << " pitch " << c.pitch << " offset " << c.offset;
        EXPECT_EQ(y, c.y) << "tiling " << c.tiling << " format 0x" << std::hex << c.format
                          << std::dec << " pitch " << c.pitch << " offset " << c.offset;
    }
}

TEST(InverseAddressing, ReferencePositions) {
    const PositionCase cases[] = {
        {LINEAR, hoxFormat_A8R8G8B8, 1024, 256, 3092, 5, 3},
        {LINEAR, hoxFormat_B8G8R8, 96, 64, 303, 5, 3},
        {LINEAR, hoxFormat_B8G8R8, 96, 64, 302, 4, 3},
        {LINEAR, hoxFormat_BLOCK64_A, 128, 64, 8, 4, 0},
        {LINEAR, hoxFormat_BLOCK64_A, 128, 64, 104, 52, 0},
        {LINEAR, hoxFormat_BLOCK64_A, 128, 64, 512, 0, 4},
        {LINEAR, hoxFormat_BLOCK128_A, 256, 64, 16, 4, 0},
        {LINEAR, hoxFormat_BLOCK128_A, 256, 64, 1072, 12, 4},
        {LINEAR, hoxFormat_BLOCK128_A, 256, 64, 1080, 14, 4},  // inside a block: as far as the division goes
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, 32, 0, 2},
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, 64, 0, 4},
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, 128, 4, 0},
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, 2048, 32, 0},
        {TILED_4K, hoxFormat_A8R8G8B8, 1024, 256, 32, 0, 1},
        {TILED_4K, hoxFormat_A8R8G8B8, 1024, 256, 224, 0, 7},
        {TILED_4K, hoxFormat_A8R8G8B8, 1024, 256, 256, 8, 0},
        {TILED_4K, hoxFormat_A8R8G8B8, 1024, 256, 1024, 0, 8},
        {TILED_4K, hoxFormat_A8R8G8B8, 1024, 256, 4096, 32, 0},
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 256, 132276, 37, 45},  // bank flip undone
        // The reference offsets of pixelOffset come back.
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, 0x108D4, 37, 21},
        {TILED_2K, hoxFormat_L8, 1024, 256, 0x8A36, 70, 45},
        {TILED_2K, hoxFormat_R5G6B5, 2048, 256, 0x10C6C, 70, 45},
        {TILED_2K, hoxFormat_BLOCK64_A, 512, 256, 0xD18, 68, 44},
        {TILED_4K, hoxFormat_L8, 1024, 256, 0x10846, 70, 100},
        {TILED_4K, hoxFormat_BLOCK128_A, 1024, 256, 0x10850, 68, 100},
        {TILED_4K, hoxFormat_BLOCK64_A, 512, 256, 0x9A28, 68, 100},
        {TILED_4K, hoxFormat_A8R8G8B8, 64, 16, 0x3A4, 9, 13},
    };
    expectPositions(cases, sizeof cases / sizeof cases[0]);
}

TEST(InverseAddressing, EdgeCases) {
    const PositionCase cases[] = {
        // Offset bits 24 and above do not reach the TILED_2K tile number.
        {TILED_2K, hoxFormat_A8R8G8B8, 4096, 256, (16u << 20) + 32, 0, 2},
        // A surface one tile tall has no bank flip.
        {TILED_4K, hoxFormat_A8R8G8B8, 4096, 32, 5300, 37, 13},
        // Not a whole number of tiles wide: the offset of (70, 45) decodes
        // to the pixel that shares it.
        {TILED_4K, hoxFormat_R5G6B5, 192, 64, 9308, 6, 77},
        // An offset inside a 16-byte TILED_2K block gives the block's
        // top-left pixel.
        {TILED_2K, hoxFormat_BLOCK128_A, 256, 64, 8, 0, 0},
        {TILED_2K, hoxFormat_BLOCK128_C, 256, 64, 16 + 15, 0, 4},
        {TILED_4K, hoxFormat_BLOCK128_B, 256, 64, 8, 0, 0},
    };
    expectPositions(cases, sizeof cases / sizeof cases[0]);
    for (uint32_t tiling = 0; tiling < 3; ++tiling) {
        for (const FormatInfo &format : kFormatCatalogue) {
            if ((format.layouts >> tiling & 1u) == 0) continue;
            const PositionCase origin = {tiling, format.code, 1024, 256, 0, 0, 0};
            expectPositions(&origin, 1);
        }
    }
}

TEST(InverseAddressing, WritesNothingForSurfacesItCannotDecode) {
    struct Case { uint32_t tiling; PixelFormat format; uint32_t pitch; uint32_t bits; };
    const Case cases[] = {
        {3, hoxFormat_A8R8G8B8, 4096, 32},
        {0xFFFFFFFFu, hoxFormat_L8, 4096, 8},
        {TILED_2K, hoxFormat_B8G8R8, 96, 24},
        {TILED_4K, hoxFormat_B8G8R8, 96, 24},
        {TILED_2K, hoxFormat_X8B8G8R8, 4096, 32},   // no tile: no division by its width
        {TILED_4K, hoxFormat_X8B8G8R8, 4096, 32},
        {TILED_4K, 0x1803u, 4096, 24},               // 24-bit pixel in a tiled layout
        {LINEAR, 0x2016u, 4096, 32},                 // index 22
        {TILED_2K, 0x20FFu, 4096, 32},               // index 255
        {LINEAR, 0x0003u, 4096, 0},                  // no pixel size
        {LINEAR, hoxFormat_A8R8G8B8, 0, 32},         // LINEAR divides by the pitch
        {LINEAR, hoxFormat_BLOCK64_A, 0, 4},
        {LINEAR, hoxFormat_BLOCK128_A, 0x40000000u, 8},  // 4 x pitch wraps to 0
        {LINEAR, hoxFormat_A8R8G8B8, 4096, 16},      // bits per pixel not the code's own
    };
    for (const Case &c : cases) {
        uint32_t x = 0xDEAD, y = 0xBEEF;
        EXPECT_FALSE(pixelPosition(c.tiling, c.format, c.pitch, 256, 100, &x, &y, c.bits))
            << c.tiling << " 0x" << std::hex << c.format;
        EXPECT_EQ(x, 0xDEADu);
        EXPECT_EQ(y, 0xBEEFu);
        if (c.bits != bitsPerPixel(c.format)) continue;
        uint32_t ax = 0xDEAD, ay = 0xBEEF;
        EXPECT_FALSE(pixelPosition(deriveAddressing(c.tiling, c.format, c.pitch, 256), 100, &ax,
                                   &ay));
        EXPECT_EQ(ax, 0xDEADu);
        EXPECT_EQ(ay, 0xBEEFu);
    }
}

}  // namespace
