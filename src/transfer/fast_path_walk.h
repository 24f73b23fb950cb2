// The routine part of a target plan carried out: the routine found in the
// cache or generated, and run over the rectangle it serves.
#pragma once

#include <cstdint>

#include "format/surface_addressing.h"
#include "hox.h"
#include "transfer/target_plan.h"

namespace hox {

// Runs the routine of `part` over target `targetIndex` of `request` (the
// whole target, or the body of a split one), whose surfaces have the
// addressing `source` and `target`, and counts the target as served by it.
// Returns false, having written nothing, when no routine could be had: the
// generator or the system refused one, counted as a generation failure.
bool runPlannedRoutine(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                       const RoutinePart &part, const SurfaceAddressing &source, const SurfaceAddressing &target);

}  // namespace hox
