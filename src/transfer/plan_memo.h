// The plans of the last few target shapes a thread transferred: a target of
// the same shape as one of them (the same surfaces, rectangles, factors and
// flags, for the same code tier and thresholds) is carried out by the plan
// made for it, without planning again. Small requests repeated with the
// same surfaces cost little more than their routine.
#pragma once

#include <cstdint>

#include "hox.h"
#include "transfer/fast_path_walk.h"
#include "transfer/target_plan.h"
#include "transfer/transfer_counters.h"

namespace hox {

// A remembered plan, and what the thread keeps of the routine it ran for it.
struct RememberedPlan {
    KeptRoutine routine;  // read first on a hit: beside the shape
    TargetPlan plan;
};

// The remembered plan of the target's shape in `record`'s memo, or null.
// `generation` is planInputsGeneration() of the call.
RememberedPlan *rememberedPlan(ThreadRecord &record, const RawTransferRequest *request, uint32_t targetIndex,
                               hoxCodeTier tier, uint32_t generation);

// Remembers `plan` for the target's shape, with nothing kept of a routine
// yet; null where the thread can remember nothing.
RememberedPlan *rememberPlan(ThreadRecord &record, const RawTransferRequest *request, uint32_t targetIndex,
                             hoxCodeTier tier, uint32_t generation, const TargetPlan &plan);

// Whether the driver uses remembered plans (on unless a test compares with
// planning every target; plans are remembered either way). Returns the
// previous setting.
bool setPlanMemo(bool enabled);
namespace memo_detail {
extern bool enabled;  // atomic accesses only
}  // namespace memo_detail
__attribute__((always_inline)) inline bool planMemoEnabled() {
    return __atomic_load_n(&memo_detail::enabled, __ATOMIC_RELAXED);
}

}  // namespace hox
