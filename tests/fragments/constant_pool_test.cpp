// The constant pool as fragments address it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fragments/constant_pool.h"

namespace {

TEST(ConstantPool, IsThirtyThreeAlignedQwordsInOrder) {
    const uint32_t address = hox::constantPoolAddress();
    EXPECT_EQ(address % 8, 0u);
    EXPECT_EQ(address, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&hox::kConstantPool)));
    EXPECT_EQ(sizeof hox::kConstantPool, 33u * 8);
    // first, last and a few in between, by their place in the pool
    EXPECT_EQ(hox::kConstantPool.qwords[0], 0x0000001F0000001Full);   // PoolArgb1555Blue
    EXPECT_EQ(hox::kConstantPool.qwords[10], 0x000000FF000000FFull);  // PoolByte0
    EXPECT_EQ(hox::kConstantPool.qwords[16], 0xFF000000FF000000ull);  // PoolByte3
    EXPECT_EQ(hox::kConstantPool.qwords[21], 0x0000001F0000001Full);  // PoolRgb565Blue
    EXPECT_EQ(hox::kConstantPool.qwords[24], 0x0707070707070707ull);  // PoolSevens
    EXPECT_EQ(hox::kConstantPool.qwords[32], 0x0000005500000055ull);  // PoolGrayWeight
}

#if !defined(_WIN32)
TEST(ConstantPool, LiesInReadOnlyMemory) {
    const uintptr_t where = reinterpret_cast<uintptr_t>(&hox::kConstantPool);
    FILE *maps = std::fopen("/proc/self/maps", "r");
    ASSERT_NE(maps, nullptr);
    char line[512];
    std::string permissions;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0, end = 0;
        char p[8] = {};
        if (std::sscanf(line, "%llx-%llx %7s", &start, &end, p) == 3 && where >= start &&
            where < end) {
            permissions = p;
        }
    }
    std::fclose(maps);
    EXPECT_EQ(permissions.substr(0, 2), "r-");
}
#endif

}  // namespace
