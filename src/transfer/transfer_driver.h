// The per-target loop behind hoxSurface_RawTransfer.
#pragma once

#include "hox.h"

namespace hox {

// Transfers the source rectangle into every target of the request, in index
// order. What happens to individual targets is not reported.
void transferAllTargets(const RawTransferRequest *request);

}  // namespace hox
