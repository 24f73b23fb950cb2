// The per-target loop behind hoxSurface_RawTransfer.
#pragma once

#include <cstdint>

#include "hox.h"
#include "platform/cpu_features.h"
#include "transfer/fast_path_walk.h"
#include "transfer/plan_inputs.h"
#include "transfer/plan_memo.h"
#include "transfer/target_plan.h"
#include "transfer/transfer_counters.h"

namespace hox {

// Carries out `plan`, made by planTarget for target `targetIndex` of
// `request` (with the tier the plan was made for). With `kept`, a routine
// the plan runs is sought there first and kept there for the next run; with
// `rows`, the portable rows of a plan of LINEAR rows are kept there.
void carryOutPlan(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                  const TargetPlan &plan, KeptRoutine *kept = nullptr, KeptRows *rows = nullptr);

// Writes the rows `kept` holds again, counted as carryOutPlan counts them.
// Returns false, having written and counted nothing, when it holds none.
__attribute__((always_inline)) inline bool rerunKeptRows(const KeptRows &kept, bool offered, TransferCounters &counts) {
    if (!kept.kept) return false;
    runLinearRows(kept.rows);
    tally(counts.targetsSeen);
    if (offered) tally(counts.targetsOfferedToFastPath);
    tally(counts.targetsServedPortably);
    tally(counts.targetsPortableUnscaled);
    return true;
}

// What a call reads once for all its targets.
struct CallState {
    hoxContext *context;
    const RawTransferRequest *request;
    ThreadRecord &record;
    hoxCodeTier tier;
    uint32_t generation;
    bool memo;
};

// A target of a shape not planned a moment ago: planned, the plan
// remembered where the thread can, and carried out.
void planAndCarryOut(const CallState &call, uint32_t targetIndex);

// Transfers the source rectangle into every target of the request, in index
// order, each as its plan says. What happens to individual targets is not
// reported. The context is handed on to the paths that serve the targets.
// `record` is the calling thread's, whose transfer is in flight. Inline, with
// the way of a remembered plan: a repeated small transfer is this loop, the
// shape compare and its routine call.
__attribute__((always_inline)) inline void transferAllTargets(hoxContext *context, const RawTransferRequest *request,
                                                              ThreadRecord &record) {
    if (request == nullptr) return;
    // The tier is read once a call and handed down: that of the row
    // functions, which the plan caps for routines where the build has fewer.
    const CallState call{context, request, record, activeRowCodeTier(), planInputsGeneration(), planMemoEnabled()};
    for (uint32_t i = 0; i < request->targetCount; ++i) {
        // A target of a shape planned a moment ago takes the plan made then,
        // and where it ran one routine call, that call again.
        RememberedPlan *remembered = call.memo ? rememberedPlan(record, request, i, call.tier, call.generation) : nullptr;
        if (remembered == nullptr) {
            planAndCarryOut(call, i);
            continue;
        }
        TransferCounters &counts = record.counts;
        tally(counts.targetsServedByShortcut);
        if (rerunKeptCall(remembered->routine, counts)) {
            tally(counts.targetsSeen);
            if (remembered->plan.offered) tally(counts.targetsOfferedToFastPath);
            continue;
        }
        if (rerunKeptRows(remembered->rows, remembered->plan.offered, counts)) continue;
        carryOutPlan(context, request, i, remembered->plan, &remembered->routine, &remembered->rows);
    }
}

}  // namespace hox
