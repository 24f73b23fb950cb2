// The process-wide cache of generated routines: 64 entries searched front to
// back, a hit may move one place toward the front, a 65th routine evicts the
// back entry and releases its code.
#pragma once

#include <cstdint>

#include "format/routine_key.h"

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
};

constexpr uint32_t kRoutineCacheEntries = 64;

struct RoutineCache {
    RoutineCacheEntry entries[kRoutineCacheEntries];
    uint32_t entryCount;
};

extern RoutineCache routineCache;

// Finds the entry for (key, sourcePitch), counts the hit and may promote it
// one place; returns the entry at its position after the move, or null.
RoutineCacheEntry *lookupRoutine(RoutineKey key, uint32_t sourcePitch = 0);

// Adds an entry for a (key, sourcePitch) that is not cached, with routine null
// and uses 1; the caller stores the routine at once. A full cache first
// releases the routine of its back entry and reuses that position.
RoutineCacheEntry *insertRoutine(RoutineKey key, uint32_t sourcePitch = 0);

// Releases every cached routine and empties the cache: when the shared
// library is unloaded, and in tests.
void clearRoutineCache();

}  // namespace hox
