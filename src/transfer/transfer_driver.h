// The per-target loop behind hoxSurface_RawTransfer.
#pragma once

#include <cstdint>

#include "format/code_tier_order.h"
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

// Writes the rows `kept` holds again, counted as carryOutPlan counts them
// and as the remembered plan's shortcut, one run in `runs`. Returns false,
// having written and counted nothing, when it holds none.
__attribute__((always_inline)) inline bool rerunKeptRows(const KeptRows &kept, bool offered, KeptRunCounts &runs) {
    if (!kept.kept) return false;
    runLinearRowsInline(kept.rows);
    tally(runs.rows[offered ? 1 : 0]);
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

// Whether this build compares remembered shapes by SSE2 blocks in every
// function (x86-64); a 32-bit build makes a second form of the driver for
// processors with SSE2.
#if defined(__SSE2__)
constexpr bool kBlocksEverywhere = true;
#else
constexpr bool kBlocksEverywhere = false;
#endif

// Whether the call's driver compares by blocks: the row functions' tier,
// read once a call, says whether the processor has SSE2 and HOX_DISABLE left
// it on (every wide tier has it).
__attribute__((always_inline)) inline bool compareByBlocks(hoxCodeTier tier) {
    return kBlocksEverywhere || isWideTier(tier);
}

// Carries out target i by `remembered`, the plan remembered for its shape
// (null: none), and where it ran one routine call or LINEAR rows, those
// again.
__attribute__((always_inline)) inline void carryOutRemembered(const CallState &call, uint32_t i,
                                                              RememberedPlan *remembered) {
    if (remembered == nullptr) {
        planAndCarryOut(call, i);
        return;
    }
    if (rerunKeptCall(remembered->routine, call.record)) return;
    if (rerunKeptRows(remembered->rows, remembered->plan.offered, call.record.keptRuns)) return;
    tally(call.record.counts.targetsServedByShortcut);
    carryOutPlan(call.context, call.request, i, remembered->plan, &remembered->routine, &remembered->rows);
}

// Target i, by the plan remembered for its shape where there is one.
template <bool kBlocks>
__attribute__((always_inline)) inline void transferTarget(const CallState &call, uint32_t i) {
    carryOutRemembered(
        call, i, call.memo ? rememberedPlan<kBlocks>(call.record, call.request, i, call.tier, call.generation) : nullptr);
}

// Transfers the source rectangle into every target of the request from
// index `from` on, in index order, each as its plan says. What happens to
// individual targets is not reported. The context is handed on to the paths
// that serve the targets. `record` is the calling thread's, whose transfer
// is in flight; `tier` is activeRowCodeTier() (the plan's, capped for
// routines where the build has fewer), read once a call. kBlocks: the caller
// is built for SSE2 (compareByBlocks(tier)). A repeated one-target request
// is served before it comes here (transferSoleTarget).
template <bool kBlocks>
__attribute__((always_inline)) inline void transferTargetsFrom(hoxContext *context, const RawTransferRequest *request,
                                                               ThreadRecord &record, hoxCodeTier tier, uint32_t from) {
    if (request == nullptr) return;
    const uint32_t lookup = planLookupGeneration();
    const CallState call{context, request, record, tier, rememberedGeneration(lookup), usesRememberedPlans(lookup)};
    // The count is read again after each target (a target may lie over the
    // request).
    for (uint32_t i = from; i < request->targetCount; ++i) transferTarget<kBlocks>(call, i);
}

// The plan remembered for the one target of a request of one target, where
// the calling thread has a record of its own (`record`, claimedThreadRecord())
// and uses remembered plans; else null. `tier` is rowCodeTierIfChosen(): a
// tier not yet chosen matches no remembered plan. Reads only the request and
// the thread's own memo: no transfer need be in flight.
template <bool kBlocks>
__attribute__((always_inline)) inline RememberedPlan *soleTargetRemembered(ThreadRecord *record,
                                                                           const RawTransferRequest *request,
                                                                           uint32_t tier) {
    // The shared fallback record has no memo; a lookup generation of a call
    // that uses no remembered plan is no plan's.
    if (record == nullptr || request == nullptr || request->targetCount != 1) return nullptr;
    return rememberedPlanIn<kBlocks>(record->planMemo, request, 0, tier, planLookupGeneration());
}

// The whole transfer of a one-target request by `remembered`, the plan
// soleTargetRemembered found for its target: announced in flight and carried
// out as carryOutRemembered carries it out (a routine call or LINEAR rows
// kept again, written into the caller). False, having done nothing, where a
// transfer of the thread is already in flight (the full way then serves the
// request).
__attribute__((always_inline)) inline bool transferSoleTarget(hoxContext *context, const RawTransferRequest *request,
                                                              ThreadRecord &record, RememberedPlan &remembered) {
    if (transferInFlight(record)) return false;
    announceTransfer(record);
    if (!rerunKeptCall(remembered.routine, record) &&
        !rerunKeptRows(remembered.rows, remembered.plan.offered, record.keptRuns)) {
        tally(record.counts.targetsServedByShortcut);
        carryOutPlan(context, request, 0, remembered.plan, &remembered.routine, &remembered.rows);
    }
    endTransfer(record);
    return true;
}

}  // namespace hox
