// The converter table against the pixel model (support/pixel_model.h): every
// cell's kind, every value of every 8- and 16-bit source, sampled values of the
// wider sources, and hand-computed pixels of every conversion the table serves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "portable/converter_table.h"
#include "support/pixel_model.h"

namespace {

using hox::converterCell;
using hox::PixelConverter;

// Row = source format index, column = target format index 0..21.
// 'r' composed through the four channels, 'd' direct, '0' zero, '-' refused.
const char *const kExpectedGrid[22] = {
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

constexpr uint32_t kSourceBits[22] = {4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 16,
                                      16, 16, 16, 24, 32, 32, 32, 32, 32, 32, 16};

// What a cell of each kind gives: the tests' pixel model for composed and
// direct cells, 0 for the zero converter.
uint32_t expectedValue(uint32_t source, uint32_t target, uint32_t v) {
    switch (kExpectedGrid[source][target]) {
        case 'r':
        case 'd': return hoxtest::expectedPixel(source, target, v);
        default: return 0;
    }
}

// ---- The grid ----------------------------------------------------------------

TEST(ConverterTable, EveryCellIsEmptyZeroOrAConverterAsTheGridSays) {
    int empty = 0, zero = 0, converters = 0;
    for (uint32_t s = 0; s < 22; ++s) {
        ASSERT_EQ(std::char_traits<char>::length(kExpectedGrid[s]), 22u);
        for (uint32_t t = 0; t < 32; ++t) {
            PixelConverter cell = converterCell(s, t);
            EXPECT_EQ(cell, hox::converterTable.cells[s * 32 + t]);
            char kind = t < 22 ? kExpectedGrid[s][t] : '-';
            switch (kind) {
                case '-': EXPECT_EQ(cell, nullptr) << s << " -> " << t; ++empty; break;
                case '0': EXPECT_EQ(cell, &hox::zeroConverter) << s << " -> " << t; ++zero; break;
                default:
                    EXPECT_NE(cell, nullptr) << s << " -> " << t;
                    EXPECT_NE(cell, &hox::zeroConverter) << s << " -> " << t;
                    ++converters;
            }
        }
    }
    EXPECT_EQ(empty + zero + converters, 704);
    EXPECT_EQ(converters, 154);  // 137 composed, 17 direct
    EXPECT_EQ(zero, 280);
    EXPECT_EQ(empty, 270);       // 50 in columns 0-21, all 220 of columns 22-31
}

// The cells the grid marks direct are the pairs the pixel model converts
// directly, no more and no fewer.
TEST(ConverterTable, DirectCellsAreThePixelModelsDirectPairs) {
    for (uint32_t s = 0; s < 22; ++s) {
        for (uint32_t t = 0; t < 22; ++t) {
            if (kExpectedGrid[s][t] != 'r' && kExpectedGrid[s][t] != 'd') continue;
            EXPECT_EQ(kExpectedGrid[s][t] == 'd', hoxtest::convertsDirectly(s, t)) << s << " -> " << t;
        }
    }
}

TEST(ConverterTable, IndicesPastTheTableAreRefused) {
    EXPECT_EQ(converterCell(22, 3), nullptr);
    EXPECT_EQ(converterCell(0xFF, 0), nullptr);
    EXPECT_EQ(converterCell(3, 32), nullptr);
    EXPECT_EQ(converterCell(3, 0xFFFFFFFF), nullptr);
}

TEST(ConverterTable, ZeroConverterReturnsZero) {
    for (uint32_t v : {0u, 1u, 0xFFu, 0xFFFFu, 0x12345678u, 0xFFFFFFFFu}) EXPECT_EQ(hox::zeroConverter(v), 0u);
}

// ---- Values --------------------------------------------------------------------

// Every 8- and 16-bit source row, every value, every served target.
TEST(ConverterTable, EightAndSixteenBitSourcesMatchTheModelForEveryValue) {
    for (uint32_t s = 0; s < 22; ++s) {
        if (kSourceBits[s] != 8 && kSourceBits[s] != 16) continue;
        const uint32_t values = 1u << kSourceBits[s];
        for (uint32_t t = 0; t < 22; ++t) {
            PixelConverter cell = converterCell(s, t);
            if (cell == nullptr) continue;
            uint32_t mismatches = 0;
            for (uint32_t v = 0; v < values; ++v) {
                uint32_t want = expectedValue(s, t, v);
                uint32_t got = cell(v);
                if (got != want && ++mismatches <= 3) {
                    ADD_FAILURE() << s << " -> " << t << " of 0x" << std::hex << v << ": 0x" << got
                                  << ", expected 0x" << want;
                }
            }
            EXPECT_EQ(mismatches, 0u) << s << " -> " << t;
        }
    }
}

// The 24- and 32-bit sources: channel extremes and random values, including
// bytes above a 24-bit pixel that a converter must not read.
TEST(ConverterTable, WideSourcesMatchTheModelOnSampledValues) {
    std::mt19937 random(20261222);
    std::vector<uint32_t> samples = {0x00000000, 0xFFFFFFFF, 0x11223344, 0x80808080, 0x7F7F7F7F,
                                     0x12345678, 0xFF000000, 0x000000FF, 0x00FF00FF, 0x01020304};
    for (int i = 0; i < 20000; ++i) samples.push_back(random());
    for (uint32_t s = 0; s < 22; ++s) {
        if (kSourceBits[s] < 24) continue;
        for (uint32_t t = 0; t < 22; ++t) {
            PixelConverter cell = converterCell(s, t);
            if (cell == nullptr) continue;
            uint32_t mismatches = 0;
            for (uint32_t sample : samples) {
                uint32_t v = kSourceBits[s] == 24 ? sample & 0xFFFFFF : sample;
                if (cell(v) != expectedValue(s, t, v) && ++mismatches <= 3) {
                    ADD_FAILURE() << s << " -> " << t << " of 0x" << std::hex << v;
                }
            }
            EXPECT_EQ(mismatches, 0u) << s << " -> " << t;
        }
    }
}

// X8B8G8R8's top byte is never read.
TEST(ConverterTable, TopByteOfX8B8G8R8IsIgnored) {
    for (uint32_t t = 0; t < 22; ++t) {
        PixelConverter cell = converterCell(20, t);
        if (cell == nullptr) continue;
        for (uint32_t v : {0x00123456u, 0x00FFFFFFu, 0x00000000u, 0x00808080u})
            EXPECT_EQ(cell(v), cell(v | 0xAB000000u)) << "20 -> " << t;
    }
}

enum : uint32_t {
    L8 = 3, L4A4 = 4, L8_B = 5, A8 = 6, R5G6B5 = 10, A1R5G5B5 = 11, A4R4G4B4 = 12, RAW16 = 13,
    B8G8R8 = 14, A8R8G8B8 = 15, A8B8G8R8 = 16, R8G8B8A8 = 19, X8B8G8R8 = 20, LUM_ALPHA16 = 21
};

struct Example {
    uint32_t source, target, in, out;
};

// Hand-computed pixels (input, expected output) for every pair the table
// serves, chosen where rounding and channel replication matter.
const Example kExamples[] = {
    {L8, L4A4, 0x1F, 0x1F},
    {L8, L4A4, 0x10, 0x1F},
    {L4A4, L8, 0x9F, 0x99},
    {L4A4, L8, 0xF3, 0xFF},
    {L4A4, L8, 0x0F, 0x00},
    {L4A4, A4R4G4B4, 0x99, 0xAAAA},
    {L4A4, A4R4G4B4, 0x9C, 0xDAAA},
    {A8R8G8B8, L8, 0xFFFFFFFF, 0xFE},
    {A8R8G8B8, L4A4, 0xFFFFFFFF, 0xFF},
    {A8, L8_B, 0x00, 0xFE},
    {A8, L8_B, 0x80, 0xFE},
    {A8, L8, 0x00, 0x00},
    {A8, L8, 0x9A, 0x9A},
    {A8R8G8B8, A1R5G5B5, 0x7F000000, 0x0000},
    {A8R8G8B8, A1R5G5B5, 0x80000000, 0x8000},
    {A8R8G8B8, R8G8B8A8, 0x11223344, 0x22334411},
    {A8R8G8B8, A8B8G8R8, 0x11223344, 0x11443322},
    {A8R8G8B8, B8G8R8, 0x11223344, 0x443322},
    {R5G6B5, R8G8B8A8, 0xFFFF, 0xFFFFFFFF},
    {L8, R8G8B8A8, 0x80, 0x808080FF},
    {X8B8G8R8, A8R8G8B8, 0x12345678, 0xFF785634},
    {R8G8B8A8, A8R8G8B8, 0x11223344, 0x44112233},
    {A8, A1R5G5B5, 0x7F, 0x7FFF},
    {A8, A1R5G5B5, 0x80, 0xFFFF},
    {L8, A8, 0x00, 0xFF},
    {L8_B, A8, 0x12, 0xFF},
    {L8, R5G6B5, 0xFF, 0xFFFF},
    {L8, R5G6B5, 0x88, 0x8C51},
    {L8, RAW16, 0xFF, 0},
    {A8, RAW16, 0xFF, 0},
    {R5G6B5, L8, 0xFFFF, 254},
    {R5G6B5, L8_B, 0xFFFF, 254},
    {R5G6B5, A4R4G4B4, 0xFFFF, 0xFFFF},
    {R5G6B5, A1R5G5B5, 0xFFFF, 0xFFFF},
    {R5G6B5, L8, 0xF800, 84},
    {R5G6B5, L8, 0x07E0, 84},
    {R5G6B5, L8, 0x001F, 84},
    {R5G6B5, A1R5G5B5, 0x0000, 0x8000},
    {R5G6B5, A1R5G5B5, 0x0020, 0x8000},  // the lowest green bit is dropped
    {R5G6B5, RAW16, 0xFFFF, 0},
    {A1R5G5B5, R5G6B5, 0x0421, 0x0841},
    {A1R5G5B5, R5G6B5, 0x7FFF, 0xFFFF},
    {A1R5G5B5, A4R4G4B4, 0x7FFF, 0x0FFF},
    {A1R5G5B5, A4R4G4B4, 0xFFFF, 0xFFFF},
    {A4R4G4B4, A1R5G5B5, 0x7FFF, 0x7FFF},
    {A4R4G4B4, A1R5G5B5, 0x8000, 0x8000},
    {R8G8B8A8, B8G8R8, 0x11223344, 0x332211},
    {R8G8B8A8, A8, 0x11223344, 0x44},
    {R8G8B8A8, L8, 0xFFFFFFFF, 254},
    {R8G8B8A8, L8_B, 0xFFFFFFFF, 254},
    {X8B8G8R8, A8, 0x00123456, 0xFF},
    {X8B8G8R8, A8B8G8R8, 0x00123456, 0xFF123456},
    // The pairs routines write, converted alike by the portable path.
    {R8G8B8A8, A8B8G8R8, 0x11223344, 0x44332211},
    {A8B8G8R8, R8G8B8A8, 0x11223344, 0x44332211},
    {X8B8G8R8, B8G8R8, 0xAA123456, 0x123456},
    {A8R8G8B8, X8B8G8R8, 0x11223344, 0xFF443322},
    {A8B8G8R8, X8B8G8R8, 0x00123456, 0xFF123456},
    {R8G8B8A8, X8B8G8R8, 0x11223344, 0xFF332211},
    {L8, X8B8G8R8, 0x80, 0xFF808080},
    {A1R5G5B5, X8B8G8R8, 0x7C00, 0xFF0000FF},
    {A8B8G8R8, B8G8R8, 0x11223344, 0x223344},
    // Pixels 0, 2 and 5 of the B8G8R8 step of bytes 00 01 02 ... 17.
    {B8G8R8, A8R8G8B8, 0x020100, 0xFF000102},
    {B8G8R8, A8R8G8B8, 0x080706, 0xFF060708},
    {B8G8R8, A8R8G8B8, 0x11100F, 0xFF0F1011},
    // The reductions, from A8R8G8B8.
    {A8R8G8B8, L8, 0x00000000, 0},
    {A8R8G8B8, L8, 0x00FFFFFF, 254},
    {A8R8G8B8, L8, 0x12FF0000, 84},
    {A8R8G8B8, L4A4, 0x00FFFFFF, 0xFF},
    {A8R8G8B8, L4A4, 0xFF000000, 0x0F},
    {A8R8G8B8, L4A4, 0xFF101010, 0x0F},
    {A8R8G8B8, R5G6B5, 0xFF070307, 0x0000},
    {A8R8G8B8, R5G6B5, 0x00FFFFFF, 0xFFFF},
    {A8R8G8B8, A1R5G5B5, 0x7FFFFFFF, 0x7FFF},
    {A8R8G8B8, A1R5G5B5, 0x80000000, 0x8000},
    {A8R8G8B8, A4R4G4B4, 0x08080808, 0x0000},
    {A8R8G8B8, A4R4G4B4, 0x09091818, 0x1111},
    {A8R8G8B8, A4R4G4B4, 0x19192828, 0x2222},
    {A8R8G8B8, A4R4G4B4, 0xE9E9FFFF, 0xFFFF},
    {A8R8G8B8, A4R4G4B4, 0xE8E8E8E8, 0xEEEE},
    {A8R8G8B8, A4R4G4B4, 0xF8F8F8F8, 0xFFFF},  // the addition saturates from 248 on
    {A8R8G8B8, RAW16, 0xFFFFFFFF, 0},
    // LUM_ALPHA16: A in bits 15-8, L in bits 7-0.
    {L8, LUM_ALPHA16, 0x12, 0xFF12},
    {L4A4, LUM_ALPHA16, 0x93, 0xFF99},
    {A8, LUM_ALPHA16, 0x80, 0x80FF},
    {A1R5G5B5, LUM_ALPHA16, 0x7FFF, 0xFFFE},
    {A4R4G4B4, LUM_ALPHA16, 0x0FFF, 0xFFFE},
    {R5G6B5, LUM_ALPHA16, 0xFFFF, 0xFFFE},
    {A8R8G8B8, LUM_ALPHA16, 0x40FFFFFF, 0x40FE},
    {LUM_ALPHA16, L8, 0x8012, 0x12},
    {LUM_ALPHA16, L8_B, 0x8012, 0x12},
    {LUM_ALPHA16, A8, 0x8012, 0x80},
    {LUM_ALPHA16, A8R8G8B8, 0x8012, 0x80121212},
    {LUM_ALPHA16, A1R5G5B5, 0x80F8, 0xFFFF},
};

TEST(ConverterTable, HandComputedPixelsConvertAsExpected) {
    for (const Example &e : kExamples) {
        PixelConverter cell = converterCell(e.source, e.target);
        ASSERT_NE(cell, nullptr) << e.source << " -> " << e.target;
        EXPECT_EQ(cell(e.in), e.out) << std::hex << e.source << " -> " << e.target << " of 0x" << e.in;
    }
}

// A converter from A8 into L8_B gives 254 for every pixel, into L8 it copies.
TEST(ConverterTable, AlphaIntoTheTwoLuminanceFormatsDiffers) {
    for (uint32_t v = 0; v < 256; ++v) {
        EXPECT_EQ(converterCell(A8, L8_B)(v), 254u);
        EXPECT_EQ(converterCell(A8, L8)(v), v);
    }
}

// Nibbles 9 to 14 of L4A4 become one higher in A4R4G4B4, the others stay.
TEST(ConverterTable, L4A4NibblesRoundUpFromNineToFourteen) {
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t want = (n >= 9 && n <= 14) ? n + 1 : n;
        uint32_t got = converterCell(L4A4, A4R4G4B4)(n << 4 | n);
        EXPECT_EQ(got, want * 0x1111) << n;
    }
}

}  // namespace
