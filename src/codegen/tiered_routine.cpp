#include "codegen/tiered_routine.h"

#include "codegen/routine_generator.h"
#include "format/code_tier_order.h"
#include "codegen/wide_plan.h"
#include "codegen/wide_emitter.h"
#include "codegen/wide_planner.h"
#include "platform/executable_memory.h"

namespace hox {


TieredRoutine generateTieredRoutine(hoxContext *context, RoutineKey key,
                                    const RawTransferRequest *request, uint32_t targetIndex,
                                    hoxCodeTier tier, bool streaming) {
    WidePlan plan;
    if (planWideRoutine(key, request, targetIndex, tier, &plan)) {
        plan.streamingStores = streaming;
        uint8_t code[kWideRoutineBufferSize];  // the call's own: threads generate at once
        uint32_t size = writeWideRoutineCode(plan, code, sizeof code);
        if (size != 0)
            return TieredRoutine{publishExecutableCode(code, size), tier, plan.streamingStores};
    }
    // MMX routines are 32-bit code: in 64-bit mode the chain ends portably.
    if (!tierAtLeast(tier, hoxTier_MMX) || kHostCodeMode != CodeMode::Bits32)
        return TieredRoutine{nullptr, hoxTier_Portable, false};
    return TieredRoutine{generateRoutine(context, key, request, targetIndex), hoxTier_MMX, false};
}

}  // namespace hox
