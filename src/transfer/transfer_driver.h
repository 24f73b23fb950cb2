// The per-target loop behind hoxSurface_RawTransfer.
#pragma once

#include "hox.h"

namespace hox {

// Transfers the source rectangle into every target of the request, in index
// order. What happens to individual targets is not reported. The context is
// handed on to the paths that serve the targets.
void transferAllTargets(hoxContext *context, const RawTransferRequest *request);

// True when target `targetIndex` may be offered to the fast path: not flagged
// portable-only, and its rectangle has the source rectangle's size.
bool targetEligibleForFastPath(const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
