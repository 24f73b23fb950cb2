// The wide planner: whether the SSE2 or AVX2 tier serves a target, and the
// plan of its routine.
#pragma once

#include <cstdint>

#include "codegen/wide_plan.h"
#include "format/routine_key.h"
#include "hox.h"

namespace hox {

// Plans a wide routine of `tier` for the target; false when the tier does not
// serve it (the MMX tier may still).
bool planWideRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                     hoxCodeTier tier, WidePlan *plan);

}  // namespace hox
