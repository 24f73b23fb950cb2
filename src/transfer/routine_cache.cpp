#include "transfer/routine_cache.h"

#include "platform/executable_memory.h"

namespace hox {

RoutineCache routineCache = {};

RoutineCacheEntry *lookupRoutine(RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier) {
    RoutineCacheEntry *entries = routineCache.entries;
    for (uint32_t p = 0; p < routineCache.entryCount; ++p) {
        if (!entryServes(entries[p], key, sourcePitch, streaming, tier)) continue;
        ++entries[p].uses;
        if (p > 0 && entries[p].uses > entries[p - 1].uses) {
            RoutineCacheEntry hit = entries[p];
            entries[p] = entries[p - 1];
            entries[p - 1] = hit;
            return &entries[p - 1];
        }
        return &entries[p];
    }
    return nullptr;
}

bool routineIsCached(RoutineKey key, uint32_t sourcePitch, bool streaming, hoxCodeTier tier) {
    for (uint32_t p = 0; p < routineCache.entryCount; ++p)
        if (entryServes(routineCache.entries[p], key, sourcePitch, streaming, tier)) return true;
    return false;
}

RoutineCacheEntry *insertRoutine(RoutineKey key, uint32_t sourcePitch) {
    RoutineCacheEntry *entry;
    if (routineCache.entryCount == kRoutineCacheEntries) {
        entry = &routineCache.entries[kRoutineCacheEntries - 1];
        releaseExecutableCode(entry->routine);
    } else {
        entry = &routineCache.entries[routineCache.entryCount++];
    }
    *entry = RoutineCacheEntry{key, nullptr, 1, sourcePitch, hoxTier_Portable, false};
    return entry;
}

void clearRoutineCache() {
    for (uint32_t p = 0; p < routineCache.entryCount; ++p)
        releaseExecutableCode(routineCache.entries[p].routine);
    routineCache = RoutineCache{};
}

}  // namespace hox
