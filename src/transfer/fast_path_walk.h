// The fast path: serves a target with a generated routine, tile by tile.
#pragma once

#include <cstdint>

#include "hox.h"
#include "format/routine_key.h"

namespace hox {

// Serves target `targetIndex` completely and returns true, or declines it
// before writing anything and returns false (the portable path then serves it).
bool transferWithRoutine(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                         uint32_t targetIndex);

}  // namespace hox
