// The emitter half of the code generator: writes a routine's glue and copies
// its fragments into a 1024-byte buffer, then publishes the finished bytes as
// executable, read-only code.
#pragma once

#include <cstdint>

#include "codegen/routine_plan.h"
#include "hox.h"

namespace hox {

constexpr uint32_t kRoutineBufferSize = 1024;

struct RoutineCode {
    uint8_t bytes[kRoutineBufferSize];
    uint32_t size;
};

// What writing a routine came to. `complete` is true when every byte was
// written; otherwise `status` holds the OR of the failures noted on the way
// (hoxStatus_BufferFull, hoxStatus_Unsupported, hoxStatus_NotSupported), or 0
// for failures that note none (no room for a loop tail or the exit).
struct EmitOutcome {
    bool complete;
    hoxStatus status;
};

// Writes the routine for `plan` into `code`.
EmitOutcome writeRoutineCode(const RoutinePlan &plan, RoutineCode *code);

// Writes the routine and publishes it; returns the executable code or null.
const void *emitRoutine(const RoutinePlan &plan);

}  // namespace hox
