/*
 * Checks by address arithmetic, without touching a guard page, that a buffer meets a page boundary
 * at the chosen end.
 */
#include <gtest/gtest.h>

#include "support/guarded_buffer.h"

TEST(GuardedBuffer, EndsAgainstAGuardPageAndIsWritable) {
    for (size_t size : {1u, 7u, 4096u, 5000u}) {
        hoxtest::GuardedBuffer end(size);
        end.fill(0xAB);
        EXPECT_EQ(end.data()[size - 1], 0xAB);
        // With 4096-byte pages, 5000 bytes span two pages and start at offset 3192.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(end.data() + size) % hoxtest::pageSize(), 0u);
        hoxtest::GuardedBuffer start(size, false);
        start.fill(0xCD);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(start.data()) % hoxtest::pageSize(), 0u);
    }
}
