// Counts of what the transfer machinery did, for tests, benchmarks and
// hoxLibrary_GetInfo to see which path served a target. Each thread counts
// into a block of its own (no locked instruction on the way of a transfer);
// reading sums the blocks of every thread. Never read by the library itself
// to decide anything.
#pragma once

#include <atomic>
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

// A target served again by the routine call or the LINEAR rows its
// remembered plan kept counts once, by the kind of run it was, so that the
// run costs one add; a reader spreads each such count over the counters a
// run of that kind stands for (transferCounters). A kept call adds to
// targetsSeen, targetsOfferedToFastPath (if offered), cacheHits,
// wideRoutineCalls, streamingRoutineCalls (if streaming), targetsServedByTier
// of its tier, targetsServedByRoutine and targetsServedByShortcut; kept rows
// add to targetsSeen, targetsOfferedToFastPath (if offered),
// targetsServedPortably, targetsPortableUnscaled and targetsServedByShortcut.
constexpr uint32_t kKeptCallKinds = kCodeTierValueCount * 2 * 2;
constexpr uint32_t kKeptRowsKinds = 2;
struct KeptRunCounts {
    uint32_t calls[kKeptCallKinds];  // by keptCallKind
    uint32_t rows[kKeptRowsKinds];   // by whether offered
};
// tierIndex: below kCodeTierValueCount.
constexpr uint32_t keptCallKind(uint32_t tierIndex, bool streaming, bool offered) {
    return (tierIndex * 2 + (streaming ? 1 : 0)) * 2 + (offered ? 1 : 0);
}

// One record per thread that calls into the library: its counters and the
// epoch its transfer in flight began in (transfer_threads.h).
struct ThreadRecord {
    TransferCounters counts;        // written by the owning thread only
    KeptRunCounts keptRuns;         // likewise
    std::atomic<uint32_t> epoch;    // 0: no transfer of the owner in flight
    std::atomic<uint32_t> owned;    // 1 while a live thread holds the record
    ThreadRecord *next;             // fixed before the record is listed
    // The owner's remembered plans (plan_memo.cpp), made on first use. Kept
    // here rather than in thread-local storage of their own: the library's
    // thread-local block must stay small enough for the static block of a
    // dlopen'ed library.
    void *planMemo;
    void *planMemoBlock;  // the allocation planMemo lies in (aligned within it)
};

namespace thread_detail {
// A plain thread-local pointer, so that a count costs one thread-segment load
// and no call. Initial-exec on Linux: no call into the dynamic linker.
#if defined(_WIN32)
extern __thread ThreadRecord *ownRecord;
#else
extern __thread ThreadRecord *ownRecord __attribute__((tls_model("initial-exec")));
#endif
ThreadRecord &claimOwnRecord();
}  // namespace thread_detail

// The calling thread's record, claimed (or made) on first use. Where no record
// can be had, every such thread shares one (its counts may then miss
// increments, and its transfers are announced by a shared count instead).
__attribute__((always_inline)) inline ThreadRecord &ownThreadRecord() {
    ThreadRecord *r = thread_detail::ownRecord;
    return __builtin_expect(r != nullptr, 1) ? *r : thread_detail::claimOwnRecord();
}

// The calling thread's record if it has claimed one (perhaps the shared
// fallback record), else null; claims nothing.
__attribute__((always_inline)) inline ThreadRecord *claimedThreadRecord() { return thread_detail::ownRecord; }

// The calling thread's block.
__attribute__((always_inline)) inline TransferCounters &countersOfThisThread() { return ownThreadRecord().counts; }

// Adds `n` to one counter of the calling thread's block. The owner is the
// only writer, so no locked instruction is needed: one add to memory, whose
// aligned 32-bit store a concurrent reader sees whole (the compiler makes a
// load, an add and a store of the relaxed atomic form, three instructions
// where a repeated small transfer counts seven times).
__attribute__((always_inline)) inline void tally(uint32_t &counter, uint32_t n = 1) {
    __asm__ volatile("addl %1, %0" : "+m"(counter) : "ri"(n));
}
__attribute__((always_inline)) inline void tally(uint32_t TransferCounters::*field, uint32_t n = 1) { tally(countersOfThisThread().*field, n); }
__attribute__((always_inline)) inline void tallyServedByTier(uint32_t tier) { tally(countersOfThisThread().targetsServedByTier[tier % kCodeTierValueCount]); }

// The sum over every thread since the process started (or the last reset);
// each counter wraps at 2^32.
TransferCounters transferCounters();

// Zeroes every thread's block; for tests, while no transfer runs.
void resetTransferCounters();

}  // namespace hox
