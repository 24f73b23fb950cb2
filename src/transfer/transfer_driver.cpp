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

void transferPortably(hoxContext *context, const RawTransferRequest *request, uint32_t i, const TargetPlan &plan) {
    if (plan.path == hoxPath_PortableUnscaled && plan.linearRows) {
        portableTransferLinearRows(request->source, request->targets[i], request->srcWidth, request->srcHeight,
                                   portableRowTierOf(plan));
        countPortableRoute(hoxPath_PortableUnscaled);
        return;
    }
    // The portable path's status only says what became of this target; the
    // route it took says whether it wrote to it.
    PortableRoute taken{};
    const SurfaceRecords records = surfaceRecordsOf(plan);
    (void)portableTransfer(context, request, i, plan.repeats, portableRowTierOf(plan), &taken, &records);
    countPortableRoute(taken.path);
}

void transferOneTarget(hoxContext *context, const RawTransferRequest *request, uint32_t i, hoxCodeTier tier) {
    // A target of a shape planned a moment ago takes the plan made then.
    const TargetPlan *plan = planMemoEnabled() ? rememberedPlan(request, i, tier) : nullptr;
    if (plan != nullptr) {
        tally(&TransferCounters::targetsServedByShortcut);
        carryOutPlan(context, request, i, *plan);
        return;
    }
    // Kept here: where the thread has no memo, the plan remembered is this one.
    const TargetPlan fresh = planTarget(request, i, tier);
    carryOutPlan(context, request, i, *rememberPlan(request, i, tier, fresh));
}

}  // namespace

void carryOutPlan(hoxContext *context, const RawTransferRequest *request, uint32_t i, const TargetPlan &plan) {
    TransferCounters &counts = countersOfThisThread();
    tally(counts.targetsSeen);
    if (plan.offered) tally(counts.targetsOfferedToFastPath);
    if (plan.path == hoxPath_Untouched) {
        tally(counts.targetsUntouched);
        return;
    }
    if (plan.path == hoxPath_Routine &&
        runPlannedRoutine(context, request, i, plan.routine, plan.source, plan.target))
        return;
    if (plan.path == hoxPath_RoutineAndPortable && transferBodyAndEdges(context, request, i, plan)) return;
    transferPortably(context, request, i, plan);
}

void transferAllTargets(hoxContext *context, const RawTransferRequest *request) {
    if (request == nullptr) return;
    // The tier is read once a call and handed down: that of the row
    // functions, which the plan caps for routines where the build has fewer.
    const hoxCodeTier tier = activeRowCodeTier();
    for (uint32_t i = 0; i < request->targetCount; ++i) transferOneTarget(context, request, i, tier);
}

}  // namespace hox
