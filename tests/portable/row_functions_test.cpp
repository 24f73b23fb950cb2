// Every row function of every tier this processor runs against the per-pixel
// converter of its cell: every value of every 8- and 16-bit source, random
// and extreme values of the wider ones, odd lengths and unaligned starts, with
// the runs against guard pages. Plus the tier choice from HOX_DISABLE.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "format/code_tier_order.h"
#include "format/pixel_format.h"
#include "portable/converter_table.h"
#include "platform/cpu_features.h"
#include "portable/row_functions.h"
#include "support/guarded_buffer.h"
#include "support/code_tier.h"
#include "support/transfer_request.h"
#include "transfer/target_plan.h"

namespace {

using hox::kConverterTableColumns;
using hox::kFormatCatalogue;
using hox::RowConverter;
using hox::RowTier;

const char *tierName(RowTier tier) {
    switch (tier) {
        case hox::kRowTierPlain: return "plain";
        case hox::kRowTierSse2: return "sse2";
        case hox::kRowTierSse41: return "sse41";
        case hox::kRowTierAvx2: return "avx2";
        default: return "?";
    }
}

std::vector<RowTier> tiersOfThisProcessor() {
    std::vector<RowTier> tiers;
    for (uint32_t t = 0; t < hox::kRowTierCount; ++t) {
        if (hoxtest::rowTierSupported(static_cast<RowTier>(t))) tiers.push_back(static_cast<RowTier>(t));
    }
    return tiers;
}

uint32_t bytesOf(uint32_t index) { return kFormatCatalogue[index].bitsPerPixel / 8; }
bool isBlockIndex(uint32_t index) { return kFormatCatalogue[index].blockKind != 0; }

uint32_t readValue(const uint8_t *p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}
void writeValue(uint8_t *p, uint32_t bytes, uint32_t v) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Source values to try: every value of a 1- or 2-byte pixel; for 3 and 4
// bytes the extremes, each channel byte alone at its extremes, and random values.
std::vector<uint32_t> sourceValues(uint32_t bytes) {
    std::vector<uint32_t> values;
    if (bytes <= 2) {
        for (uint32_t v = 0; v < (1u << (8 * bytes)); ++v) values.push_back(v);
        return values;
    }
    const uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : 0xFFFFFFu;
    for (uint32_t v : {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x00FFFFFFu, 0xFF000000u, 0x01010101u,
                       0xFEFEFEFEu, 0x7F7F7F7Fu, 0x80808080u})
        values.push_back(v & mask);
    for (uint32_t shift = 0; shift < 8 * bytes; shift += 8) {
        for (uint32_t b : {0x01u, 0x7Fu, 0x80u, 0xFEu, 0xFFu}) values.push_back(b << shift);
    }
    std::mt19937 random(0x5EED0 + bytes);
    for (int k = 0; k < 20000; ++k) values.push_back(random() & mask);
    return values;
}

// Runs `row` over `values` with both runs ending against a guard page, and
// compares each target pixel with the per-pixel converter.
void expectRowMatchesConverter(RowConverter row, hox::PixelConverter convert, uint32_t s, uint32_t t,
                               const std::vector<uint32_t> &values, RowTier tier) {
    const uint32_t sb = bytesOf(s), tb = bytesOf(t);
    const uint32_t n = static_cast<uint32_t>(values.size());
    hoxtest::GuardedBuffer source(size_t{n} * sb);
    hoxtest::GuardedBuffer target(size_t{n} * tb);
    for (uint32_t k = 0; k < n; ++k) writeValue(source.data() + size_t{k} * sb, sb, values[k]);
    target.fill(0xA5);
    row(source.data(), target.data(), n);
    uint32_t mismatches = 0;
    for (uint32_t k = 0; k < n && mismatches < 5; ++k) {
        const uint32_t expected = convert(values[k]) & (tb == 4 ? 0xFFFFFFFFu : (1u << (8 * tb)) - 1);
        const uint32_t got = readValue(target.data() + size_t{k} * tb, tb);
        if (got != expected) {
            ++mismatches;
            ADD_FAILURE() << tierName(tier) << " " << s << " -> " << t << " value 0x" << std::hex << values[k]
                          << ": row 0x" << got << ", converter 0x" << expected;
        }
    }
}

TEST(RowFunctions, EveryCellHasARowFunctionExactlyWhereTheConverterTableServesPixels) {
    for (RowTier tier : tiersOfThisProcessor()) {
        const hox::RowConverterTable &rows = hox::rowConverters(tier);
        for (uint32_t s = 0; s < hox::kConverterTableRows; ++s) {
            for (uint32_t t = 0; t < kConverterTableColumns; ++t) {
                const bool pixels = t < hox::kFormatCount && !isBlockIndex(s) && !isBlockIndex(t);
                const bool served = hox::converterCell(s, t) != nullptr;
                EXPECT_EQ(rows.cells[s * kConverterTableColumns + t] != nullptr, pixels && served)
                    << tierName(tier) << " " << s << " -> " << t;
            }
        }
    }
}

TEST(RowFunctions, EveryRowFunctionOfEveryTierMatchesItsConverterForEveryValue) {
    std::vector<uint32_t> valuesBySize[5];
    for (uint32_t b = 1; b <= 4; ++b) valuesBySize[b] = sourceValues(b);
    for (RowTier tier : tiersOfThisProcessor()) {
        const hox::RowConverterTable &rows = hox::rowConverters(tier);
        for (uint32_t s = 0; s < hox::kConverterTableRows; ++s) {
            for (uint32_t t = 0; t < hox::kFormatCount; ++t) {
                RowConverter row = rows.cells[s * kConverterTableColumns + t];
                if (row == nullptr) continue;
                expectRowMatchesConverter(row, hox::converterCell(s, t), s, t, valuesBySize[bytesOf(s)], tier);
            }
        }
    }
}

// Lengths 0 to 70 from every start offset 0 to 3 (so the vector loops meet
// every remainder and alignment): the pixels match, and the bytes before and
// after the target run are untouched.
TEST(RowFunctions, OddLengthsAndUnalignedStartsWriteExactlyTheRun) {
    std::mt19937 random(77);
    std::vector<uint8_t> source(80 * 4 + 8), target(80 * 4 + 16), expected(80 * 4 + 16);
    for (uint8_t &b : source) b = static_cast<uint8_t>(random());
    for (RowTier tier : tiersOfThisProcessor()) {
        const hox::RowConverterTable &rows = hox::rowConverters(tier);
        for (uint32_t s = 0; s < hox::kConverterTableRows; ++s) {
            for (uint32_t t = 0; t < hox::kFormatCount; ++t) {
                RowConverter row = rows.cells[s * kConverterTableColumns + t];
                if (row == nullptr) continue;
                const hox::PixelConverter convert = hox::converterCell(s, t);
                const uint32_t sb = bytesOf(s), tb = bytesOf(t);
                for (uint32_t start = 0; start < 4; ++start) {
                    for (uint32_t n = 0; n <= 70; n += (n < 40 ? 1 : 7)) {
                        std::memset(target.data(), 0x5A, target.size());
                        expected = target;
                        const uint8_t *from = source.data() + start;
                        uint8_t *to = target.data() + 4 + (3 - start);
                        for (uint32_t k = 0; k < n; ++k)
                            writeValue(expected.data() + (to - target.data()) + k * tb, tb,
                                       convert(readValue(from + k * sb, sb)));
                        row(from, to, n);
                        ASSERT_EQ(target, expected) << tierName(tier) << " " << s << " -> " << t << " start "
                                                    << start << " length " << n;
                    }
                }
            }
        }
    }
}

// Every tier's gathers against the plain loop: random columns (repeats and
// runs among them), every pixel size, odd counts, the source row against a
// guard page so a read past its last pixel faults.
TEST(RowFunctions, GathersOfEveryTierPickThePixelsTheirColumnsName) {
    std::mt19937 random(31);
    for (uint32_t bytes = 1; bytes <= 4; ++bytes) {
        const uint32_t rowPixels = 301;
        hoxtest::GuardedBuffer row(size_t{rowPixels} * bytes);
        for (size_t i = 0; i < row.size(); ++i) row.data()[i] = static_cast<uint8_t>(random());
        for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 33u, 257u}) {
            std::vector<uint32_t> columns(count);
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t pixel = k % 5 == 0 ? rowPixels - 1 : random() % rowPixels;
                columns[k] = pixel * bytes;
            }
            std::vector<uint8_t> expected(size_t{count} * bytes + 8, 0x77);
            for (uint32_t k = 0; k < count; ++k) std::memcpy(&expected[k * bytes], row.data() + columns[k], bytes);
            for (RowTier tier : tiersOfThisProcessor()) {
                std::vector<uint8_t> out(size_t{count} * bytes + 8, 0x77);
                hox::rowGathers(tier).bySize[bytes - 1](row.data(), columns.data(), count, out.data());
                EXPECT_EQ(out, expected) << tierName(tier) << " " << bytes << " bytes, " << count << " pixels";
            }
        }
    }
}

