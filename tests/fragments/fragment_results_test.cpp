// Every conversion fragment, run natively, gives the per-pixel results of the
// reference in pixel_reference.h.
// MMX fragments are 32-bit code: they run in 32-bit builds only (x86-64 has
// no MMX tier).
#if defined(__i386__)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fragments/fragment_runner.h"
#include "support/pixel_model.h"
#include "portable/converter_table.h"

namespace {

using namespace hoxtest;

// Runs stitched conversion fragments on the processor and compares the pixels with results stated
// in other ways: the per-pixel reference, the portable converters, closed formulas and single
// listed values. The first three go through expectPixels, which feeds a list of source values to
// convertWithFragment and takes a callable as the expectation. pairsByRule supplies the pairs to
// both the parameterised suite and the portable comparison, so those two cover whatever the rule
// admits.
std::vector<FormatPair> pairsByRule() {
    std::vector<FormatPair> pairs;
    for (uint32_t s = 0; s < 32; ++s)
        for (uint32_t t = 0; t < 32; ++t)
            if (isFragmentPair(s, t)) pairs.push_back({s, t});
    return pairs;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and needs it to be
// unique, hence _to_ in place of the arrow used in messages.
std::string pairName(const testing::TestParamInfo<FormatPair> &info) {
    return std::string(formatName(info.param.source)) + "_to_" + formatName(info.param.target);
}

// Compares converted pixels with `expected`, reporting the first few misses.
template <typename Expected>
void expectPixels(const FormatPair &pair, const std::vector<uint32_t> &values, Expected expected) {
    const std::vector<uint32_t> got = convertWithFragment(pair.source, pair.target, values);
    // A failure here leaves only expectPixels, so a caller that loops goes on to its next pair. It
    // also keeps got[i] below within bounds.
    ASSERT_EQ(got.size(), values.size()) << "the stitched step could not be published";
    int misses = 0;
    // Stops after five misses, since one wrong fragment could otherwise report every value in the
    // list.
    for (size_t i = 0; i < values.size() && misses < 5; ++i) {
        const uint32_t want = expected(values[i]);
        if (got[i] != want) {
            ++misses;
            ADD_FAILURE() << formatName(pair.source) << " -> " << formatName(pair.target)
                          << " of 0x" << std::hex << values[i] << " gives 0x" << got[i]
                          << ", expected 0x" << want;
        }
    }
}

struct ConversionFragment : testing::TestWithParam<FormatPair> {};

TEST_P(ConversionFragment, GivesThePerPixelResultForEverySourceValue) {
    const FormatPair pair = GetParam();
    expectPixels(pair, sourceValues(pair.source),
                 [&](uint32_t v) { return expectedPixel(pair.source, pair.target, v); });
}

INSTANTIATE_TEST_SUITE_P(AllPairs, ConversionFragment, testing::ValuesIn(pairsByRule()), pairName);

TEST(ConversionFragmentPairs, TheRuleNamesOneHundredAndThirtyPairs) {
    // Guards the tests that draw on pairsByRule: if the rule dropped a pair, the parameterised
    // suite would just run fewer cases and still pass.
    EXPECT_EQ(pairsByRule().size(), 130u);
}

// The portable converter table holds a converter for every pair a fragment
// converts, and the fragment computes the same pixels.
TEST(ConversionFragmentPairs, EqualThePortableConverterOfEveryPair) {
    std::vector<std::string> withoutConverter;
    for (const FormatPair &pair : pairsByRule()) {
        const std::string name =
            std::string(formatName(pair.source)) + " -> " + formatName(pair.target);
        const hox::PixelConverter converter = hox::converterCell(pair.source, pair.target);
        if (converter == nullptr) {
            withoutConverter.push_back(name);
            continue;
        }
        SCOPED_TRACE(name);
        expectPixels(pair, sourceValues(pair.source), converter);
    }
    EXPECT_EQ(withoutConverter, std::vector<std::string>{});
}

// Results the per-source tables state in their own closed form, which need
// not look like the composition of the stages.
struct ClosedForm {
    uint32_t source, target;
    uint32_t (*result)(uint32_t v);
};

// Widens four bits to five by repeating the top bit at the bottom, which keeps both ends of the
// range: 15 becomes 31, 8 becomes 17 and 7 becomes 14.
uint32_t w4(uint32_t x) { return x << 1 | x >> 3; }

// The multipliers copy one grey level into several fields: 0x421 has bits 0, 5 and 10 set, 0x111
// has bits 0, 4 and 8, and 17 * n repeats a nibble, so 15 becomes 255. In the first row 0x88 gives
// 17 << 11 | 34 << 5 | 17, which is 0x8C51, as kEdgeCases also expects.
const ClosedForm kClosedForms[] = {
    {kL8, kR5G6B5, [](uint32_t v) { return (v >> 3) << 11 | (v >> 2) << 5 | (v >> 3); }},
    {kL8, kA1R5G5B5, [](uint32_t v) { return 0x8000 | (v >> 3) * 0x421; }},
    {kL8, kA4R4G4B4, [](uint32_t v) { return 0xF000 | q4(v) * 0x111; }},
    {kL8B, kA8, [](uint32_t) { return 255u; }},
    {kL4A4, kA1R5G5B5,
     [](uint32_t v) { return ((v & 15) >= 8 ? 0x8000u : 0u) | ((17 * (v >> 4)) >> 3) * 0x421; }},
    {kL4A4, kA4R4G4B4,
     [](uint32_t v) { return q4(17 * (v & 15)) << 12 | q4(17 * (v >> 4)) * 0x111; }},
    {kL4A4, kX8B8G8R8, [](uint32_t v) { return 0xFF000000u | 17 * (v >> 4) * 0x010101; }},
    {kA8, kL8B, [](uint32_t) { return 254u; }},
    {kA8, kR5G6B5, [](uint32_t) { return 0xFFFFu; }},
    {kA8, kA1R5G5B5, [](uint32_t v) { return (v >= 128 ? 0x8000u : 0u) | 0x7FFF; }},
    {kA8, kA4R4G4B4, [](uint32_t v) { return q4(v) << 12 | 0xFFF; }},
    {kA8, kX8B8G8R8, [](uint32_t) { return 0xFFFFFFFFu; }},
    {kR5G6B5, kA1R5G5B5,
     [](uint32_t v) { return 0x8000 | (v >> 11) << 10 | ((v >> 5 & 63) >> 1) << 5 | (v & 31); }},
    {kA1R5G5B5, kR5G6B5,
     [](uint32_t v) {
         // Green grows from five bits to six by repeating its top bit, so 31 becomes 63. In 0x0421
         // each channel is 1, green becomes 2, and the result is 0x0841.
         const uint32_t g5 = v >> 5 & 31;
         return (v >> 10 & 31) << 11 | (g5 << 1 | g5 >> 4) << 5 | (v & 31);
     }},
    {kA4R4G4B4, kR5G6B5,
     [](uint32_t v) {
         // Going from four bits to six repeats the top two, so 15 becomes 63 and 8 becomes 34.
         const uint32_t g4 = v >> 4 & 15;
         return w4(v >> 8 & 15) << 11 | (g4 << 2 | g4 >> 2) << 5 | w4(v & 15);
     }},
    {kA4R4G4B4, kA1R5G5B5,
     [](uint32_t v) {
         // Alpha nibble 8 is the threshold because 17 * 8 = 136 reaches 128 and 17 * 7 = 119 does
         // not.
         return (v >> 12 >= 8 ? 0x8000u : 0u) | w4(v >> 8 & 15) << 10 | w4(v >> 4 & 15) << 5 |
                w4(v & 15);
     }},
    {kA4R4G4B4, kA8, [](uint32_t v) { return 17 * (v >> 12); }},
    {kB8G8R8, kA8B8G8R8, [](uint32_t v) { return 0xFF000000u | v; }},
    {kA8B8G8R8, kB8G8R8, [](uint32_t v) { return v & 0xFFFFFF; }},
    {kR8G8B8A8, kA8, [](uint32_t v) { return v & 0xFF; }},
    {kR8G8B8A8, kA8R8G8B8, [](uint32_t v) { return v >> 8 | v << 24; }},
    {kX8B8G8R8, kA8B8G8R8, [](uint32_t v) { return 0xFF000000u | (v & 0xFFFFFF); }},
    {kX8B8G8R8, kB8G8R8, [](uint32_t v) { return v & 0xFFFFFF; }},
};

TEST(ConversionFragmentClosedForms, MatchOverEverySourceValue) {
    for (const ClosedForm &form : kClosedForms) {
        SCOPED_TRACE(std::string(formatName(form.source)) + " -> " + formatName(form.target));
        expectPixels({form.source, form.target}, sourceValues(form.source), form.result);
    }
}

// Single values the tables single out.
struct EdgeCase {
    uint32_t source, target, value, expected;
};

// The grey rows show that channels must be summed before rounding: one full channel gives 84, but
// white gives 254, not 3 * 84 = 252. The 4444 rows sit on both sides of a rounding step: 0x18
// gives 1 and 0x19 gives 2, where dropping the low four bits would give 1 for both.
const EdgeCase kEdgeCases[] = {
    {kL8, kL4A4, 0x10, 0x1F},  // keeps the top nibble (the pivot path would give 0x0F)
    {kL4A4, kL8, 0xF3, 0xFF},
    {kL4A4, kL8, 0x0F, 0x00},
    {kL4A4, kA4R4G4B4, 0x9C, 0xDAAA},  // nibbles 9-14 round up by one
    {kA8, kL8B, 0x00, 254},
    {kA8, kL8B, 0xFF, 254},
    {kA8, kA1R5G5B5, 0x7F, 0x7FFF},  // the 1555 alpha threshold
    {kA8, kA1R5G5B5, 0x80, 0xFFFF},
    {kL8, kA8, 0x00, 255},
    {kL8, kR5G6B5, 0xFF, 0xFFFF},
    {kL8, kR5G6B5, 0x88, 0x8C51},
    {kL8, kRaw16, 0xFF, 0},
    {kR5G6B5, kL8, 0xFFFF, 254},  // white to 254
    {kR5G6B5, kL8B, 0xFFFF, 254},
    {kR5G6B5, kA4R4G4B4, 0xFFFF, 0xFFFF},
    {kR5G6B5, kA1R5G5B5, 0xFFFF, 0xFFFF},
    {kR5G6B5, kL8, 0xF800, 84},
    {kR5G6B5, kL8, 0x07E0, 84},
    {kR5G6B5, kL8, 0x001F, 84},
    {kR5G6B5, kA1R5G5B5, 0x0000, 0x8000},
    {kA1R5G5B5, kR5G6B5, 0x0421, 0x0841},
    {kA1R5G5B5, kR5G6B5, 0x7FFF, 0xFFFF},
    {kA1R5G5B5, kA4R4G4B4, 0x7FFF, 0x0FFF},
    {kA1R5G5B5, kA4R4G4B4, 0xFFFF, 0xFFFF},
    {kA4R4G4B4, kA1R5G5B5, 0x7FFF, 0x7FFF},
    {kA4R4G4B4, kA1R5G5B5, 0x8000, 0x8000},
    {kR8G8B8A8, kA8R8G8B8, 0x11223344, 0x44112233},  // the R8G8B8A8 example
    {kR8G8B8A8, kA8B8G8R8, 0x11223344, 0x44332211},
    {kR8G8B8A8, kB8G8R8, 0x11223344, 0x332211},  // bytes 11 22 33
    {kR8G8B8A8, kA8, 0x11223344, 0x44},
    {kR8G8B8A8, kL8, 0xFFFFFFFF, 254},
    {kR8G8B8A8, kL8B, 0xFFFFFFFF, 254},
    {kX8B8G8R8, kA8, 0x00123456, 255},
    {kX8B8G8R8, kA8B8G8R8, 0x00123456, 0xFF123456},
    {kA8B8G8R8, kX8B8G8R8, 0x00123456, 0xFF123456},
    {kA8B8G8R8, kB8G8R8, 0x77123456, 0x123456},
    // reductions from the pivot
    {kA8R8G8B8, kL8, 0xFF000000, 0},
    {kA8R8G8B8, kL8, 0x00FFFFFF, 254},
    {kA8R8G8B8, kL8, 0xFFFF0000, 84},
    {kA8R8G8B8, kL4A4, 0xFFFFFFFF, 0xFF},
    {kA8R8G8B8, kL4A4, 0xFF000000, 0x0F},
    {kA8R8G8B8, kL4A4, 0xFF101010, 0x0F},
    {kA8R8G8B8, kR5G6B5, 0xFF070307, 0x0000},
    {kA8R8G8B8, kR5G6B5, 0x00FFFFFF, 0xFFFF},
    {kA8R8G8B8, kA1R5G5B5, 0x7F000000, 0x0000},
    {kA8R8G8B8, kA1R5G5B5, 0x80000000, 0x8000},
    {kA8R8G8B8, kA1R5G5B5, 0x7FFFFFFF, 0x7FFF},
    {kA8R8G8B8, kA4R4G4B4, 0x08080808, 0x0000},  // 4444 rounding
    {kA8R8G8B8, kA4R4G4B4, 0x09090909, 0x1111},
    {kA8R8G8B8, kA4R4G4B4, 0x18181818, 0x1111},
    {kA8R8G8B8, kA4R4G4B4, 0x19191919, 0x2222},
    {kA8R8G8B8, kA4R4G4B4, 0x28282828, 0x2222},
    {kA8R8G8B8, kA4R4G4B4, 0xE8E8E8E8, 0xEEEE},
    {kA8R8G8B8, kA4R4G4B4, 0xE9E9E9E9, 0xFFFF},
    {kA8R8G8B8, kA4R4G4B4, 0xF8F8F8F8, 0xFFFF},
    {kA8R8G8B8, kRaw16, 0xFFFFFFFF, 0},
    {kA8R8G8B8, kB8G8R8, 0x11223344, 0x443322},  // bytes 22 33 44
    {kA8R8G8B8, kA8B8G8R8, 0x11223344, 0x11443322},
    {kA8R8G8B8, kX8B8G8R8, 0x11223344, 0xFF443322},
};

TEST(ConversionFragmentEdgeCases, GiveTheValuesTheTablesName) {
    for (const EdgeCase &c : kEdgeCases) {
        // the value in every pixel position of a step
        const std::vector<uint32_t> values(8, c.value);
        // Eight values make exactly one step. Pixel positions fall in different register lanes, so
        // an error in one lane shows up under its own pixel number.
        const std::vector<uint32_t> got = convertWithFragment(c.source, c.target, values);
        ASSERT_EQ(got.size(), 8u);
        for (uint32_t pixel = 0; pixel < 8; ++pixel) {
            EXPECT_EQ(got[pixel], c.expected)
                << formatName(c.source) << " -> " << formatName(c.target) << " of 0x" << std::hex
                << c.value << " at pixel " << pixel;
        }
    }
}

TEST(ConversionFragmentEdgeCases, B8G8R8StepTakesStraddlingPixelsFromTwoQwords) {
    // bytes 00 01 02 ... 17: pixel 2 is bytes 06 07 | 08, pixel 5 is 0F | 10 11
    std::vector<uint32_t> pixels;
    // Pixel k is built from bytes 3k, 3k + 1 and 3k + 2, lowest byte first, so pixel 2 is
    // 0x080706. All 24 bytes differ, which makes a slip at a qword boundary visible.
    for (uint32_t k = 0; k < 8; ++k) pixels.push_back((3 * k + 2) << 16 | (3 * k + 1) << 8 | 3 * k);
    const std::vector<uint32_t> pivot = convertWithFragment(kB8G8R8, kA8R8G8B8, pixels);
    // The first byte in memory becomes red, bits 16 to 23, and alpha is filled with 255: 0x080706
    // turns into 0xFF060708.
    const uint32_t expected[8] = {0xFF000102, 0xFF030405, 0xFF060708, 0xFF090A0B,
                                  0xFF0C0D0E, 0xFF0F1011, 0xFF121314, 0xFF151617};
    ASSERT_EQ(pivot.size(), 8u);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(pivot[k], expected[k]) << "pixel " << k;

    // and back: a step into B8G8R8 writes exactly the 24 bytes
    const std::vector<uint32_t> bytes = convertWithFragment(kA8R8G8B8, kB8G8R8, pivot);
    // The way back drops alpha and reverses the byte order, 0xFF060708 to 0x080706, so the
    // starting pixels must return.
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(bytes[k], pixels[k]) << "pixel " << k;
}

}  // namespace

#endif  // __i386__
