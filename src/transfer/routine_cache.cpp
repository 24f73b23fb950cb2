#include "transfer/routine_cache.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/executable_memory.h"
#include "transfer/transfer_threads.h"

namespace hox {

namespace cache_detail {
uint32_t deferredCount = 0;
std::atomic<Entry *> order[kRoutineCacheEntries];
}  // namespace cache_detail

namespace {

constexpr uint32_t kBucketBits = 8;
constexpr uint32_t kBuckets = 1u << kBucketBits;
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

using cache_detail::Entry;

std::atomic<Entry *> gBuckets[kBuckets];
std::atomic<Entry *> (&gOrder)[kRoutineCacheEntries] = cache_detail::order;
std::atomic<uint32_t> gEntryCount{0};
Entry *gDeferred = nullptr;  // the lock's holder only
uint32_t &gDeferredCount = cache_detail::deferredCount;

void addDeferred(int32_t n) { __atomic_fetch_add(&gDeferredCount, uint32_t(n), __ATOMIC_RELAXED); }
std::atomic<uint32_t> gLock{0};

void lockCache() {
    while (gLock.exchange(1, std::memory_order_acquire) != 0) {
        while (gLock.load(std::memory_order_relaxed) != 0) {
        }
    }
}
bool tryLockCache() { return gLock.exchange(1, std::memory_order_acquire) == 0; }
void unlockCache() { gLock.store(0, std::memory_order_release); }

uint32_t bucketOf(RoutineKey key, uint32_t sourcePitch) {
    return ((key ^ (sourcePitch * 0x9E3779B1u)) * 0x85EBCA6Bu) >> (32 - kBucketBits);
}

bool serves(const Entry &e, RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier) {
    return e.key == key && e.sourcePitch == sourcePitch &&
           (tier == hoxTier_Portable || e.codeTier == uint32_t(tier)) &&
           (e.streaming == streaming || e.codeTier == hoxTier_MMX);
}

// The bucket keeps its entries newest first; a key's entries of two tiers are
// told apart by the tier asked, so the order never decides between them.
__attribute__((always_inline)) inline Entry *findEntry(RoutineKey key, uint32_t sourcePitch, bool streaming,
                                                     hoxCodeTier tier) {
    for (Entry *e = gBuckets[bucketOf(key, sourcePitch)].load(std::memory_order_acquire); e != nullptr;
         e = e->next.load(std::memory_order_acquire)) {
        if (serves(*e, key, sourcePitch, streaming, tier)) return e;
    }
    return nullptr;
}

// An entry of the same routine: made by another thread since the caller's
// lookup missed.
Entry *findEqualEntry(RoutineKey key, uint32_t sourcePitch, const TieredRoutine &routine) {
    for (Entry *e = gBuckets[bucketOf(key, sourcePitch)].load(std::memory_order_acquire); e != nullptr;
         e = e->next.load(std::memory_order_acquire)) {
        if (e->key == key && e->sourcePitch == sourcePitch && e->codeTier == uint32_t(routine.tier) &&
            e->streaming == routine.streaming)
            return e;
    }
    return nullptr;
}

TieredRoutine routineOf(const Entry *e) {
    if (e == nullptr) return TieredRoutine{nullptr, hoxTier_Portable, false};
    return TieredRoutine{e->routine, static_cast<hoxCodeTier>(e->codeTier), e->streaming};
}

// Under the lock: the hit moves one place forward when its uses now exceed
// the uses of the entry ahead.
void promoteUnderLock(Entry *hit) {
    const uint32_t p = hit->position.load(std::memory_order_relaxed);
    if (p == 0 || p >= kRoutineCacheEntries) return;
    Entry *ahead = gOrder[p - 1].load(std::memory_order_relaxed);
    if (hit->uses.load(std::memory_order_relaxed) <= ahead->uses.load(std::memory_order_relaxed)) return;
    // Release: a lookup that reads the order (countHit) reaches the entry's
    // fields through this store, not only through the insertion's.
    gOrder[p - 1].store(hit, std::memory_order_release);
    gOrder[p].store(ahead, std::memory_order_release);
    hit->position.store(p - 1, std::memory_order_relaxed);
    ahead->position.store(p, std::memory_order_relaxed);
}

using cache_detail::countHit;

void releaseEntry(Entry *e) {
    releaseExecutableCode(e->routine);
    e->~Entry();
    std::free(e);
}

void unlinkFromBucket(Entry *victim) {
    std::atomic<Entry *> *link = &gBuckets[bucketOf(victim->key, victim->sourcePitch)];
    for (Entry *e = link->load(std::memory_order_relaxed); e != nullptr; e = link->load(std::memory_order_relaxed)) {
        if (e == victim) {
            // Readers standing on the victim still find their way on.
            link->store(victim->next.load(std::memory_order_relaxed), std::memory_order_release);
            return;
        }
        link = &e->next;
    }
}

// Under the lock: releases the deferred entries no transfer in flight can
// still be running.
void releaseDeferredUnderLock() {
    Entry **link = &gDeferred;
    while (Entry *e = *link) {
        if (safeToRelease(e->closedEpoch)) {
            *link = e->nextDeferred;
            releaseEntry(e);
            addDeferred(-1);
        } else {
            link = &e->nextDeferred;
        }
    }
}

void evictUnderLock(Entry *victim) {
    unlinkFromBucket(victim);
    victim->position.store(kNoPosition, std::memory_order_relaxed);
    victim->closedEpoch = closeEpoch();
    victim->nextDeferred = gDeferred;
    gDeferred = victim;
    addDeferred(1);
}

}  // namespace

TieredRoutine lookupRoutine(RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier) {
    Entry *hit = findEntry(key, sourcePitch, streaming, tier);
    if (hit != nullptr) countHit(hit);
    return routineOf(hit);
}

TieredRoutine lookupRoutine(RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier,
                            RoutineRef *ref) {
    // The epoch is read before the search: an entry unlinked after this
    // read bumps the epoch past it, so the reference goes stale.
    const uint32_t epoch = currentEpoch();
    Entry *hit = findEntry(key, sourcePitch, streaming, tier);
    if (hit != nullptr) countHit(hit);
    ref->entry = hit;
    ref->epoch = epoch;
    return routineOf(hit);
}

void cache_detail::promoteHit(Entry *hit) {
    // A busy lock means another thread is at work: the move is skipped.
    if (!tryLockCache()) return;
    promoteUnderLock(hit);
    unlockCache();
}

TieredRoutine routineAt(const RoutineRef &ref) {
    // Every eviction opens a new epoch before its routine can be released;
    // an unchanged epoch, read while the caller is in flight, means the
    // entry is still linked and any later eviction of it waits for the caller.
    Entry *e = static_cast<Entry *>(const_cast<void *>(ref.entry));
    if (e == nullptr || currentEpoch() != ref.epoch) return TieredRoutine{nullptr, hoxTier_Portable, false};
    countHit(e);
    return routineOf(e);
}

bool routineIsCached(RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier) {
    return findEntry(key, sourcePitch, streaming, tier) != nullptr;
}

TieredRoutine insertRoutine(RoutineKey key, uint32_t sourcePitch, TieredRoutine routine, RoutineRef *ref) {
    if (ref != nullptr) *ref = RoutineRef{nullptr, 0};
    if (routine.code == nullptr) return routine;
    void *memory = std::malloc(sizeof(Entry));  // no C++ runtime for C hosts
    if (memory == nullptr) {
        releaseExecutableCode(routine.code);
        return TieredRoutine{nullptr, hoxTier_Portable, false};
    }
    Entry *fresh = new (memory) Entry{};
    fresh->key = key;
    fresh->sourcePitch = sourcePitch;
    fresh->routine = routine.code;
    fresh->codeTier = routine.tier;
    fresh->streaming = routine.streaming;
    fresh->uses.store(1, std::memory_order_relaxed);

    lockCache();
    if (Entry *cached = findEqualEntry(key, sourcePitch, routine)) {
        if (ref != nullptr) *ref = RoutineRef{cached, currentEpoch()};
        unlockCache();
        releaseEntry(fresh);
        return routineOf(cached);
    }
    uint32_t count = gEntryCount.load(std::memory_order_relaxed);
    uint32_t position = count;
    if (count == kRoutineCacheEntries) {
        position = kRoutineCacheEntries - 1;
        evictUnderLock(gOrder[position].load(std::memory_order_relaxed));
    } else {
        gEntryCount.store(count + 1, std::memory_order_relaxed);
    }
    fresh->position.store(position, std::memory_order_relaxed);
    gOrder[position].store(fresh, std::memory_order_release);
    std::atomic<Entry *> &bucket = gBuckets[bucketOf(key, sourcePitch)];
    fresh->next.store(bucket.load(std::memory_order_relaxed), std::memory_order_relaxed);
    bucket.store(fresh, std::memory_order_release);
    // The epoch only moves under the lock: this one is the entry's own.
    if (ref != nullptr) *ref = RoutineRef{fresh, currentEpoch()};
    if (gDeferred != nullptr) releaseDeferredUnderLock();
    unlockCache();
    return routine;
}

void clearRoutineCache() {
    lockCache();
    (void)closeEpoch();  // every reference to an entry goes stale
    const uint32_t count = gEntryCount.load(std::memory_order_relaxed);
    for (uint32_t p = 0; p < count; ++p) {
        releaseEntry(gOrder[p].load(std::memory_order_relaxed));
        gOrder[p].store(nullptr, std::memory_order_relaxed);
    }
    for (std::atomic<Entry *> &bucket : gBuckets) bucket.store(nullptr, std::memory_order_relaxed);
    while (Entry *e = gDeferred) {
        gDeferred = e->nextDeferred;
        releaseEntry(e);
    }
    __atomic_store_n(&gDeferredCount, 0u, __ATOMIC_RELAXED);
    gEntryCount.store(0, std::memory_order_relaxed);
    unlockCache();
}

RoutineCacheView routineCacheView() {
    RoutineCacheView view{};
    lockCache();
    view.entryCount = gEntryCount.load(std::memory_order_relaxed);
    for (uint32_t p = 0; p < view.entryCount; ++p) {
        // Field by field: the view is compared bytewise, padding included.
        const Entry *e = gOrder[p].load(std::memory_order_relaxed);
        CachedRoutine &c = view.entries[p];
        c.key = e->key;
        c.routine = e->routine;
        c.uses = e->uses.load(std::memory_order_relaxed);
        c.sourcePitch = e->sourcePitch;
        c.codeTier = e->codeTier;
        c.streaming = e->streaming;
    }
    unlockCache();
    return view;
}

uint32_t cachedRoutineCount() { return gEntryCount.load(std::memory_order_relaxed); }

uint32_t deferredRoutineCount() { return __atomic_load_n(&gDeferredCount, __ATOMIC_RELAXED); }

void releaseDeferredRoutines() {
    if (!routineReleasePending() || !tryLockCache()) return;
    if (gDeferred != nullptr) releaseDeferredUnderLock();
    unlockCache();
}

}  // namespace hox
