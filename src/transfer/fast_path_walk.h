// The routine part of a target plan carried out: the routine found in the
// cache or generated, and run over the rectangle it serves.
#pragma once

#include <cstdint>

#include "format/surface_addressing.h"
#include "hox.h"
#include "platform/routine_call.h"
#include "platform/wide_routine_call.h"
#include "transfer/routine_cache.h"
#include "transfer/target_plan.h"
#include "transfer/transfer_counters.h"

namespace hox {

// What a thread keeps of the routine it ran for a plan it remembers: where
// the cache held it and, for a routine that covers the target in one call
// (wide rows), that call whole, so that the plan's next run is the call alone.
struct KeptRoutine {
    RoutineRef ref;
    WideRoutineArguments call;  // call.routine null: no such call kept
    // The routine's, as its entry holds them (never changed there).
    uint32_t tierIndex;  // into TransferCounters::targetsServedByTier
    bool streaming;
    // How a run of the call counts (keptCallKind of the above and of the
    // plan's offer), set where the plan is carried out.
    uint32_t runKind;
};

// Runs the routine of `part` over target `targetIndex` of `request` (the
// whole target, or the body of a split one), whose surfaces have the
// addressing `source` and `target`, and counts the target as served by it.
// Returns false, having written nothing, when no routine could be had: the
// generator or the system refused one, counted as a generation failure.
//
// With `kept`, the routine is first sought where `kept` says the cache held
// it, and `kept` is then filled for the next run of the same plan.
bool runPlannedRoutine(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                       const RoutinePart &part, const SurfaceAddressing &source, const SurfaceAddressing &target,
                       KeptRoutine *kept = nullptr);

// Runs the one call `kept` holds again, counted as carryOutPlan counts it
// and as the remembered plan's shortcut, one run of its kind in the record
// (runCountedKeptCall: the hit on its routine counted already). Returns false, having written and counted nothing, when `kept` holds no
// call or the routine may have left the cache since. The count comes first:
// nothing of it is then needed after the call.
__attribute__((always_inline)) inline void runCountedKeptCall(ThreadRecord &record, const KeptRoutine &kept) {
    tally(record.keptRuns.calls[kept.runKind]);
    callWideRoutineInline(kept.call);
    clearMmxStateInline();
}
__attribute__((always_inline)) inline bool rerunKeptCall(const KeptRoutine &kept, ThreadRecord &record) {
    // An entry's code never changes: while the reference holds, it is
    // kept.call's.
    if (kept.call.routine == nullptr || !countHitAt(kept.ref)) return false;
    runCountedKeptCall(record, kept);
    return true;
}

}  // namespace hox