// Every tier's every-second-pixel gathers against the plain loop: every pixel
// size, counts on both sides of the vector steps, the last pixel taken being
// the last byte before a guard page (a step that loads the pixel after it
// faults), and the output against a guard page as well.
TEST(RowFunctions, EverySecondPixelGathersTakeEvenPixelsAndReadNothingPastTheLast) {
    std::mt19937 random(59);
    for (uint32_t bytes = 1; bytes <= 4; ++bytes) {
        for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 10u, 16u, 17u, 31u, 64u, 129u}) {
            const size_t span = size_t{2 * (count - 1) + 1} * bytes;
            hoxtest::GuardedBuffer row(span);
            for (size_t i = 0; i < span; ++i) row.data()[i] = static_cast<uint8_t>(random());
            std::vector<uint8_t> expected(size_t{count} * bytes);
            for (uint32_t k = 0; k < count; ++k) std::memcpy(&expected[k * bytes], row.data() + 2 * k * bytes, bytes);
            for (RowTier tier : tiersOfThisProcessor()) {
                hoxtest::GuardedBuffer out(size_t{count} * bytes);
                out.fill(0x77);
                hox::rowGathers(tier).everySecondBySize[bytes - 1](row.data(), count, out.data());
                EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), expected.size()))
                    << tierName(tier) << " " << bytes << " bytes, " << count << " pixels";
            }
        }
    }
}

