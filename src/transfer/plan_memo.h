// The plans of the last few target shapes a thread transferred: a target of
// the same shape as one of them (the same surfaces, rectangles, factors and
// flags, for the same code tier and thresholds) is carried out by the plan
// made for it, without planning again. Small requests repeated with the
// same surfaces cost little more than their routine.
#pragma once

#include <cstdint>

#include "hox.h"
#include "transfer/target_plan.h"

namespace hox {

// The remembered plan of the target's shape, or null.
const TargetPlan *rememberedPlan(const RawTransferRequest *request, uint32_t targetIndex, hoxCodeTier tier);

// Remembers `plan` for the target's shape; returns the remembered copy, or
// `plan` itself where the thread can remember nothing.
const TargetPlan *rememberPlan(const RawTransferRequest *request, uint32_t targetIndex, hoxCodeTier tier,
                               const TargetPlan &plan);

// Whether the driver uses remembered plans (on unless a test compares with
// planning every target; plans are remembered either way). Returns the
// previous setting.
bool setPlanMemo(bool enabled);
bool planMemoEnabled();

}  // namespace hox
