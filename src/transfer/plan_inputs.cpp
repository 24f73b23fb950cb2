#include "transfer/plan_inputs.h"

#include <atomic>

namespace hox {

namespace plan_inputs_detail {
uint32_t generation = 1;
}  // namespace plan_inputs_detail

void planInputsChanged() { __atomic_fetch_add(&plan_inputs_detail::generation, 1u, __ATOMIC_ACQ_REL); }

}  // namespace hox