// Every tier's run copiers against one memcpy per run and row: runs of 4 to
// 64 bytes, 1 to 8 rows, rows back to back in the target (as in a TILED_2K
// micro-tile, where the SSE2 and AVX2 builds transpose) or apart, source runs
// consecutive or not, and rows whose offsets flip bit 12.
TEST(RowFunctions, RunCopiersOfEveryTierMoveEachRunOfEachRow) {
    std::mt19937 random(12);
    std::vector<uint8_t> source(8 * 2048);
    for (uint8_t &b : source) b = static_cast<uint8_t>(random());
    for (uint32_t log2 = 0; log2 < 5; ++log2) {
        const uint32_t bytes = 4u << log2;
        for (uint32_t rowCount = 1; rowCount <= hox::kRunCopierRows; ++rowCount) {
            for (int variant = 0; variant < 4; ++variant) {
                const bool backToBack = variant != 1, consecutive = variant != 2, flips = variant == 3;
                const uint32_t count = 4096 / (8 * bytes) < 13 ? 4096 / (8 * bytes) : 13;
                std::vector<hox::RunColumns> runs(count);
                for (uint32_t k = 0; k < count; ++k)
                    runs[k] = {k * bytes * (consecutive ? 1 : 2) % 1024, k * 8 * bytes};
                hox::RowOffsets rows[hox::kRunCopierRows];
                for (uint32_t i = 0; i < rowCount; ++i)
                    rows[i] = {i * 2048 + 8, 0, backToBack ? i * bytes : i * bytes + 8192, flips && i % 2 ? 4096u : 0u};
                std::vector<uint8_t> expected(4 * 8192, 0xA5);
                for (uint32_t k = 0; k < count; ++k)
                    for (uint32_t i = 0; i < rowCount; ++i)
                        std::memcpy(&expected[(runs[k].target + rows[i].target) ^ rows[i].targetFlip],
                                    &source[(runs[k].source + rows[i].source) ^ rows[i].sourceFlip], bytes);
                for (RowTier tier : tiersOfThisProcessor()) {
                    std::vector<uint8_t> target(4 * 8192, 0xA5);
                    hox::runCopiers(tier).byLog2Bytes[log2](source.data(), target.data(), rows, rowCount, runs.data(),
                                                            count);
                    ASSERT_EQ(target, expected) << tierName(tier) << " runs of " << bytes << ", " << rowCount
                                                << " rows, variant " << variant;
                }
            }
        }
    }
}

