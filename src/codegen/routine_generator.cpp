/*
 * Turns a routine key into executable code by planning it, then emitting; null when either fails.
 */
#include "codegen/routine_generator.h"

#include "codegen/routine_emitter.h"
#include "codegen/routine_planner.h"

namespace hox {

const void *generateRoutine(hoxContext *, RoutineKey key, const RawTransferRequest *request,
                            uint32_t targetIndex) {
    RoutinePlan plan;
    if (!planRoutine(key, request, targetIndex, &plan)) return nullptr;
    // The emitter's status stops inside this call, so failure shows only as null.
    return emitRoutine(plan);
}

}  // namespace hox
