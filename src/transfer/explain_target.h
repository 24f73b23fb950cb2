// The dry run: what a transfer would do with one target, from the same plan
// the driver carries out.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

// The code tier generated routines run in: the process's tier, or
// hoxTier_Portable when the system gives no executable memory.
hoxCodeTier codeTierInUse();

// The answer of hoxSurface_ExplainTarget for one target. Writes no surface,
// counts nothing, leaves the routine cache as it is.
hoxTargetReport explainTarget(const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
