// Routine generation as the fast path asks for it: plan, then emit.
#pragma once

#include <cstdint>

#include "format/routine_key.h"
#include "hox.h"

namespace hox {

// Plans and emits a routine for the target; returns its executable code, or
// null when none can be made. The context is not used.
const void *generateRoutine(hoxContext *context, RoutineKey key,
                            const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
