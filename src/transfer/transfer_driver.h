// The per-target loop behind hoxSurface_RawTransfer.
#pragma once

#include <cstdint>

#include "hox.h"
#include "transfer/fast_path_walk.h"
#include "transfer/target_plan.h"
#include "transfer/transfer_counters.h"

namespace hox {

// Transfers the source rectangle into every target of the request, in index
// order, each as its plan says. What happens to individual targets is not
// reported. The context is handed on to the paths that serve the targets.
// `record` is the calling thread's, whose transfer is in flight.
void transferAllTargets(hoxContext *context, const RawTransferRequest *request, ThreadRecord &record);

// Carries out `plan`, made by planTarget for target `targetIndex` of
// `request` (with the tier the plan was made for). With `kept`, a routine
// the plan runs is sought there first and kept there for the next run.
void carryOutPlan(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                  const TargetPlan &plan, KeptRoutine *kept = nullptr);

}  // namespace hox
