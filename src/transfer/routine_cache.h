// The process-wide cache of generated routines, shared by every thread.
//
// Lookups take no lock: each published entry is immutable but for its use
// count and position, and is found through a table of 256 buckets by key and
// source pitch. Insertion and eviction are serialised by the cache's lock.
// An evicted routine is released at once when no other thread has a
// transfer in flight, otherwise as soon as the transfers that might still run
// it have returned (transfer_threads.h).
//
// The order of eviction is that of a list of up to 64 positions: a new entry
// enters at the back; a hit may move its entry one place toward the front
// when its uses (1 at insertion, +1 per hit, wrapping) now exceed those of
// the entry ahead; a 65th entry takes the back position and evicts what held
// it. While threads look up at the same time some hits may go uncounted or
// unpromoted; that only changes which routine is evicted, never a byte.
#pragma once

#include <atomic>
#include <cstdint>

#include "codegen/tiered_routine.h"
#include "format/routine_key.h"
#include "hox.h"
#include "platform/local_symbol.h"
#include "transfer/transfer_threads.h"

namespace hox {

constexpr uint32_t kRoutineCacheEntries = 64;

namespace cache_detail {
extern uint32_t deferredCount HOX_LOCAL_DATA;  // atomic accesses only

// An entry of the cache (routine_cache.cpp keeps them), declared here so
// that a hit through a kept reference is counted without a call.
struct Entry {
    // Fixed before the entry is published.
    RoutineKey key;
    uint32_t sourcePitch;
    const void *routine;
    uint32_t codeTier;
    bool streaming;
    // Changed by lookups (uses) and by the lock's holder (the rest).
    std::atomic<uint32_t> uses;
    std::atomic<uint32_t> position;  // kNoPosition once evicted
    std::atomic<Entry *> next;       // the bucket's chain
    // Set when evicted: the epoch it was unlinked in, and the deferred list.
    uint32_t closedEpoch;
    Entry *nextDeferred;
};

// The order of eviction, front first.
extern std::atomic<Entry *> order[kRoutineCacheEntries];

// Moves `hit` one place forward unless another thread holds the cache.
void promoteHit(Entry *hit);

// A lookup that found `hit`, counted; whether the entry is now due to move
// one place forward (promoteHit). Counting is a plain load and store: no
// locked instruction unless the entry is due to move, and then only a try
// of the lock.
__attribute__((always_inline)) inline bool countHitDueToMove(Entry *hit) {
    const uint32_t uses = hit->uses.load(std::memory_order_relaxed) + 1;
    hit->uses.store(uses, std::memory_order_relaxed);
    const uint32_t p = hit->position.load(std::memory_order_relaxed);
    if (p == 0 || p >= kRoutineCacheEntries) return false;
    const Entry *ahead = order[p - 1].load(std::memory_order_acquire);
    return ahead != nullptr && uses > ahead->uses.load(std::memory_order_relaxed);
}
__attribute__((always_inline)) inline void countHit(Entry *hit) {
    if (countHitDueToMove(hit)) promoteHit(hit);
}
}  // namespace cache_detail

// The routine the cache serves for (key, sourcePitch) from a routine of
// `tier` (hoxTier_Portable: of any tier) in the store form asked: an entry of
// that form, or an MMX routine (one form for every request). A key may have
// routines of two tiers: a wide tiled routine serves only targets of the
// layout it writes, the MMX one the others. Counts the hit and may promote
// the entry. Null code on a miss. sourcePitch is 0 for routines that serve
// every source pitch.
TieredRoutine lookupRoutine(RoutineKey key, uint32_t sourcePitch = 0, bool streaming = false,
                            hoxCodeTier tier = hoxTier_Portable);

// Where a transfer found its routine, so that a later transfer of the same
// thread can reach it again without the search: the entry and the epoch the
// cache was in. Valid only while no entry has been evicted since (the epoch
// is unchanged): an entry that may have been evicted may also have been
// released, and is never touched again through the reference.
struct RoutineRef {
    const void *entry;  // null: none
    uint32_t epoch;
};

// lookupRoutine, also filling `ref` with where the routine was found (entry
// null on a miss). Called while the caller's transfer is in flight.
TieredRoutine lookupRoutine(RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier,
                            RoutineRef *ref);

// The routine `ref` leads to, counted and perhaps promoted as lookupRoutine
// would count a hit on it; null code (and nothing counted) once an eviction
// has happened since `ref` was filled. Called while the caller's transfer is
// in flight: the check and the hit are then safe against eviction and
// release by other threads.
TieredRoutine routineAt(const RoutineRef &ref);

// routineAt for a caller that kept the routine's code, tier and form along
// with `ref`: whether `ref` still leads to it (then counted as a hit).
// The epoch is read here, at each check: an eviction by this very thread
// between two targets of one call must end the reference.
__attribute__((always_inline)) inline bool countHitAt(const RoutineRef &ref) {
    cache_detail::Entry *e = static_cast<cache_detail::Entry *>(const_cast<void *>(ref.entry));
    if (e == nullptr || currentEpoch() != ref.epoch) return false;  // as routineAt says
    cache_detail::countHit(e);
    return true;
}

// countHitAt for a caller that moves the entry itself where it is due to
// move (moveHitAt, while still in flight), so that the count makes no call.
enum class KeptHit : uint8_t { Gone, Counted, CountedDueToMove };
__attribute__((always_inline)) inline KeptHit countHitAtLeavingTheMove(const RoutineRef &ref) {
    cache_detail::Entry *e = static_cast<cache_detail::Entry *>(const_cast<void *>(ref.entry));
    if (e == nullptr || currentEpoch() != ref.epoch) return KeptHit::Gone;
    return cache_detail::countHitDueToMove(e) ? KeptHit::CountedDueToMove : KeptHit::Counted;
}
inline void moveHitAt(const RoutineRef &ref) {
    cache_detail::promoteHit(static_cast<cache_detail::Entry *>(const_cast<void *>(ref.entry)));
}

// Whether lookupRoutine would find a routine; counts nothing and moves
// nothing (the dry run asks).
bool routineIsCached(RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier);

// Caches a generated routine (its code owned by the cache from now on) at
// the back, evicting the back entry of a full cache, and returns it. When
// another thread cached a routine for the same request meanwhile, that one
// is returned and `routine`'s code released. A null code caches nothing.
// The routine returned stays valid while the caller's transfer is in flight.
TieredRoutine insertRoutine(RoutineKey key, uint32_t sourcePitch, TieredRoutine routine,
                            RoutineRef *ref = nullptr);

// Releases every cached and every deferred routine and empties the cache:
// when the shared library is unloaded, when the tier changes, and in tests.
// No transfer may be in flight.
void clearRoutineCache();

// What the cache holds, front to back; for tests and benchmarks.
struct CachedRoutine {
    RoutineKey key;
    const void *routine;
    uint32_t uses;
    uint32_t sourcePitch;
    uint32_t codeTier;
    bool streaming;
};
struct RoutineCacheView {
    CachedRoutine entries[kRoutineCacheEntries];
    uint32_t entryCount;
};
RoutineCacheView routineCacheView();
uint32_t cachedRoutineCount();
// Evicted routines whose release waits for transfers in flight.
uint32_t deferredRoutineCount();

// Releases the evicted routines that no transfer in flight may still run,
// unless another thread holds the cache (then it does nothing). Called where
// the process may have gone quiet: after a transfer when releases are
// pending, and by the context calls. Cheap when nothing is deferred.
void releaseDeferredRoutines();
__attribute__((always_inline)) inline bool routineReleasePending() {
    return __atomic_load_n(&cache_detail::deferredCount, __ATOMIC_RELAXED) != 0;
}

}  // namespace hox
