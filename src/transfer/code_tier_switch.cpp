/*
 * Sets the code tier, then retires what was made under the old one: cached routines and remembered
 * plans.
 */
#include "transfer/code_tier_switch.h"

#include "platform/cpu_features.h"
#include "transfer/plan_inputs.h"
#include "transfer/routine_cache.h"

namespace hox {

hoxCodeTier switchCodeTier(hoxCodeTier tier) {
    hoxCodeTier active = overrideActiveCodeTier(tier);
    clearRoutineCache();
    // Advances the generation, so calls starting later match no plan remembered before the switch.
    planInputsChanged();
    return active;
}

DisableSetting codeTierDisableSetting() { return activeDisableSetting(); }

}  // namespace hox
