#include "transfer/transfer_driver.h"

#include "format/surface_extent.h"
#include "portable/portable_general.h"
#include "transfer/fast_path_walk.h"
#include "transfer/routine_key.h"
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
    ++transferCounters.targetsSeen;
    RoutineKey key = packRoutineKey(request, targetIndex);
    // A scaled target whose factors cannot be computed with is refused here,
    // before either path can write to it.
    if (scaledTargetHasUnusableFactors(request, targetIndex)) return;
    if (targetEligibleForFastPath(request, targetIndex)) {
        ++transferCounters.targetsOfferedToFastPath;
        if (transferWithRoutine(context, key, request, targetIndex)) return;
    }
    ++transferCounters.targetsServedPortably;
    // The portable path's status only says what became of this target.
    (void)portableTransfer(context, key, request, targetIndex);
}

}  // namespace

void transferAllTargets(hoxContext *context, const RawTransferRequest *request) {
    if (request == nullptr) return;
    for (uint32_t i = 0; i < request->targetCount; ++i) transferOneTarget(context, request, i);
}

}  // namespace hox
