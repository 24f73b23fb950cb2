#include "transfer/routine_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "hox.h"
#include "platform/executable_memory.h"
#include "support/transfer_request.h"
#include "transfer/transfer_threads.h"

namespace {

using hox::insertRoutine;
using hox::lookupRoutine;
using hox::routineCacheView;

class RoutineCacheTest : public ::testing::Test {
protected:
    // Positions and counts asserted below are absolute, so entries left by other tests in the
    // process would shift them.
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
    static hox::RoutineRef insertWithRef(hox::RoutineKey key) {
        static const uint8_t ret = 0xC3;
        hox::RoutineRef ref{};
        insertRoutine(key, 0, hox::TieredRoutine{hox::publishExecutableCode(&ret, 1), hoxTier_MMX, false}, &ref);
        return ref;
    }
    static void fillWithOthers() {
        for (uint32_t i = 0; hox::cachedRoutineCount() < hox::kRoutineCacheEntries; ++i) insertWithCode(0x400000 + i);
    }
    static hox::RoutineKey keyAt(uint32_t position) { return routineCacheView().entries[position].key; }
    static uint32_t usesAt(uint32_t position) { return routineCacheView().entries[position].uses; }
    static uint32_t usesOf(hox::RoutineKey key) {
        const hox::RoutineCacheView view = routineCacheView();
        for (uint32_t p = 0; p < view.entryCount; ++p)
            if (view.entries[p].key == key) return view.entries[p].uses;
        return 0;
    }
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

// A reference leads to its entry as a lookup would find it, counting and
// promoting the same, until any entry is evicted: from then on it leads
// nowhere and counts nothing, even where its entry survived.
TEST_F(RoutineCacheTest, ReferenceServesAsALookupUntilAnEviction) {
    const hox::RoutineRef ref1 = insertWithRef(K1);
    const hox::RoutineRef ref2 = insertWithRef(K2);
    ASSERT_NE(ref1.entry, nullptr);
    const hox::TieredRoutine viaRef = hox::routineAt(ref2);
    EXPECT_EQ(viaRef.code, routineCacheView().entries[0].routine);
    EXPECT_EQ(keyAt(0), K2);  // promoted as a lookup promotes
    EXPECT_EQ(usesAt(0), 2u);

    hox::RoutineRef looked{};
    EXPECT_NE(lookupRoutine(K1, 0, false, hoxTier_Portable, &looked).code, nullptr);
    EXPECT_EQ(looked.entry, ref1.entry);
    hox::RoutineRef missed = ref1;
    EXPECT_EQ(lookupRoutine(K3, 0, false, hoxTier_Portable, &missed).code, nullptr);
    EXPECT_EQ(missed.entry, nullptr);

    // The check of a caller that kept the routine: the same hit, promoted
    // as a lookup promotes.
    const uint32_t usesBefore = usesOf(K1);
    EXPECT_TRUE(hox::countHitAt(ref1));
    EXPECT_EQ(usesOf(K1), usesBefore + 1);
    EXPECT_EQ(keyAt(0), K1);

    fillWithOthers();
    EXPECT_NE(hox::routineAt(ref1).code, nullptr);  // nothing evicted yet
    insertWithCode(K3);                              // evicts the back entry
    ASSERT_TRUE(cached(K1));
    const uint32_t uses = usesOf(K1);
    EXPECT_EQ(hox::routineAt(ref1).code, nullptr);
    EXPECT_EQ(hox::routineAt(looked).code, nullptr);
    EXPECT_FALSE(hox::countHitAt(ref1));
    EXPECT_EQ(usesOf(K1), uses);

    const hox::RoutineRef fresh = insertWithRef(K3 + 1);
    EXPECT_NE(hox::routineAt(fresh).code, nullptr);
    hox::clearRoutineCache();
    EXPECT_EQ(hox::routineAt(fresh).code, nullptr);
}

// What releases a routine evicted while another thread's transfer was in
// flight, besides the next insertion: the end of a transfer and the context
// calls of a host winding down, once that other transfer has ended, and
// none of them before.
enum class Quiet { Transfer, Terminate, Destroy };

class DeferredRelease : public RoutineCacheTest, public testing::WithParamInterface<Quiet> {
protected:
    // What the host does once; inserts nothing.
    static void act(Quiet how, hoxContext *context) {
        uint8_t source[16] = {1, 2, 3, 4}, target[16] = {};
        hoxtest::TransferRequest request(hoxtest::surfaceDesc(hoxFormat_A8R8G8B8, hoxTiling_Linear, source, 16, 1),
                                         0, 0, 4, 1);
        request.addTarget(hoxtest::surfaceDesc(hoxFormat_A8R8G8B8, hoxTiling_Linear, target, 16, 1),
                          hoxtest::targetRect(0, 0, 4, 1), 1.0f, 1.0f, hoxTargetFlag_PortableOnly);
        switch (how) {
            case Quiet::Transfer: hoxSurface_RawTransfer(context, request.get()); break;
            case Quiet::Terminate: hoxSurface_Component_Terminate(context); break;
            case Quiet::Destroy: EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok); break;
        }
    }
};

TEST_P(DeferredRelease, WaitsForTheTransferInFlightThenNeedsNoInsertion) {
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    ASSERT_EQ(hoxSurface_Component_Initialise(context), hoxStatus_Ok);
    fillWithOthers();

    std::atomic<int> stage{0};
    std::thread other([&] {
        hox::TransferInFlight inFlight;
        stage.store(1);
        while (stage.load() != 2) std::this_thread::yield();
    });
    while (stage.load() != 1) std::this_thread::yield();
    insertWithCode(K1);  // evicts while the other thread is in flight
    ASSERT_EQ(hox::deferredRoutineCount(), 1u);
    act(Quiet::Transfer, context);
    act(Quiet::Terminate, context);
    EXPECT_EQ(hox::deferredRoutineCount(), 1u) << "released while a transfer that may run it is in flight";

    stage.store(2);
    other.join();
    EXPECT_EQ(hox::deferredRoutineCount(), 1u);
    const uint32_t live = hox::liveExecutableBlocks();
    act(GetParam(), context);
    EXPECT_EQ(hox::deferredRoutineCount(), 0u);
    EXPECT_EQ(hox::liveExecutableBlocks(), live - 1);
    if (GetParam() != Quiet::Destroy) {
        EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok);
    }
}

INSTANTIATE_TEST_SUITE_P(Quiet, DeferredRelease, testing::Values(Quiet::Transfer, Quiet::Terminate, Quiet::Destroy),
                         [](const testing::TestParamInfo<Quiet> &info) {
                             return info.param == Quiet::Transfer    ? std::string("AfterATransfer")
                                    : info.param == Quiet::Terminate ? std::string("AtTerminate")
                                                                     : std::string("AtDestroy");
                         });

}  // namespace