TEST(RowFunctions, LookupByCodeRefusesCopiesBlocksAndSizeFieldsForeignToTheIndex) {
    const RowTier tier = hox::kRowTierPlain;
    EXPECT_EQ(hox::rowConverterFor(hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, tier),
              hox::rowConvertersPlain.cells[15 * 32 + 10]);
    EXPECT_NE(hox::rowConverterFor(hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, tier), nullptr);
    EXPECT_EQ(hox::rowConverterFor(hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, tier), nullptr);
    EXPECT_EQ(hox::rowConverterFor(hoxFormat_BLOCK128_A, hoxFormat_BLOCK128_B, tier), nullptr);
    // Index 16 (A8B8G8R8) with a 16-bit size field, and R5G6B5 with 32 bits.
    EXPECT_EQ(hox::rowConverterFor(0x1010, hoxFormat_R5G6B5, tier), nullptr);
    EXPECT_EQ(hox::rowConverterFor(hoxFormat_A8R8G8B8, 0x200A, tier), nullptr);
    EXPECT_EQ(hox::rowConverterFor(hoxFormat_A8R8G8B8, 0x2016, tier), nullptr);  // index 22
    EXPECT_EQ(hox::rowConverterFor(hoxFormat_LUM_ALPHA16, hoxFormat_L4A4, tier), nullptr);  // empty cell
}

// The row functions follow the code tier, so HOX_DISABLE (whose rules the
// tier choice's own tests cover) narrows the portable path as it narrows the
// generated one.
TEST(RowTierChoice, FollowsTheCodeTierInUse) {
    EXPECT_EQ(hox::rowTierForCodeTier(hoxTier_AVX2), hox::kRowTierAvx2);
    EXPECT_EQ(hox::rowTierForCodeTier(hoxTier_SSE41), hox::kRowTierSse41);
    EXPECT_EQ(hox::rowTierForCodeTier(hoxTier_SSE2), hox::kRowTierSse2);
    EXPECT_EQ(hox::rowTierForCodeTier(hoxTier_MMX), hox::kRowTierPlain);
    EXPECT_EQ(hox::rowTierForCodeTier(hoxTier_Portable), hox::kRowTierPlain);

    // A target's plan, made for the tier in use, gives its row functions.
    hoxtest::GuardedSurface source(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 2);
    hoxtest::GuardedSurface target(hoxFormat_R5G6B5, hoxTiling_Linear, 32, 2);
    hoxtest::TransferRequest request(source.desc(), 0, 0, 16, 2);
    request.addTarget(target.desc(), hoxtest::targetRect(0, 0, 16, 2));
    const hoxCodeTier before = hox::activeRowCodeTier();
    for (hoxCodeTier tier : {hoxTier_Portable, hoxTier_MMX, hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
        const hoxCodeTier active = hox::overrideActiveCodeTier(tier);
        // The plan is made for the row functions' tier, which x86-64 keeps
        // without routines.
        const hoxCodeTier rows = hox::activeRowCodeTier();
        const hox::RowTier planned = hox::portableRowTierOf(hox::planTarget(request.get(), 0, rows));
        EXPECT_EQ(planned, hox::rowTierForCodeTier(rows)) << tier;
        EXPECT_TRUE(hoxtest::rowTierSupported(planned)) << tier;
        // Where the build makes routines of the tier, rows and routines agree;
        // without them the rows still take the tier the processor allows.
        if (active != hoxTier_Portable || tier == hoxTier_Portable) {
            EXPECT_EQ(rows, active) << tier;
        }
        const hoxCodeTier processor = hox::supportedRowCodeTier();
        if (tier != hoxTier_MMX || hox::kHasMmxTier) {
            EXPECT_EQ(rows, hox::narrowerTier(tier, processor)) << tier;
        }
    }
    hox::overrideActiveCodeTier(before);
}

}  // namespace
