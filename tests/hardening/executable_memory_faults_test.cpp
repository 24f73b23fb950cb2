// Executable memory that the system refuses, every time or at random: the
// fast path declines, the portable path serves the same bytes, nothing is
// cached or leaked, and generated routines serve again once memory returns.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "hardening/keyed_transfers.h"
#include "platform/executable_memory.h"
#include "support/code_tier.h"
#include "transfer/routine_cache.h"

namespace {

using hox::ExecutableMemoryFaults;
using hoxtest::KeyedResult;
using hoxtest::KeyedTransfer;

class ExecutableMemoryRefused : public ::testing::Test {
protected:
    void SetUp() override {
        hox::clearRoutineCache();
        blocksBefore = hox::liveExecutableBlocks();
    }
    void TearDown() override {
        hox::setExecutableMemoryFaults(ExecutableMemoryFaults::None);
        hox::clearRoutineCache();
        EXPECT_EQ(hox::liveExecutableBlocks(), blocksBefore) << "executable blocks leaked";
    }

    // The bytes the portable path writes for a transfer.
    const std::vector<uint8_t> &portableBytes(size_t index, const KeyedTransfer &k) {
        auto found = portable.find(index);
        if (found == portable.end()) {
            KeyedResult r = hoxtest::runKeyedTransfer(k, uint32_t(index) + 1, hoxTargetFlag_PortableOnly);
            EXPECT_EQ(r.servedPortably, 1u);
            found = portable.emplace(index, r.target).first;
        }
        return found->second;
    }

    uint32_t blocksBefore = 0;
    std::map<size_t, std::vector<uint8_t>> portable;
};

TEST_F(ExecutableMemoryRefused, RefusedEveryTimeThePortablePathServesAndNothingIsCached) {
    HOXTEST_SKIP_WITHOUT_ROUTINES();
    std::vector<KeyedTransfer> transfers = hoxtest::keyedTransfers();
    const size_t count = 24;
    hox::setExecutableMemoryFaults(ExecutableMemoryFaults::Always);
    for (int round = 0; round < 2; ++round) {  // a failure is not remembered: the second round tries again
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "transfer " << i << ", round " << round);
            KeyedResult r = hoxtest::runKeyedTransfer(transfers[i], uint32_t(i) + 1, 0);
            EXPECT_EQ(r.servedByRoutine, 0u);
            EXPECT_EQ(r.servedPortably, 1u);
            EXPECT_EQ(r.generationFailures, 1u);
            EXPECT_EQ(r.routinesGenerated, 0u);
            EXPECT_EQ(r.target, portableBytes(i, transfers[i]));
        }
    }
    EXPECT_EQ(hox::cachedRoutineCount(), 0u);
    EXPECT_EQ(hox::liveExecutableBlocks(), blocksBefore);

    // Memory is back: the same keys get routines, the cache serves them again.
    hox::setExecutableMemoryFaults(ExecutableMemoryFaults::None);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "transfer " << i << " after the faults");
        KeyedResult first = hoxtest::runKeyedTransfer(transfers[i], uint32_t(i) + 1, 0);
        EXPECT_EQ(first.servedByRoutine, 1u);
        EXPECT_EQ(first.routinesGenerated, 1u);
        EXPECT_EQ(first.target, portableBytes(i, transfers[i]));
        KeyedResult again = hoxtest::runKeyedTransfer(transfers[i], uint32_t(i) + 1, 0);
        EXPECT_EQ(again.servedByRoutine, 1u);
        EXPECT_EQ(again.routinesGenerated, 0u) << "the cached routine serves the second transfer";
        EXPECT_EQ(again.target, first.target);
    }
    EXPECT_EQ(hox::cachedRoutineCount(), count);
    EXPECT_EQ(hox::liveExecutableBlocks(), blocksBefore + count);
}

TEST_F(ExecutableMemoryRefused, RefusedAtRandomTheBytesNeverChange) {
    HOXTEST_SKIP_WITHOUT_ROUTINES();
    std::vector<KeyedTransfer> transfers = hoxtest::keyedTransfers();
    const size_t keys = 96;  // more than the cache holds, so it evicts as well
    ASSERT_GE(transfers.size(), keys);
    uint64_t heapBefore = hoxtest::heapBytesInUse();
    hox::setExecutableMemoryFaults(ExecutableMemoryFaults::Random, 20240611);
    uint32_t byRoutine = 0, portably = 0, failures = 0, generated = 0;
    uint32_t state = 99;
    for (int n = 0; n < 600; ++n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        size_t i = state % keys;
        SCOPED_TRACE(testing::Message() << "request " << n << ", transfer " << i);
        KeyedResult r = hoxtest::runKeyedTransfer(transfers[i], uint32_t(i) + 1, 0);
        ASSERT_EQ(r.servedByRoutine + r.servedPortably, 1u);
        ASSERT_EQ(r.target, portableBytes(i, transfers[i]));
        ASSERT_LE(hox::liveExecutableBlocks(), blocksBefore + hox::kRoutineCacheEntries);
        byRoutine += r.servedByRoutine;
        portably += r.servedPortably;
        failures += r.generationFailures;
        generated += r.routinesGenerated;
    }
    // Both outcomes happened, often, and every live block is a cached routine.
    EXPECT_GT(failures, 50u);
    EXPECT_GT(generated, 64u);
    EXPECT_GT(byRoutine, 100u);
    EXPECT_EQ(portably, failures) << "every declined target went to the portable path";
    EXPECT_EQ(hox::liveExecutableBlocks(), blocksBefore + hox::cachedRoutineCount());

    // The cache still works: with memory back, every key is served by a routine.
    hox::setExecutableMemoryFaults(ExecutableMemoryFaults::None);
    for (size_t i = 0; i < keys; ++i) {
        SCOPED_TRACE(testing::Message() << "transfer " << i << " after the faults");
        KeyedResult r = hoxtest::runKeyedTransfer(transfers[i], uint32_t(i) + 1, 0);
        EXPECT_EQ(r.servedByRoutine, 1u);
        EXPECT_EQ(r.target, portableBytes(i, transfers[i]));
    }
    EXPECT_EQ(hox::cachedRoutineCount(), hox::kRoutineCacheEntries);
    EXPECT_EQ(hox::liveExecutableBlocks(), blocksBefore + hox::kRoutineCacheEntries);
    // The routines' own bookkeeping aside, the failures left no heap behind:
    // the portable references are the only growth.
    portable.clear();
    hox::clearRoutineCache();
    if (hoxtest::heapBytesMeasured()) {
        EXPECT_LE(hoxtest::heapBytesInUse(), heapBefore + 64 * 1024);
    }
}

}  // namespace
