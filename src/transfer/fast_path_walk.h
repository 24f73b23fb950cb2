// The fast path: serves a target with a generated routine, tile by tile.
#pragma once

#include <cstdint>

#include "hox.h"
#include "codegen/wide_routine.h"
#include "format/routine_key.h"

namespace hox {

// Serves target `targetIndex` completely and returns true, or declines it
// before writing anything and returns false (the portable path then serves it).
bool transferWithRoutine(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                         uint32_t targetIndex);

// Runs `routine` (found for the target's key) over target `targetIndex`,
// whose surfaces passed surfacesSuitGeneratedPath, and counts the target as
// served by it. Returns false, having written and counted nothing, when a
// wide tiled routine does not fit the target's layout.
bool runRoutineOnTarget(const TieredRoutine &routine, const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
