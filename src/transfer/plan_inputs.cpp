#include "transfer/plan_inputs.h"

namespace hox {

namespace plan_inputs_detail {
uint32_t generationWord = kGenerationStep;  // generation 1, remembered plans used
}  // namespace plan_inputs_detail

// The generation is never 0: a remembered plan of generation 0 is an entry
// never filled. Bit 0 (setPlanMemo's) is left as it is.
void planInputsChanged() {
    using namespace plan_inputs_detail;
    if ((__atomic_add_fetch(&generationWord, kGenerationStep, __ATOMIC_ACQ_REL) & ~kMemoOff) == 0)
        __atomic_add_fetch(&generationWord, kGenerationStep, __ATOMIC_ACQ_REL);
}

}  // namespace hox
