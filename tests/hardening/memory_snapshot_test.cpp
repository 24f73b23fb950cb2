#include "hardening/memory_snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using hoxtest::MemorySnapshot;

constexpr size_t kPage = 4096;

// Memory of `pages` whole pages plus `tail` bytes: page i is of one value
// (i + 1) when i is even, varied bytes when odd.
std::vector<uint8_t> mixedPages(size_t pages, size_t tail) {
    std::vector<uint8_t> bytes(pages * kPage + tail);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t page = i / kPage;
        bytes[i] = page % 2 == 0 ? uint8_t(page + 1) : uint8_t(i * 7 + 3);
    }
    return bytes;
}

MemorySnapshot snapshotOf(const std::vector<uint8_t> &bytes) {
    MemorySnapshot s;
    s.take(bytes.data(), bytes.size());
    return s;
}

void expectHolds(const MemorySnapshot &s, const std::vector<uint8_t> &bytes) {
    ASSERT_EQ(s.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(s.at(i), bytes[i]) << "byte " << i;
}

TEST(MemorySnapshot, HoldsEveryByteOfPagesOfOneValueAndOfVariedPages) {
    for (size_t tail : {size_t(0), size_t(1), size_t(100), kPage - 1}) {
        const std::vector<uint8_t> bytes = mixedPages(5, tail);
        SCOPED_TRACE(tail);
        expectHolds(snapshotOf(bytes), bytes);
    }
    const std::vector<uint8_t> one{42};
    expectHolds(snapshotOf(one), one);
}

// A single changed byte anywhere is a difference, found where it is: in a
// page of one value (which then becomes varied), in a varied page, in the
// last partial page, and a page of one value against one of another value.
TEST(MemorySnapshot, ASingleChangedByteMakesCopiesDifferAtThatByte) {
    struct Case {
        const char *what;
        size_t tail, at;
        uint8_t value;
    } cases[] = {
        {"page of one value", 0, 2 * kPage + 17, 0xEE},
        {"first byte of a page of one value", 0, 0, 0xEE},
        {"varied page", 0, 3 * kPage + 4095, 0x00},
        {"last byte of a partial page", 9, 5 * kPage + 8, 0x5A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> before = mixedPages(5, c.tail);
        std::vector<uint8_t> after = before;
        ASSERT_NE(after[c.at], c.value);
        after[c.at] = c.value;
        const MemorySnapshot a = snapshotOf(before), b = snapshotOf(after);
        EXPECT_FALSE(a == b);
        EXPECT_TRUE(a != b);
        EXPECT_EQ(a.firstDifferenceFrom(b), c.at);
        EXPECT_EQ(b.firstDifferenceFrom(a), c.at);
        expectHolds(b, after);
    }
    std::vector<uint8_t> zeros(3 * kPage, 0), ones(3 * kPage, 0);
    std::fill(ones.begin() + kPage, ones.begin() + 2 * kPage, 1);
    EXPECT_FALSE(snapshotOf(zeros) == snapshotOf(ones));
    EXPECT_EQ(snapshotOf(zeros).firstDifferenceFrom(snapshotOf(ones)), kPage);
}

TEST(MemorySnapshot, EqualMemoryGivesEqualCopiesAndACopyEqualsItsOriginal) {
    const std::vector<uint8_t> bytes = mixedPages(4, 33);
    const MemorySnapshot a = snapshotOf(bytes), b = snapshotOf(bytes);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.firstDifferenceFrom(b), bytes.size());
    const MemorySnapshot copied(a);
    EXPECT_TRUE(copied == a);
    expectHolds(copied, bytes);
}

// A snapshot taken again keeps its buffer: what it held before must not
// show through, whether the new memory is smaller or has fewer varied pages.
TEST(MemorySnapshot, TakingAgainForgetsTheMemoryTakenBefore) {
    MemorySnapshot s;
    const std::vector<uint8_t> large = mixedPages(8, 0);
    s.take(large.data(), large.size());
    std::vector<uint8_t> small = mixedPages(3, 5);
    small[kPage + 1] ^= 0xFF;
    s.take(small.data(), small.size());
    expectHolds(s, small);
    EXPECT_TRUE(s == snapshotOf(small));
    const std::vector<uint8_t> uniform(2 * kPage, 9);
    s.take(uniform.data(), uniform.size());
    expectHolds(s, uniform);
    EXPECT_TRUE(s == snapshotOf(uniform));
}

}  // namespace
