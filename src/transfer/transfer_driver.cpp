#include "transfer/transfer_driver.h"

#include "format/routine_key.h"
#include "format/surface_extent.h"
#include "portable/portable_general.h"
#include "transfer/body_and_edge.h"
#include "transfer/fast_path_walk.h"
#include "transfer/plain_linear_target.h"
#include "transfer/target_decision.h"
#include "transfer/transfer_counters.h"

namespace hox {

bool targetEligibleForFastPath(const RawTransferRequest *request, uint32_t targetIndex) {
    if ((request->targetFlags[targetIndex] & hoxTargetFlag_PortableOnly) != 0) return false;
    const TargetRect &rect = request->targetRects[targetIndex];
    return static_cast<uint32_t>(rect.height) == request->srcHeight &&
           static_cast<uint32_t>(rect.width) == request->srcWidth &&
           placementNeutralForPortable(request, targetIndex) &&
           !surfacesShareBytes(request->source, request->targets[targetIndex]);
}

namespace {

void transferOneTarget(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex) {
    // The commonest targets, whose outcome the decision below would reach
    // from a few fields, take the short way.
    if (transferPlainLinearTarget(request, targetIndex)) return;
    ++transferCounters.targetsSeen;
    // Routed by the same decision that hoxSurface_ExplainTarget reports.
    TargetDecision decision = decideTarget(request, targetIndex);
    if (decision.refusal != hoxRefusal_None) {
        ++transferCounters.targetsUntouched;
        return;
    }
    if (decision.offerRoutine) {
        ++transferCounters.targetsOfferedToFastPath;
        if (transferWithRoutine(context, decision.key, request, targetIndex)) return;
        if (transferBodyAndEdge(context, decision.key, request, targetIndex)) return;
    }
    // The portable path's status only says what became of this target; the
    // route it took says whether it wrote to it.
    PortableRoute taken{};
    (void)portableTransfer(context, request, targetIndex,
                           {keyRepeatCountX(decision.key), keyRepeatCountY(decision.key)}, portableRowTier(),
                           &taken);
    if (taken.path == hoxPath_Untouched) {
        ++transferCounters.targetsUntouched;
        return;
    }
    ++transferCounters.targetsServedPortably;
    if (taken.path == hoxPath_PortableUnscaled) {
        ++transferCounters.targetsPortableUnscaled;
    } else {
        ++transferCounters.targetsPortableGeneral;
    }
}

}  // namespace

void transferAllTargets(hoxContext *context, const RawTransferRequest *request) {
    if (request == nullptr) return;
    for (uint32_t i = 0; i < request->targetCount; ++i) transferOneTarget(context, request, i);
}

}  // namespace hox
