// A soak: thousands of requests over far more keys than the routine cache
// holds, so that it evicts all the time, with the generated and portable
// paths cross-checked on a sample. No heap or executable memory may leak
// (the sanitized build adds LeakSanitizer at exit), live routines never
// exceed the cache's 64 entries, and heap use stays flat.
//
// HOX_SOAK_REQUESTS sets the number of requests (default 4000) for a long
// soak, e.g. HOX_SOAK_REQUESTS=1000000 hox_tests --gtest_filter='Soak*'.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "hardening/keyed_transfers.h"
#include "platform/executable_memory.h"
#include "support/code_tier.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace {

using hoxtest::KeyedResult;
using hoxtest::KeyedTransfer;

uint32_t soakRequests() {
    const char *text = std::getenv("HOX_SOAK_REQUESTS");
    long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? uint32_t(value) : 4000u;
}

TEST(Soak, ManyKeysEvictContinuallyWithoutLeaksAndBothPathsAgree) {
    const uint32_t requests = soakRequests();
    std::vector<KeyedTransfer> transfers = hoxtest::keyedTransfers();
    const size_t keys = 160;  // two and a half times the cache
    ASSERT_GE(transfers.size(), keys);
    hox::clearRoutineCache();
    const uint32_t blocksBefore = hox::liveExecutableBlocks();
    const hox::TransferCounters countersBefore = hox::transferCounters();

    // Heap use is compared between the end of a warm-up, when every key has
    // been seen, and the end of the soak.
    const uint32_t warmUp = requests / 10 > keys ? requests / 10 : uint32_t(keys);
    uint64_t heapAfterWarmUp = 0, residentAfterWarmUp = 0;
    const uint64_t residentBefore = hoxtest::residentBytes();
    uint32_t peakBlocks = 0, crossChecks = 0;
    std::map<size_t, uint32_t> seen;
    uint32_t state = 0xC0FFEEu;
    for (uint32_t n = 0; n < requests; ++n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // A walk over every key first, then random keys.
        size_t i = n < keys ? n : state % keys;
        ++seen[i];
        KeyedResult r = hoxtest::runKeyedTransfer(transfers[i], uint32_t(i) * 7 + 1, 0);
        ASSERT_EQ(r.servedByRoutine + r.servedPortably, 1u) << "request " << n;
        uint32_t live = hox::liveExecutableBlocks() - blocksBefore;
        if (live > peakBlocks) peakBlocks = live;
        ASSERT_LE(live, hox::kRoutineCacheEntries) << "request " << n;
        if (n % 16 == 0) {
            KeyedResult portable = hoxtest::runKeyedTransfer(transfers[i], uint32_t(i) * 7 + 1,
                                                             hoxTargetFlag_PortableOnly);
            ASSERT_EQ(portable.servedPortably, 1u);
            ASSERT_EQ(r.target, portable.target) << "request " << n << ": the paths differ";
            ++crossChecks;
        }
        if (n + 1 == warmUp) {
            heapAfterWarmUp = hoxtest::heapBytesInUse();
            residentAfterWarmUp = hoxtest::residentBytes();
        }
    }
    const uint64_t heapAtEnd = hoxtest::heapBytesInUse();
    const hox::TransferCounters &c = hox::transferCounters();
    const uint32_t generated = c.routinesGenerated - countersBefore.routinesGenerated;
    const uint32_t byRoutine = c.targetsServedByRoutine - countersBefore.targetsServedByRoutine;
    const uint32_t hits = c.cacheHits - countersBefore.cacheHits;

    std::printf("soak: %u requests over %zu keys, %u cross-checks; %u routines generated, %u cache hits, "
                "%u targets by routine; peak live routines %u\n",
                requests, seen.size(), crossChecks, generated, hits, byRoutine, peakBlocks);
    if (hoxtest::heapBytesMeasured()) {
        std::printf("soak: heap in use %llu bytes after the warm-up, %llu at the end\n",
                    (unsigned long long)heapAfterWarmUp, (unsigned long long)heapAtEnd);
    }
    if (residentBefore != 0) {
        std::printf("soak: resident memory %llu KiB before, %llu KiB after the warm-up, %llu KiB at the end\n",
                    (unsigned long long)residentBefore / 1024, (unsigned long long)residentAfterWarmUp / 1024,
                    (unsigned long long)hoxtest::residentBytes() / 1024);
    }
    RecordProperty("requests", int(requests));
    RecordProperty("peakLiveRoutines", int(peakBlocks));
    RecordProperty("routinesGenerated", int(generated));

    EXPECT_EQ(seen.size(), keys);
    if (hoxtest::kBuildMakesRoutines) {
        EXPECT_GT(generated, keys) << "the cache should have evicted and regenerated";
        EXPECT_GT(hits, 0u);
        EXPECT_EQ(peakBlocks, hox::kRoutineCacheEntries);
    }
    EXPECT_EQ(hox::liveExecutableBlocks() - blocksBefore, hox::cachedRoutineCount());
    if (hoxtest::heapBytesMeasured()) {
        EXPECT_LE(heapAtEnd, heapAfterWarmUp + 16 * 1024) << "heap use grew during the soak";
    }
    hox::clearRoutineCache();
    EXPECT_EQ(hox::liveExecutableBlocks(), blocksBefore);
}

}  // namespace
