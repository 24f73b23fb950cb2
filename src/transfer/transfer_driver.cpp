/*
 * Serves one target of a request by its plan and counts the route it took. A new shape is planned
 * and, where possible, remembered; the plan then runs as a routine, as a routine with portable
 * edges, or portably. The portable path is also the fallback when either routine path returns
 * false.
 */
#include "transfer/transfer_driver.h"

#include "platform/cpu_features.h"
#include "portable/portable_general.h"
#include "portable/portable_unscaled.h"
#include "portable/row_functions.h"
#include "transfer/body_and_edge.h"
#include "transfer/fast_path_walk.h"
#include "transfer/plan_memo.h"
#include "transfer/transfer_counters.h"

namespace hox {
namespace {

// Any path other than untouched or unscaled counts as general, so those two counters add up to
// targetsServedPortably.
void countPortableRoute(hoxTargetPath path) {
    if (path == hoxPath_Untouched) {
        tally(&TransferCounters::targetsUntouched);
        return;
    }
    tally(&TransferCounters::targetsServedPortably);
    if (path == hoxPath_PortableUnscaled) {
        tally(&TransferCounters::targetsPortableUnscaled);
    } else {
        tally(&TransferCounters::targetsPortableGeneral);
    }
}

void transferPortably(hoxContext *context, const RawTransferRequest *request, uint32_t i, const TargetPlan &plan,
                      KeptRows *kept) {
    if (plan.path == hoxPath_PortableUnscaled && plan.linearRows) {
        const LinearRows rows = portableLinearRows(request->source, request->targets[i], request->srcWidth,
                                                   request->srcHeight, portableRowTierOf(plan));
        // Stored so that rerunKeptRows can write the same rows again without working them out
        // anew.
        if (kept != nullptr) *kept = KeptRows{true, rows};
        runLinearRows(rows);
        countPortableRoute(hoxPath_PortableUnscaled);
        return;
    }
    // The portable path's status only says what became of this target; the
    // route it took says whether it wrote to it.
    PortableRoute taken{};
    const SurfaceRecords records = surfaceRecordsOf(plan);
    (void)portableTransfer(context, request, i, plan.repeats, portableRowTierOf(plan), &taken, &records);
    // A plan that fell back here may still name a routine path, so the count goes by `taken`, not
    // plan.path.
    countPortableRoute(taken.path);
}

}  // namespace

void planAndCarryOut(const CallState &call, uint32_t i) {
    const TargetPlan fresh = planTarget(call.request, i, call.tier);
    RememberedPlan *remembered = rememberPlan(call.record, call.request, i, call.tier, call.generation, fresh);
    // With no remembered plan there is nowhere to keep a routine or rows, so the plan runs from
    // the stack.
    if (remembered == nullptr) {
        carryOutPlan(call.context, call.request, i, fresh);
        return;
    }
    carryOutPlan(call.context, call.request, i, remembered->plan, &remembered->routine, &remembered->rows);
}

void carryOutPlan(hoxContext *context, const RawTransferRequest *request, uint32_t i, const TargetPlan &plan,
                  KeptRoutine *kept, KeptRows *rows) {
    TransferCounters &counts = countersOfThisThread();
    tally(counts.targetsSeen);
    if (plan.offered) tally(counts.targetsOfferedToFastPath);
    if (plan.path == hoxPath_Untouched) {
        tally(counts.targetsUntouched);
        return;
    }
    // On false, control falls through to transferPortably; targetsSeen was already tallied above,
    // so the target still counts once.
    if (plan.path == hoxPath_Routine &&
        runPlannedRoutine(context, request, i, plan.routine, plan.source, plan.target, kept)) {
        // The kind packs tier, streaming and offered: tier index 1, streaming and offered gives
        // (1*2+1)*2+1 = 7, which addKeptCalls unpacks when the counters are summed.
        if (kept != nullptr && kept->call.routine != nullptr)
            kept->runKind = keptCallKind(kept->tierIndex, kept->streaming, plan.offered);
        return;
    }
    if (plan.path == hoxPath_RoutineAndPortable && transferBodyAndEdges(context, request, i, plan)) return;
    transferPortably(context, request, i, plan, rows);
}

}  // namespace hox
