// Switching the code tier inside a running process (tests and benchmarks),
// and what the process's HOX_DISABLE switched off.
#pragma once

#include "hox.h"
#include "platform/cpu_features.h"

namespace hox {

// Makes `tier` the active code tier, capped at what the processor supports,
// and empties the routine cache, whose routines belong to the tier that made
// them. Returns the tier now active.
hoxCodeTier switchCodeTier(hoxCodeTier tier);

// The tiers HOX_DISABLE switched off and the words of it that name no tier,
// as hoxLibrary_GetInfo reports them.
DisableSetting codeTierDisableSetting();

}  // namespace hox
