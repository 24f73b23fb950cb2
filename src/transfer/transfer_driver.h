// The per-target loop behind hoxSurface_RawTransfer.
#pragma once

#include "hox.h"

namespace hox {

// Transfers the source rectangle into every target of the request, in index
// order. What happens to individual targets is not reported. The context is
// handed on to the paths that serve the targets.
void transferAllTargets(hoxContext *context, const RawTransferRequest *request);

// True when target `targetIndex` may be offered to the fast path: not flagged
// portable-only, its rectangle has the source rectangle's size, and no origin
// or factor that the portable path would apply differs from 0 or 1 (a
// routine applies none), and its memory shares no byte with the source's:
// the portable path reads and writes such surfaces unit by unit, in an order
// a routine cannot keep. So both paths give the target the same bytes.
bool targetEligibleForFastPath(const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
