/*
 * Sends a request to the generator of its tier and returns the entry point with its tier and store
 * form. A wide routine is planned, written into a stack buffer and then published as executable
 * code; a failed step gives kNoRoutine, whose code is null.
 */
#include "codegen/tiered_routine.h"

#include "codegen/routine_generator.h"
#include "format/code_tier_order.h"
#include "codegen/wide_plan.h"
#include "codegen/wide_emitter.h"
#include "codegen/wide_planner.h"
#include "platform/executable_memory.h"

namespace hox {
namespace {

constexpr TieredRoutine kNoRoutine{nullptr, hoxTier_Portable, false};

TieredRoutine wideRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                          hoxCodeTier tier, bool streaming) {
    WidePlan plan;
    if (!planWideRoutine(key, request, targetIndex, tier, &plan)) return kNoRoutine;
    // The writer takes the store form from the plan, and returns 0 for a streaming LINEAR plan
    // whose target step is not a multiple of the vector's bytes.
    plan.streamingStores = streaming;
    uint8_t code[kWideRoutineBufferSize];  // the call's own: threads generate at once
    const uint32_t size = writeWideRoutineCode(plan, code, sizeof code);
    if (size == 0) return kNoRoutine;
    const void *published = publishExecutableCode(code, size);
    return published == nullptr ? kNoRoutine : TieredRoutine{published, tier, plan.streamingStores};
}

}  // namespace

TieredRoutine generateTieredRoutine(hoxContext *context, RoutineKey key,
                                    const RawTransferRequest *request, uint32_t targetIndex,
                                    hoxCodeTier tier, bool streaming) {
    if (isWideTier(tier)) return wideRoutine(key, request, targetIndex, tier, streaming);
    // MMX routines are 32-bit code.
    if (tier != hoxTier_MMX || kHostCodeMode != CodeMode::Bits32) return kNoRoutine;
    const void *code = generateRoutine(context, key, request, targetIndex);
    // The streaming request is not passed on here, so the result says false whatever was asked.
    return code == nullptr ? kNoRoutine : TieredRoutine{code, hoxTier_MMX, false};
}

}  // namespace hox
