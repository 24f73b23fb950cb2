// What a target plan depends on besides the request: the code tier and the
// streaming thresholds. A count that changes with them tells remembered
// plans that they are stale.
#pragma once

#include <cstdint>

namespace hox {

namespace plan_inputs_detail {
extern uint32_t generation;  // atomic accesses only; never 0
}  // namespace plan_inputs_detail
__attribute__((always_inline)) inline uint32_t planInputsGeneration() {
    return __atomic_load_n(&plan_inputs_detail::generation, __ATOMIC_ACQUIRE);
}

// Called by whatever changes an input of the plans.
void planInputsChanged();

}  // namespace hox
