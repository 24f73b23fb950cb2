// The fragment table: slot kinds, exact lengths and bytes of the load and
// store fragments, and the lengths of every conversion fragment.
#include "codegen/fragment_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fragments/conversion_fragments.h"
#include "support/pixel_model.h"

namespace {

using namespace hoxtest;
using hox::FragmentSlot;
using hox::FragmentSlotKind;

// clang-format off
// Byte lengths of the conversion fragments, row = source, column = target;
// 0 marks a raw copy, -1 the same format.
constexpr uint32_t kTargets[12] = {kL8,       kL4A4,   kL8B,      kA8,       kR5G6B5,   kA1R5G5B5,
                                   kA4R4G4B4, kRaw16,  kB8G8R8,   kA8R8G8B8, kA8B8G8R8, kX8B8G8R8};
struct LengthRow {
    uint32_t source;
    int lengths[12];
};
//                     L8   L4A4  L8_B  A8   565  1555  4444  RAW16 888  8888  ABGR  XBGR
constexpr LengthRow kLengths[12] = {
    {kL8,       {-1,   28,   0,    271, 453, 509,  553,  476,  369,  188,  352,  383}},
    {kL4A4,     {59,   -1,   59,   318, 500, 556,  600,  523,  416,  235,  399,  430}},
    {kL8B,      {0,    28,   -1,   255, 437, 493,  537,  460,  353,  172,  336,  367}},
    {kA8,       {0,    72,   389,  -1,  391, 447,  491,  414,  307,  126,  290,  321}},
    {kR5G6B5,   {683,  696,  686,  506, -1,  744,  789,  711,  604,  423,  587,  618}},
    {kA1R5G5B5, {797,  810,  797,  620, 802, -1,   902,  825,  718,  537,  701,  732}},
    {kA4R4G4B4, {426,  439,  429,  249, 431, 487,  -1,   454,  347,  166,  330,  361}},
    {kB8G8R8,   {605,  618,  608,  428, 610, 666,  710,  633,  -1,   345,  509,  540}},
    {kA8R8G8B8, {260,  273,  263,  83,  265, 321,  365,  288,  181,  -1,   164,  195}},
    {kA8B8G8R8, {424,  437,  427,  247, 429, 485,  529,  452,  345,  164,  -1,   28}},
    {kR8G8B8A8, {316,  329,  319,  139, 321, 377,  421,  344,  237,  56,   220,  251}},
    {kX8B8G8R8, {452,  465,  455,  275, 457, 513,  557,  480,  373,  192,  356,  -1}},
};
// clang-format on

constexpr bool recipeLengthsMatchTheTable() {
    for (const LengthRow &row : kLengths) {
        for (uint32_t column = 0; column < 12; ++column) {
            const int expected = row.lengths[column];
            if (expected > 0 && hox::recipeLength(hox::conversionFragmentRecipe(
                                    row.source, kTargets[column])) != uint32_t(expected)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(recipeLengthsMatchTheTable(), "every conversion fragment has its table length");

TEST(FragmentTable, ConversionSlotsHoldFragmentsOfTheTableLengths) {
    const FragmentSlot *table = hox::fragmentTable();
    uint32_t fragments = 0;
    for (const LengthRow &row : kLengths) {
        for (uint32_t column = 0; column < 12; ++column) {
            const int expected = row.lengths[column];
            const FragmentSlot slot =
                table[hox::conversionFragmentSlot(row.source, kTargets[column])];
            SCOPED_TRACE(std::string(formatName(row.source)) + " -> " +
                         formatName(kTargets[column]));
            if (expected > 0) {
                ++fragments;
                EXPECT_EQ(hox::fragmentSlotKind(slot), FragmentSlotKind::Fragment);
                EXPECT_EQ(slot.length, uint32_t(expected));
            } else {
                EXPECT_EQ(hox::fragmentSlotKind(slot), FragmentSlotKind::RawCopy);
                EXPECT_NE(slot.code, nullptr);
                EXPECT_EQ(slot.length, 0u);
            }
        }
    }
    EXPECT_EQ(fragments, 130u);
}

TEST(FragmentTable, LoadAndStoreFragmentsHaveTheirExactBytes) {
    const std::vector<uint8_t> expected[8] = {
        {0x0F, 0x6F, 0x06},
        {0x0F, 0x6F, 0x06, 0x0F, 0x6F, 0x4E, 0x08},
        {0x0F, 0x6F, 0x06, 0x0F, 0x6F, 0x4E, 0x08, 0x0F, 0x6F, 0x56, 0x10},
        {0x0F, 0x6F, 0x06, 0x0F, 0x6F, 0x4E, 0x08, 0x0F, 0x6F, 0x56, 0x10, 0x0F, 0x6F, 0x5E, 0x18},
        {0x0F, 0x7F, 0x07},
        {0x0F, 0x7F, 0x07, 0x0F, 0x7F, 0x4F, 0x08},
        {0x0F, 0x7F, 0x07, 0x0F, 0x7F, 0x4F, 0x08, 0x0F, 0x7F, 0x57, 0x10},
        {0x0F, 0x7F, 0x07, 0x0F, 0x7F, 0x4F, 0x08, 0x0F, 0x7F, 0x57, 0x10, 0x0F, 0x7F, 0x5F, 0x18},
    };
    for (uint32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(hox::loadFragmentSlot(n), n - 1);
        EXPECT_EQ(hox::storeFragmentSlot(n), n + 3);
    }
    for (uint32_t slotIndex = 0; slotIndex < 8; ++slotIndex) {
        const FragmentSlot slot = hox::fragmentSlot(slotIndex);
        ASSERT_EQ(slot.length, expected[slotIndex].size()) << "slot " << slotIndex;
        EXPECT_EQ(std::vector<uint8_t>(slot.code, slot.code + slot.length), expected[slotIndex])
            << "slot " << slotIndex;
        EXPECT_EQ(hox::fragmentSlotKind(slot), FragmentSlotKind::Fragment);
    }
}

// The kinds by the rules: fragments where the generated path converts (a
// source it expands, a target it reduces to), raw copies for a format to
// itself and the pairs that keep the same bytes, the whole R8G8B8A8 column
// and every index above 20 absent, every other slot refused.
FragmentSlotKind kindByRule(uint32_t s, uint32_t t) {
    if (s > 20 || t > 20 || t == kR8G8B8A8) return FragmentSlotKind::Absent;
    if (isRawCopyPair(s, t)) return FragmentSlotKind::RawCopy;
    if (isFragmentPair(s, t)) return FragmentSlotKind::Fragment;
    return FragmentSlotKind::Refused;
}

TEST(FragmentTable, EveryConversionSlotHasItsKindAndTheTotalsHold) {
    uint32_t totals[4] = {};
    for (uint32_t s = 0; s < 32; ++s) {
        for (uint32_t t = 0; t < 32; ++t) {
            const FragmentSlot slot = hox::fragmentSlot(hox::conversionFragmentSlot(s, t));
            const FragmentSlotKind kind = hox::fragmentSlotKind(slot);
            EXPECT_EQ(kind, kindByRule(s, t)) << "slot " << s << " -> " << t;
            ++totals[static_cast<uint32_t>(kind)];
            if (kind == FragmentSlotKind::Absent) {
                EXPECT_EQ(slot.code, nullptr);
                EXPECT_EQ(slot.length, 0u);
            }
            if (kind == FragmentSlotKind::Refused) {
                EXPECT_GT(slot.length, 0u);
                EXPECT_EQ(slot.code[0], 0x90);
            }
        }
    }
    EXPECT_EQ(totals[static_cast<uint32_t>(FragmentSlotKind::Fragment)], 130u);
    EXPECT_EQ(totals[static_cast<uint32_t>(FragmentSlotKind::RawCopy)], 23u);
    EXPECT_EQ(totals[static_cast<uint32_t>(FragmentSlotKind::Refused)], 267u);
    EXPECT_EQ(totals[static_cast<uint32_t>(FragmentSlotKind::Absent)], 604u);
}

TEST(FragmentTable, SlotsTheGeneratorsEdgeCasesName) {
    const auto kindOf = [](uint32_t s, uint32_t t) {
        return hox::fragmentSlotKind(hox::fragmentSlot(hox::conversionFragmentSlot(s, t)));
    };
    EXPECT_EQ(kindOf(21, kA8R8G8B8), FragmentSlotKind::Absent);
    EXPECT_EQ(kindOf(kA8R8G8B8, 21), FragmentSlotKind::Absent);
    EXPECT_EQ(kindOf(kR8G8B8A8, kR8G8B8A8), FragmentSlotKind::Absent);
    EXPECT_EQ(kindOf(9, 9), FragmentSlotKind::RawCopy);  // BLOCK128_C to itself
    EXPECT_EQ(kindOf(9, 7), FragmentSlotKind::Refused);  // BLOCK128_C to BLOCK128_A
    EXPECT_EQ(kindOf(kA8, kL8), FragmentSlotKind::RawCopy);
    EXPECT_EQ(kindOf(kA8, kL8B), FragmentSlotKind::Fragment);
    // indices wrap at 32, as the key's five-bit fields do
    EXPECT_EQ(hox::conversionFragmentSlot(32 + kL8, kA8), hox::conversionFragmentSlot(kL8, kA8));
    EXPECT_EQ(hox::conversionFragmentSlot(31, 31), 1031u);
    EXPECT_EQ(hox::fragmentSlotKind(hox::fragmentSlot(1032)), FragmentSlotKind::Absent);
    EXPECT_EQ(hox::fragmentSlotKind(hox::fragmentSlot(0xFFFFFFFFu)), FragmentSlotKind::Absent);
}

// The kind a slot stores agrees with its contents in every one of the 1032
// slots: fragments have bytes that do not begin with a NOP, refused slots
// bytes that do, raw copies and absent slots none.
TEST(FragmentTable, StoredSlotKindsAgreeWithTheSlotContents) {
    for (uint32_t index = 0; index < hox::kFragmentSlotCount; ++index) {
        SCOPED_TRACE(testing::Message() << "slot " << index);
        const FragmentSlot slot = hox::fragmentSlot(index);
        switch (hox::fragmentSlotKind(slot)) {
            case FragmentSlotKind::Fragment:
                ASSERT_NE(slot.code, nullptr);
                ASSERT_GT(slot.length, 0u);
                EXPECT_NE(slot.code[0], 0x90);
                break;
            case FragmentSlotKind::Refused:
                ASSERT_NE(slot.code, nullptr);
                ASSERT_GT(slot.length, 0u);
                EXPECT_EQ(slot.code[0], 0x90);
                break;
            case FragmentSlotKind::RawCopy:
                EXPECT_NE(slot.code, nullptr);
                EXPECT_EQ(slot.length, 0u);
                break;
            case FragmentSlotKind::Absent:
                EXPECT_EQ(slot.code, nullptr);
                EXPECT_EQ(slot.length, 0u);
                break;
        }
    }
}

// What refused slots keep behind their NOP: the source's expansion between
// two NOPs into the raw 32-bit formats, otherwise a single NOP.
TEST(FragmentTable, RefusedSlotsKeepTheirBytesBehindANop) {
    struct Raw32Contents {
        uint32_t source, rawA, rawB;
    };
    const Raw32Contents raw32[] = {
        {kL8, 190, 190},       {kL8B, 174, 174},      {kA8, 128, 128},       {kL4A4, 237, 509},
        {kR5G6B5, 425, 425},   {kA1R5G5B5, 539, 539}, {kA4R4G4B4, 168, 168}, {kB8G8R8, 347, 347},
        {kA8B8G8R8, 166, 166}, {kR8G8B8A8, 58, 58},   {kX8B8G8R8, 194, 194}, {kA8R8G8B8, 2, 2},
    };
    for (const Raw32Contents &row : raw32) {
        const FragmentSlot a = hox::fragmentSlot(hox::conversionFragmentSlot(row.source, 17));
        const FragmentSlot b = hox::fragmentSlot(hox::conversionFragmentSlot(row.source, 18));
        EXPECT_EQ(a.length, row.rawA) << formatName(row.source) << " -> RAW32_A";
        EXPECT_EQ(b.length, row.rawB) << formatName(row.source) << " -> RAW32_B";
        if (row.source == kL4A4) continue;
        // NOP, the expansion stage (the bytes of source -> A8R8G8B8), NOP
        const FragmentSlot expansion =
            hox::fragmentSlot(hox::conversionFragmentSlot(row.source, kA8R8G8B8));
        ASSERT_EQ(a.length, expansion.length + 2);
        EXPECT_EQ(a.code[0], 0x90);
        EXPECT_EQ(a.code[a.length - 1], 0x90);
        EXPECT_EQ(std::memcmp(a.code + 1, expansion.code, expansion.length), 0);
    }
    // L4A4 -> RAW32_B: a NOP and then the whole L4A4 -> A8R8G8B8 -> L4A4 composite
    const FragmentSlot l4a4 = hox::fragmentSlot(hox::conversionFragmentSlot(kL4A4, 18));
    const FragmentSlot expansion = hox::fragmentSlot(hox::conversionFragmentSlot(kL4A4, kA8R8G8B8));
    const FragmentSlot reduction = hox::fragmentSlot(hox::conversionFragmentSlot(kA8R8G8B8, kL4A4));
    EXPECT_EQ(std::memcmp(l4a4.code + 1, expansion.code, expansion.length), 0);
    EXPECT_EQ(std::memcmp(l4a4.code + 1 + expansion.length, reduction.code, reduction.length), 0);

    const uint32_t singleNopTargets[] = {0, 1, 2, 7, 8, 9};
    for (uint32_t s : {kL8, kA1R5G5B5, kB8G8R8, kR8G8B8A8}) {
        for (uint32_t t : singleNopTargets) {
            EXPECT_EQ(hox::fragmentSlot(hox::conversionFragmentSlot(s, t)).length, 1u);
        }
    }
}

// A composite is its source's expansion stage followed by its target's
// reduction stage, byte for byte, but for two exceptions: A1R5G5B5 -> L8_B
// reduces as to L8, and R5G6B5 -> A4R4G4B4 has a NOP between the stages.
TEST(FragmentTable, CompositesAreExpansionThenReduction) {
    const auto slotOf = [](uint32_t s, uint32_t t) {
        return hox::fragmentSlot(hox::conversionFragmentSlot(s, t));
    };
    for (uint32_t s = 0; s <= 20; ++s) {
        for (uint32_t t = 0; t <= 20; ++t) {
            if (!isFragmentPair(s, t) || convertsDirectly(s, t) || s == kA8R8G8B8 ||
                t == kA8R8G8B8) {
                continue;
            }
            SCOPED_TRACE(std::string(formatName(s)) + " -> " + formatName(t));
            const FragmentSlot composite = slotOf(s, t);
            const FragmentSlot expansion = slotOf(s, kA8R8G8B8);
            const FragmentSlot reduction = slotOf(kA8R8G8B8, s == kA1R5G5B5 && t == kL8B ? kL8 : t);
            const uint32_t gap = s == kR5G6B5 && t == kA4R4G4B4 ? 1 : 0;
            ASSERT_EQ(composite.length, expansion.length + gap + reduction.length);
            EXPECT_EQ(std::memcmp(composite.code, expansion.code, expansion.length), 0);
            if (gap) {
                EXPECT_EQ(composite.code[expansion.length], 0x90);
            }
            EXPECT_EQ(std::memcmp(composite.code + expansion.length + gap, reduction.code,
                                  reduction.length),
                      0);
        }
    }
    // A1R5G5B5 -> L8_B is the L8_B reduction without its pandn mm7,mm7 (0F DF FF)
    const FragmentSlot toL8B = slotOf(kA8R8G8B8, kL8B);
    const FragmentSlot toL8 = slotOf(kA8R8G8B8, kL8);
    const uint32_t packs = 9;  // packssdw, packssdw, packuswb
    ASSERT_EQ(toL8B.length, toL8.length + 3);
    EXPECT_EQ(std::memcmp(toL8B.code, toL8.code, toL8.length - packs), 0);
    const uint8_t pandnMm7[] = {0x0F, 0xDF, 0xFF};
    EXPECT_EQ(std::memcmp(toL8B.code + toL8.length - packs, pandnMm7, 3), 0);
}

TEST(FragmentTable, StepQwordsAreTheFormatsBytesPerPixelForFragmentSlots) {
    for (uint32_t s = 0; s < 32; ++s) {
        for (uint32_t t = 0; t < 32; ++t) {
            const hox::FragmentStepQwords q = hox::conversionStepQwords(s, t);
            if (isFragmentPair(s, t)) {
                EXPECT_EQ(q.load, bytesPerPixel(s)) << s << " -> " << t;
                EXPECT_EQ(q.store, bytesPerPixel(t)) << s << " -> " << t;
            } else {
                EXPECT_EQ(q.load, 0u);
                EXPECT_EQ(q.store, 0u);
            }
        }
    }
}

}  // namespace
