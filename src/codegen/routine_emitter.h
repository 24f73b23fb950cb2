// The emitter half of the code generator: encodes a routine's glue and
// copies its fragments into a 1024-byte buffer (the one instruction encoder,
// fragments/instruction_encoder.h), then has the platform publish the
// finished bytes as executable, read-only code.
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
// written; otherwise `status` is the first failure met: hoxStatus_BufferFull
// (no room for a loop head or a fragment), hoxStatus_Unsupported (an absent
// slot) or hoxStatus_NotSupported (a refused slot), or 0 for failures that
// note none (no room for a loop tail or the exit).
struct EmitOutcome {
    bool complete;
    hoxStatus status;
};

// Writes the routine for `plan` into `code`.
EmitOutcome writeRoutineCode(const RoutinePlan &plan, RoutineCode *code);

// Writes the routine and publishes it; returns the executable code or null.
const void *emitRoutine(const RoutinePlan &plan);

}  // namespace hox
