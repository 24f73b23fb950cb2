#include "transfer/plan_inputs.h"

#include <atomic>

namespace hox {

namespace plan_inputs_detail {
uint32_t generation = 1;
}  // namespace plan_inputs_detail

// Never 0: a remembered plan of generation 0 is an entry never filled.
void planInputsChanged() {
    if (__atomic_add_fetch(&plan_inputs_detail::generation, 1u, __ATOMIC_ACQ_REL) == 0)
        __atomic_add_fetch(&plan_inputs_detail::generation, 1u, __ATOMIC_ACQ_REL);
}

}  // namespace hox
