// What a target plan depends on besides the request: the code tier and the
// streaming thresholds. A count that changes with them tells remembered
// plans that they are stale.
#pragma once

#include <cstdint>

#include "platform/local_symbol.h"

namespace hox {

namespace plan_inputs_detail {
// The generation (never 0) in the bits above bit 0; bit 0 is set while the
// driver does not use remembered plans (setPlanMemo), so that a call reads
// both at once. Atomic accesses only.
extern uint32_t generationWord HOX_LOCAL_DATA;
constexpr uint32_t kMemoOff = 1;
constexpr uint32_t kGenerationStep = 2;
}  // namespace plan_inputs_detail

// Read once a call: what its lookups compare a remembered plan's generation
// with. Odd while remembered plans are not used, and so equal to none.
__attribute__((always_inline)) inline uint32_t planLookupGeneration() {
    return __atomic_load_n(&plan_inputs_detail::generationWord, __ATOMIC_ACQUIRE);
}
// The generation a call of lookup generation `lookup` remembers plans under
// (never 0), and whether it uses remembered plans.
__attribute__((always_inline)) inline uint32_t rememberedGeneration(uint32_t lookup) {
    return lookup & ~plan_inputs_detail::kMemoOff;
}
__attribute__((always_inline)) inline bool usesRememberedPlans(uint32_t lookup) {
    return (lookup & plan_inputs_detail::kMemoOff) == 0;
}

// Called by whatever changes an input of the plans.
void planInputsChanged();

}  // namespace hox
