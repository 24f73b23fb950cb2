// The integer scale arithmetic against the floating-point arithmetic it
// stands for, computed here by the x87 at 53-bit precision (where a quotient
// of two singles is the IEEE double quotient and a single reciprocal rounded
// through a double is the IEEE single one): random factors over the whole
// positive range, denormals included, and factors a few units of the last
// place around the values where a truncation changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "format/exact_scale.h"
#include "support/fpu_control.h"

namespace {

using hox::ScaleFactor;

float floatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The references. Each value is stored through a volatile, so that it is
// rounded to its declared type.
uint64_t referenceExtent(uint32_t side, float factor) {
    volatile float reciprocal = 1.0f / factor;
    volatile float w = static_cast<float>(side);
    if (std::isinf(reciprocal)) return UINT64_MAX;
    volatile double product = static_cast<double>(w) * static_cast<double>(reciprocal);
    const double extent = std::trunc(product);
    return extent >= 4294967296.0 ? UINT64_MAX : static_cast<uint64_t>(extent);
}

uint32_t referenceStep(uint32_t unit, float factor) {
    volatile double quotient = static_cast<double>(unit) / static_cast<double>(factor);
    const double step = std::trunc(quotient);
    return step >= 4294967296.0 ? UINT32_MAX : static_cast<uint32_t>(step);
}

// trunc(single(c) x factor), or -1 when it is past what int64 holds.
int64_t referenceCoordinate(uint64_t c, float factor) {
    volatile float single = static_cast<float>(c);
    volatile double product = static_cast<double>(single) * static_cast<double>(factor);
    const double v = std::trunc(product);
    return v >= 9.2e18 ? -1 : static_cast<int64_t>(v);
}

// Factors: random positive finite bits, and around unit / k (the steps'
// edges), k / 2^n and 1 / k (the extents' edges) a few ulps either way.
std::vector<uint32_t> factorBits() {
    std::vector<uint32_t> bits = {1u, 2u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0x3F800000u,
                                  0x3F333333u /* 0.7 */, 0x3DCCCCCDu /* 0.1 */, 0x3F000000u, 0x3E800000u};
    std::mt19937 random(1234);
    for (int k = 0; k < 30000; ++k) bits.push_back(1 + random() % 0x7F7FFFFFu);
    for (uint32_t k = 1; k <= 600; ++k) {
        for (float centre : {1.0f / static_cast<float>(k), 2.0f / static_cast<float>(k), 4.0f / static_cast<float>(k),
                             static_cast<float>(k) / 1024.0f}) {
            uint32_t b;
            std::memcpy(&b, &centre, 4);
            for (int32_t d = -3; d <= 3; ++d) bits.push_back(static_cast<uint32_t>(static_cast<int32_t>(b) + d));
        }
    }
    return bits;
}

class ExactScale : public ::testing::Test {
protected:
    // The references need IEEE double rounding: 53-bit precision, masked.
    ExactScale() : fpu_(hoxtest::kX87Precision53, false) {}
    hoxtest::FpuSettings fpu_;
};

TEST_F(ExactScale, StepsAreTheTruncatedDoubleQuotients) {
    for (uint32_t b : factorBits()) {
        const float f = floatOf(b);
        for (uint32_t unit : {1u, 2u, 4u}) {
            ASSERT_EQ(hox::scaledStep(unit, ScaleFactor{b}), referenceStep(unit, f))
                << "unit " << unit << " factor bits 0x" << std::hex << b;
        }
    }
}

TEST_F(ExactScale, ExtentsAreTheTruncatedProductsWithTheSingleReciprocal) {
    std::mt19937 random(99);
    const std::vector<uint32_t> sides = {0u, 1u, 3u, 300u, 1000u, 16777215u, 16777217u, 16777219u, 0xFFFFFFFFu};
    for (uint32_t b : factorBits()) {
        const float f = floatOf(b);
        for (uint32_t side : sides)
            ASSERT_EQ(hox::scaledExtent(side, ScaleFactor{b}), referenceExtent(side, f))
                << "side " << side << " factor bits 0x" << std::hex << b;
        const uint32_t side = random() >> (random() % 32);
        ASSERT_EQ(hox::scaledExtent(side, ScaleFactor{b}), referenceExtent(side, f))
            << "side " << side << " factor bits 0x" << std::hex << b;
    }
    EXPECT_EQ(hox::scaledExtent(300, hox::scaleFactorOf(0.1f)), 3000u);  // not 2999
}

TEST_F(ExactScale, CoordinatesAreTheTruncatedProductsOfTwoSingles) {
    std::mt19937 random(7);
    for (uint32_t b : factorBits()) {
        const float f = floatOf(b);
        for (int k = 0; k < 8; ++k) {
            const uint64_t c = k < 4 ? random() % 5000 : (uint64_t{random()} << 4) | (random() & 15);
            const int64_t expected = referenceCoordinate(c, f);
            const int64_t got = hox::scaledCoordinate(c, ScaleFactor{b});
            if (expected < 0) {
                ASSERT_GT(got, int64_t{1} << 62) << c << " factor bits 0x" << std::hex << b;
            } else {
                ASSERT_EQ(got, expected) << c << " factor bits 0x" << std::hex << b;
            }
        }
    }
    EXPECT_EQ(hox::scaledCoordinate(10, hox::scaleFactorOf(0.7f)), 6);
    EXPECT_EQ(hox::scaledCoordinate(9, hox::scaleFactorOf(0.7f)), 6);
}

TEST(ExactScaleFactors, OnlyFinitePositiveFactorsAreUsable) {
    struct Case {
        uint32_t bits;
        bool usable;
    };
    const Case cases[] = {{0x3F800000u, true},  {0x00000001u, true},  {0x7F7FFFFFu, true},
                          {0x00000000u, false}, {0x80000000u, false}, {0xBF800000u, false},
                          {0x7F800000u, false}, {0x7FC00000u, false}, {0x7F800001u, false},
                          {0xFFC00000u, false}};
    for (const Case &c : cases) EXPECT_EQ(hox::scaleFactorUsable(ScaleFactor{c.bits}), c.usable) << std::hex << c.bits;
}

}  // namespace
