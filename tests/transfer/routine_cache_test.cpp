/*
 * Checks how the global routine cache orders, evicts and tells apart its entries, reading
 * positions in the entry array directly. New entries go to the back with one use; a hit adds a use
 * and swaps the entry one place forward when its count exceeds its predecessor's. A full cache
 * replaces its back entry, so earlier lookups decide what survives. The cache is shared state, so
 * the fixture clears it around each test, and the assertions depend on the exact sequence of
 * inserts and lookups.
 */
#include "transfer/routine_cache.h"

#include <gtest/gtest.h>

#include "platform/executable_memory.h"

namespace {

using hox::insertRoutine;
using hox::lookupRoutine;
using hox::routineCache;
using hox::RoutineCacheEntry;

class RoutineCacheTest : public ::testing::Test {
protected:
    // Positions and counts asserted below are absolute, so entries left by other tests in the
    // process would shift them.
    void SetUp() override { hox::clearRoutineCache(); }
    void TearDown() override { hox::clearRoutineCache(); }

    // Inserts `key` with a real one-byte routine, as the fast path would.
    static void insertWithCode(hox::RoutineKey key, uint32_t pitch = 0) {
        static const uint8_t ret = 0xC3;
        // The returned pointer is used at once: it names a position, and a later hit can put
        // another entry there.
        RoutineCacheEntry *entry = insertRoutine(key, pitch);
        entry->routine = hox::publishExecutableCode(&ret, 1);
        // A fatal assertion leaves only this helper; the calling test goes on after it.
        ASSERT_NE(entry->routine, nullptr);
    }
    static hox::RoutineKey keyAt(uint32_t position) { return routineCache.entries[position].key; }
    static uint32_t usesAt(uint32_t position) { return routineCache.entries[position].uses; }
};

constexpr hox::RoutineKey K1 = 0x7D014F, K2 = 0x7D0150, K3 = 0x7D0151;

TEST_F(RoutineCacheTest, LookupOnEmptyCacheMisses) {
    EXPECT_EQ(lookupRoutine(K1), nullptr);
    EXPECT_EQ(routineCache.entryCount, 0u);
}

TEST_F(RoutineCacheTest, InsertAppendsWithOneUseAndNoRoutine) {
    RoutineCacheEntry *first = insertRoutine(K1);
    EXPECT_EQ(first, &routineCache.entries[0]);
    EXPECT_EQ(first->key, K1);
    EXPECT_EQ(first->routine, nullptr);
    EXPECT_EQ(first->uses, 1u);
    EXPECT_EQ(insertRoutine(K2), &routineCache.entries[1]);
    EXPECT_EQ(routineCache.entryCount, 2u);
}

TEST_F(RoutineCacheTest, HitWithMoreUsesMovesOnePlaceForward) {
    insertWithCode(K1);
    insertWithCode(K2);
    const void *routineOfK2 = routineCache.entries[1].routine;
    RoutineCacheEntry *hit = lookupRoutine(K2);
    ASSERT_EQ(hit, &routineCache.entries[0]);
    EXPECT_EQ(hit->key, K2);
    EXPECT_EQ(hit->uses, 2u);
    EXPECT_EQ(hit->routine, routineOfK2);  // all fields move together
    EXPECT_EQ(keyAt(1), K1);
    EXPECT_EQ(usesAt(1), 1u);
}

TEST_F(RoutineCacheTest, EqualUsesKeepTheirOrder) {
    insertWithCode(K1);
    insertWithCode(K2);
    EXPECT_EQ(lookupRoutine(K1), &routineCache.entries[0]);  // K1 uses 2
    EXPECT_EQ(lookupRoutine(K2), &routineCache.entries[1]);  // 2, not above 2: stays
    EXPECT_EQ(usesAt(1), 2u);
    EXPECT_EQ(lookupRoutine(K2), &routineCache.entries[0]);  // 3: moves
    EXPECT_EQ(keyAt(0), K2);
    EXPECT_EQ(keyAt(1), K1);
}

TEST_F(RoutineCacheTest, HitAtFrontOnlyCounts) {
    insertWithCode(K1);
    insertWithCode(K2);
    // Three hits on top of the insert's one use give 4; position 0 has no predecessor to trade
    // places with.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lookupRoutine(K1), &routineCache.entries[0]);
    EXPECT_EQ(usesAt(0), 4u);
    EXPECT_EQ(keyAt(1), K2);
}

TEST_F(RoutineCacheTest, EntryMovesAtMostOnePlacePerLookup) {
    insertWithCode(K1);
    insertWithCode(K2);
    insertWithCode(K3);
    // K3 has 2 uses against 1 for both others, yet passes only K2; the second lookup takes it past
    // K1.
    EXPECT_EQ(lookupRoutine(K3), &routineCache.entries[1]);
    EXPECT_EQ(lookupRoutine(K3), &routineCache.entries[0]);
    EXPECT_EQ(keyAt(1), K1);
    EXPECT_EQ(keyAt(2), K2);
}

TEST_F(RoutineCacheTest, SixtyFifthRoutineEvictsTheBackEntryAndReleasesIt) {
    for (uint32_t i = 0; i < hox::kRoutineCacheEntries; ++i) insertWithCode(0x400000 + i);
    ASSERT_EQ(routineCache.entryCount, 64u);
    // Taken once each entry has its block, so the drop of one below comes from the eviction:
    // insertRoutine publishes nothing itself.
    uint32_t live = hox::liveExecutableBlocks();
    hox::RoutineKey evicted = keyAt(63);

    RoutineCacheEntry *fresh = insertRoutine(K1);
    EXPECT_EQ(fresh, &routineCache.entries[63]);
    EXPECT_EQ(fresh->key, K1);
    EXPECT_EQ(fresh->uses, 1u);
    EXPECT_EQ(fresh->routine, nullptr);
    EXPECT_EQ(hox::liveExecutableBlocks(), live - 1);
    EXPECT_EQ(routineCache.entryCount, 64u);
    EXPECT_EQ(lookupRoutine(evicted), nullptr);
    EXPECT_NE(lookupRoutine(0x400000 + 62), nullptr);
}

TEST_F(RoutineCacheTest, PromotedEntrySurvivesEvictionOfItsNeighbour) {
    for (uint32_t i = 0; i < hox::kRoutineCacheEntries; ++i) insertWithCode(0x400000 + i);
    lookupRoutine(0x400000 + 63);  // uses 2 > 1: moves to position 62
    insertRoutine(K1);             // evicts what is now at 63
    EXPECT_NE(lookupRoutine(0x400000 + 63), nullptr);
    EXPECT_EQ(lookupRoutine(0x400000 + 62), nullptr);
}

TEST_F(RoutineCacheTest, SourcePitchTellsEntriesOfOneKeyApart) {
    insertWithCode(K1, 4096);
    // The key matches but the pitch does not, so neither lookup may return the 4096 entry.
    EXPECT_EQ(lookupRoutine(K1), nullptr);
    EXPECT_EQ(lookupRoutine(K1, 2048), nullptr);
    insertWithCode(K1, 2048);
    RoutineCacheEntry *hit = lookupRoutine(K1, 4096);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->sourcePitch, 4096u);
    EXPECT_NE(lookupRoutine(K1, 2048), nullptr);
}

}  // namespace
