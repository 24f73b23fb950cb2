// Switching the code tier inside a running process (tests and benchmarks).
#pragma once

#include "hox.h"

namespace hox {

// Makes `tier` the active code tier, capped at what the processor supports,
// and empties the routine cache, whose routines belong to the tier that made
// them. Returns the tier now active.
hoxCodeTier switchCodeTier(hoxCodeTier tier);

}  // namespace hox
