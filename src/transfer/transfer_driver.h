// The per-target loop behind hoxSurface_RawTransfer.
#pragma once

#include <cstdint>

#include "hox.h"
#include "transfer/target_plan.h"

namespace hox {

// Transfers the source rectangle into every target of the request, in index
// order, each as its plan says. What happens to individual targets is not
// reported. The context is handed on to the paths that serve the targets.
void transferAllTargets(hoxContext *context, const RawTransferRequest *request);

// Carries out `plan`, made by planTarget for target `targetIndex` of
// `request` (with the tier the plan was made for).
void carryOutPlan(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                  const TargetPlan &plan);

}  // namespace hox
