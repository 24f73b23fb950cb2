// The process-wide cache of generated routines: 64 entries searched front to
// back, a hit may move one place toward the front, a 65th routine evicts the
// back entry and releases its code.
#pragma once

#include <cstdint>

#include "format/routine_key.h"
#include "hox.h"

namespace hox {

struct RoutineCacheEntry {
    RoutineKey key;
    const void *routine;  // owned by the cache from insertion until eviction
    uint32_t uses;        // 1 at insertion, +1 per hit; wraps
    // The source pitch the routine was planned for, or 0 when the routine
    // serves every source pitch. Entries are told apart by key and pitch.
    uint32_t sourcePitch;
    // The hoxCodeTier whose calling form the routine has (0 until stored).
    uint32_t codeTier;
    // A wide routine (LINEAR or tiled target) of the streaming store form (non-temporal stores,
    // aligned targets only). A key may have an entry of either form.
    bool streaming;
};

// Whether `entry` may serve a request for (key, sourcePitch) that wants the
// streaming store form or not, from a routine of `tier` (hoxTier_Portable:
// of any tier): the key and pitch match, the entry has that tier, and that
// form or is an MMX routine (which has one form for every request). A key
// may have routines of two tiers: a wide tiled routine serves only targets
// of the layout it writes, the MMX one the others.
constexpr bool entryServes(const RoutineCacheEntry &entry, RoutineKey key, uint32_t sourcePitch,
                           bool streaming, hoxCodeTier tier = hoxTier_Portable) {
    return entry.key == key && entry.sourcePitch == sourcePitch &&
           (tier == hoxTier_Portable || entry.codeTier == uint32_t(tier)) &&
           (entry.streaming == streaming || entry.codeTier == hoxTier_MMX);
}

constexpr uint32_t kRoutineCacheEntries = 64;

struct RoutineCache {
    RoutineCacheEntry entries[kRoutineCacheEntries];
    uint32_t entryCount;
};

extern RoutineCache routineCache;

// Finds the entry that serves (key, sourcePitch, streaming), counts the hit
// and may promote it one place; returns the entry at its position after the
// move, or null.
RoutineCacheEntry *lookupRoutine(RoutineKey key, uint32_t sourcePitch = 0, bool streaming = false,
                                 hoxCodeTier tier = hoxTier_Portable);

// Whether an entry serves (key, sourcePitch, streaming, tier); counts nothing
// and moves nothing (the dry run asks).
bool routineIsCached(RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier);

// Adds an entry for a (key, sourcePitch) that is not cached, with routine null
// and uses 1; the caller stores the routine, its tier and its store form at
// once. A full cache first releases the routine of its back entry and reuses
// that position.
RoutineCacheEntry *insertRoutine(RoutineKey key, uint32_t sourcePitch = 0);

// Releases every cached routine and empties the cache: when the shared
// library is unloaded, and in tests.
void clearRoutineCache();

}  // namespace hox
