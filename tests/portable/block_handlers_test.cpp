// The block handlers: their lookup by format code, the query and the two
// flags, and row reversal of every block structure.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "portable/block_handlers.h"

namespace {

using Block = std::array<uint8_t, 16>;
using hox::BlockHandler;

// Runs the three block handlers on 16-byte blocks and compares the whole block afterwards, so a
// stray write to any byte is caught. The last two arguments steer a handler: a nonzero third one
// is a query that returns 1 and changes nothing; otherwise a nonzero fourth one reverses the rows
// in place, and the result is 0. sampleBlock returns the same bytes at each call, so a fresh copy
// serves as the untouched reference. Worked examples fix the exact byte layout, and random blocks
// then test the rule more widely.
Block sampleBlock() {
    Block b;
    // All sixteen values differ, even after wrapping past 255 (i = 14 gives 2), so any two
    // exchanged bytes are visible.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xA0 + i * 7);
    return b;
}

// Two codes may share a handler, but the upper fields count: 0x10400 has one, while 0x0400 and
// 0x20400 have none.
TEST(BlockHandlers, ChosenByTheWholeTargetCode) {
    EXPECT_EQ(hox::blockHandlerFor(0x10400), &hox::block64Handler);
    EXPECT_EQ(hox::blockHandlerFor(0x10401), &hox::block64Handler);
    EXPECT_EQ(hox::blockHandlerFor(0x20807), &hox::block128Handler);
    EXPECT_EQ(hox::blockHandlerFor(0x20808), &hox::block128Handler);
    EXPECT_EQ(hox::blockHandlerFor(0x20809), &hox::block128PairHandler);
    // Same index with other upper fields, and every non-block format: none.
    for (uint32_t code : {0x0400u, 0x0807u, 0x10807u, 0x20400u, 0x1020807u, 0x200Fu, 0x0803u, 0u})
        EXPECT_EQ(hox::blockHandlerFor(code), nullptr) << std::hex << code;
}

const BlockHandler kHandlers[] = {hox::block64Handler, hox::block128Handler, hox::block128PairHandler};

TEST(BlockHandlers, AsTheTransferCallsThemTheyReturnZeroAndTouchNothing) {
    for (BlockHandler handler : kHandlers) {
        Block b = sampleBlock();
        EXPECT_EQ(handler(nullptr, b.data(), 0, 0), 0);
        EXPECT_EQ(b, sampleBlock());
    }
}

TEST(BlockHandlers, QueryReturnsOneWhateverReorderAndTouchesNothing) {
    for (BlockHandler handler : kHandlers) {
        for (uint32_t reorder : {0u, 1u, 0xFFFFFFFFu}) {
            Block b = sampleBlock();
            EXPECT_EQ(handler(nullptr, b.data(), 1, reorder), 1);
            // Only the top bit is set, so a handler that tested for 1 or looked at the low bits
            // would miss this query.
            EXPECT_EQ(handler(nullptr, b.data(), 0x80000000u, reorder), 1);
            EXPECT_EQ(b, sampleBlock());
        }
    }
}

TEST(BlockHandlers, Block64ReversesItsRowBytes) {
    Block b = sampleBlock();
    b[4] = 0x11, b[5] = 0x22, b[6] = 0x33, b[7] = 0x44;
    Block want = b;
    want[4] = 0x44, want[5] = 0x33, want[6] = 0x22, want[7] = 0x11;
    EXPECT_EQ(hox::block64Handler(nullptr, b.data(), 0, 1), 0);
    EXPECT_EQ(b, want);  // header bytes 0-3 and bytes 8-15 untouched
}

TEST(BlockHandlers, Block128ReversesTwelveBitRowsAndRowBytes) {
    Block b = sampleBlock();
    // As 12-bit rows this is 012 345 678 9AB. Reversed it is 9AB 678 345 012, which packs into the
    // bytes 9A B6 78 34 50 12; swapping whole bytes could not produce that, as rows straddle byte
    // borders.
    const uint8_t field[6] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    const uint8_t reversed[6] = {0x9A, 0xB6, 0x78, 0x34, 0x50, 0x12};
    for (int i = 0; i < 6; ++i) b[2 + i] = field[i];
    b[12] = 0x10, b[13] = 0x20, b[14] = 0x30, b[15] = 0x40;
    Block want = b;
    for (int i = 0; i < 6; ++i) want[2 + i] = reversed[i];
    want[12] = 0x40, want[13] = 0x30, want[14] = 0x20, want[15] = 0x10;
    // The value 7 shows that any nonzero reorder asks for reversal, not just 1.
    EXPECT_EQ(hox::block128Handler(nullptr, b.data(), 0, 7), 0);
    EXPECT_EQ(b, want);
}

TEST(BlockHandlers, Block128PairReversesBothHalves) {
    Block b = sampleBlock();
    // Each 8-byte half keeps its first four bytes and has its last four reversed; the halves
    // themselves stay in place.
    Block want = b;
    std::swap(want[4], want[7]), std::swap(want[5], want[6]);
    std::swap(want[12], want[15]), std::swap(want[13], want[14]);
    EXPECT_EQ(hox::block128PairHandler(nullptr, b.data(), 0, 1), 0);
    EXPECT_EQ(b, want);
}

// The 48-bit field as four 12-bit rows, top row in the most significant bits:
// reversal puts row k where row 3 - k was.
TEST(BlockHandlers, Block128FieldIsReversedAsTwelveBitRows) {
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        Block b;
        for (auto &byte : b) byte = static_cast<uint8_t>(random());
        uint64_t field = 0;
        // Byte 2 becomes the most significant, which puts row 0 in bits 36 to 47.
        for (int i = 2; i < 8; ++i) field = field << 8 | b[i];
        hox::block128Handler(nullptr, b.data(), 0, 1);
        uint64_t after = 0;
        for (int i = 2; i < 8; ++i) after = after << 8 | b[i];
        for (int row = 0; row < 4; ++row) {
            uint64_t before = (field >> (36 - 12 * row)) & 0xFFF;
            // Row 0 is read from shift 36 before and shift 0 after, row 1 from 24 and 12, so equal
            // values mean the row moved to its mirrored place.
            uint64_t moved = (after >> (12 * row)) & 0xFFF;
            EXPECT_EQ(moved, before) << "row " << row;
        }
    }
}

// A handler that did nothing would pass as well; the tests above show that a single call does
// change the block.
TEST(BlockHandlers, ReversalTwiceRestoresTheBlock) {
    std::mt19937 random(11);
    for (BlockHandler handler : kHandlers) {
        for (int trial = 0; trial < 100; ++trial) {
            Block b;
            for (auto &byte : b) byte = static_cast<uint8_t>(random());
            const Block original = b;
            handler(nullptr, b.data(), 0, 1);
            handler(nullptr, b.data(), 0, 1);
            EXPECT_EQ(b, original);
        }
    }
}

}  // namespace
