// Counts of what the transfer machinery did, for tests and benchmarks to see
// which path served a target. Plain process-wide counters; never read by the
// library itself.
#pragma once

#include <cstdint>

#include "format/code_tier_order.h"

namespace hox {

struct TransferCounters {
    uint32_t targetsSeen;            // targets the driver looked at
    uint32_t targetsOfferedToFastPath;
    uint32_t targetsServedByRoutine; // fast path served the whole target
    uint32_t targetsServedPortably;  // written by the portable path
    uint32_t routinesGenerated;      // generateRoutine produced a routine
    uint32_t generationFailures;     // generateRoutine gave none
    uint32_t tilesRun;               // calls into generated routines
    uint32_t cacheHits;
    uint32_t targetsUntouched;       // refused before any path wrote to them
    uint32_t targetsPortableUnscaled;  // of targetsServedPortably, by the unscaled path
    uint32_t targetsPortableGeneral;   // and by the general walk
    // Targets served by routines of each hoxCodeTier (index), and the calls
    // into routines of the wide tiers, each covering whole rows of tiles.
    uint32_t targetsServedByTier[kCodeTierValueCount];  // by hoxCodeTier value
    uint32_t wideRoutineCalls;
    // Of those, calls into routines of the streaming store form.
    uint32_t streamingRoutineCalls;
    // Targets not whole tiles wide served as whole tiles by routine and the
    // columns past them portably (also counted by their routine's tier).
    uint32_t targetsServedByBodyAndEdge;
    // Targets the driver served the short way (plain LINEAR targets), also
    // counted as the full decision would have counted them.
    uint32_t targetsServedByShortcut;
};

extern TransferCounters transferCounters;

inline void resetTransferCounters() { transferCounters = TransferCounters{}; }

}  // namespace hox
