#include "transfer/routine_cache.h"

#include <gtest/gtest.h>

#include "platform/executable_memory.h"

namespace {

using hox::insertRoutine;
using hox::lookupRoutine;
using hox::routineCacheView;

class RoutineCacheTest : public ::testing::Test {
protected:
    void SetUp() override { hox::clearRoutineCache(); }
    void TearDown() override { hox::clearRoutineCache(); }

    // Caches `key` with a real one-byte routine, as the fast path would.
    static const void *insertWithCode(hox::RoutineKey key, uint32_t pitch = 0,
                                      hoxCodeTier tier = hoxTier_MMX, bool streaming = false) {
        static const uint8_t ret = 0xC3;
        const void *code = hox::publishExecutableCode(&ret, 1);
        EXPECT_NE(code, nullptr);
        return insertRoutine(key, pitch, hox::TieredRoutine{code, tier, streaming}).code;
    }
    static hox::RoutineKey keyAt(uint32_t position) { return routineCacheView().entries[position].key; }
    static uint32_t usesAt(uint32_t position) { return routineCacheView().entries[position].uses; }
    static bool cached(hox::RoutineKey key) { return hox::routineIsCached(key, 0, false, hoxTier_Portable); }
};

constexpr hox::RoutineKey K1 = 0x7D014F, K2 = 0x7D0150, K3 = 0x7D0151;

TEST_F(RoutineCacheTest, LookupOnEmptyCacheMisses) {
    EXPECT_EQ(lookupRoutine(K1).code, nullptr);
    EXPECT_EQ(hox::cachedRoutineCount(), 0u);
}

TEST_F(RoutineCacheTest, InsertAppendsWithOneUseAndServesTheRoutineAsStored) {
    const void *first = insertWithCode(K1, 0, hoxTier_SSE2, true);
    insertWithCode(K2);
    hox::RoutineCacheView view = routineCacheView();
    ASSERT_EQ(view.entryCount, 2u);
    EXPECT_EQ(view.entries[0].key, K1);
    EXPECT_EQ(view.entries[0].routine, first);
    EXPECT_EQ(view.entries[0].uses, 1u);
    EXPECT_EQ(view.entries[1].key, K2);
    hox::TieredRoutine hit = lookupRoutine(K1, 0, true);
    EXPECT_EQ(hit.code, first);
    EXPECT_EQ(hit.tier, hoxTier_SSE2);
    EXPECT_TRUE(hit.streaming);
    // A wide routine of the streaming form does not serve the ordinary form.
    EXPECT_EQ(lookupRoutine(K1, 0, false).code, nullptr);
    // An MMX routine serves both.
    EXPECT_NE(lookupRoutine(K2, 0, true).code, nullptr);
}

TEST_F(RoutineCacheTest, HitWithMoreUsesMovesOnePlaceForward) {
    insertWithCode(K1);
    const void *routineOfK2 = insertWithCode(K2);
    EXPECT_EQ(lookupRoutine(K2).code, routineOfK2);
    hox::RoutineCacheView view = routineCacheView();
    EXPECT_EQ(view.entries[0].key, K2);
    EXPECT_EQ(view.entries[0].uses, 2u);
    EXPECT_EQ(view.entries[0].routine, routineOfK2);  // all fields move together
    EXPECT_EQ(view.entries[1].key, K1);
    EXPECT_EQ(view.entries[1].uses, 1u);
}

TEST_F(RoutineCacheTest, EqualUsesKeepTheirOrder) {
    insertWithCode(K1);
    insertWithCode(K2);
    lookupRoutine(K1);  // K1 uses 2
    lookupRoutine(K2);  // 2, not above 2: stays
    EXPECT_EQ(keyAt(1), K2);
    EXPECT_EQ(usesAt(1), 2u);
    lookupRoutine(K2);  // 3: moves
    EXPECT_EQ(keyAt(0), K2);
    EXPECT_EQ(keyAt(1), K1);
}

TEST_F(RoutineCacheTest, HitAtFrontOnlyCounts) {
    insertWithCode(K1);
    insertWithCode(K2);
    for (int i = 0; i < 3; ++i) lookupRoutine(K1);
    EXPECT_EQ(keyAt(0), K1);
    EXPECT_EQ(usesAt(0), 4u);
    EXPECT_EQ(keyAt(1), K2);
}

TEST_F(RoutineCacheTest, EntryMovesAtMostOnePlacePerLookup) {
    insertWithCode(K1);
    insertWithCode(K2);
    insertWithCode(K3);
    lookupRoutine(K3);
    EXPECT_EQ(keyAt(1), K3);
    lookupRoutine(K3);
    EXPECT_EQ(keyAt(0), K3);
    EXPECT_EQ(keyAt(1), K1);
    EXPECT_EQ(keyAt(2), K2);
}

TEST_F(RoutineCacheTest, FindingWithoutLookingUpCountsAndMovesNothing) {
    insertWithCode(K1);
    insertWithCode(K2);
    EXPECT_TRUE(cached(K2));
    EXPECT_EQ(keyAt(1), K2);
    EXPECT_EQ(usesAt(1), 1u);
}

TEST_F(RoutineCacheTest, SixtyFifthRoutineEvictsTheBackEntryAndReleasesIt) {
    for (uint32_t i = 0; i < hox::kRoutineCacheEntries; ++i) insertWithCode(0x400000 + i);
    ASSERT_EQ(hox::cachedRoutineCount(), 64u);
    uint32_t live = hox::liveExecutableBlocks();
    hox::RoutineKey evicted = keyAt(63);

    insertWithCode(K1);
    EXPECT_EQ(keyAt(63), K1);
    EXPECT_EQ(usesAt(63), 1u);
    // No other thread is in a transfer: the evicted routine is released at once.
    EXPECT_EQ(hox::liveExecutableBlocks(), live);
    EXPECT_EQ(hox::deferredRoutineCount(), 0u);
    EXPECT_EQ(hox::cachedRoutineCount(), 64u);
    EXPECT_FALSE(cached(evicted));
    EXPECT_TRUE(cached(0x400000 + 62));
}

TEST_F(RoutineCacheTest, PromotedEntrySurvivesEvictionOfItsNeighbour) {
    for (uint32_t i = 0; i < hox::kRoutineCacheEntries; ++i) insertWithCode(0x400000 + i);
    lookupRoutine(0x400000 + 63);  // uses 2 > 1: moves to position 62
    insertWithCode(K1);            // evicts what is now at 63
    EXPECT_TRUE(cached(0x400000 + 63));
    EXPECT_FALSE(cached(0x400000 + 62));
}

TEST_F(RoutineCacheTest, SourcePitchTellsEntriesOfOneKeyApart) {
    insertWithCode(K1, 4096);
    EXPECT_EQ(lookupRoutine(K1).code, nullptr);
    EXPECT_EQ(lookupRoutine(K1, 2048).code, nullptr);
    insertWithCode(K1, 2048);
    EXPECT_NE(lookupRoutine(K1, 4096).code, nullptr);
    EXPECT_NE(lookupRoutine(K1, 2048).code, nullptr);
    EXPECT_EQ(hox::cachedRoutineCount(), 2u);
}

// Two threads that missed on one key both generate; the second to insert
// gets the first one's routine and its own is released, not cached twice.
TEST_F(RoutineCacheTest, SecondInsertOfTheSameRoutineServesTheFirst) {
    const void *first = insertWithCode(K1);
    const uint32_t live = hox::liveExecutableBlocks();
    EXPECT_EQ(insertWithCode(K1), first);
    EXPECT_EQ(hox::liveExecutableBlocks(), live);
    EXPECT_EQ(hox::cachedRoutineCount(), 1u);
}

}  // namespace
