// What a target plan depends on besides the request: the code tier and the
// streaming thresholds. A count that changes with them tells remembered
// plans that they are stale.
#pragma once

#include <cstdint>

namespace hox {

uint32_t planInputsGeneration();

// Called by whatever changes an input of the plans.
void planInputsChanged();

}  // namespace hox
