// Targets that are not whole tiles, carried out as their plan split them:
// the whole tiles by routine, the columns right of them and the rows below
// them by the portable path.
#pragma once

#include <cstdint>

#include "hox.h"
#include "transfer/target_plan.h"

namespace hox {

// Serves target `targetIndex` of a RoutineAndPortable plan and returns true,
// or returns false when no routine could be had for the body: the portable
// path then serves the whole target, with the same bytes as the parts it
// has already written.
bool transferBodyAndEdges(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                          const TargetPlan &plan);

}  // namespace hox
