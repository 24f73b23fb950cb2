// Whether a wide routine into a target stores with non-temporal stores: for
// targets too large to stay in the last-level cache, whose stores would only
// evict the source being read and be written back later.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

// Target bytes from which wide LINEAR routines stream their stores: 5/8 of
// the last-level cache (see streaming_stores.cpp), unless a test or
// benchmark has set it.
uint32_t streamingThresholdBytes();

// Sets the threshold (tests and benchmarks; 0 streams every target that can)
// and returns the one before. Cached routines of both store forms stay valid.
uint32_t overrideStreamingThreshold(uint32_t bytes);

// Drops an override: the threshold is the measured fraction again.
void restoreStreamingThreshold();

// Whether a routine of `tier` serving target `targetIndex` of `request`
// should have the streaming store form: a wide tier, a LINEAR target of at
// least the threshold's bytes (width x height of the target rectangle in the
// target's format), and a target whose rows start at multiples of the tier's
// vector bytes (its base, and its pitch when there is more than one row).
// Otherwise, and for every MMX routine, the ordinary form.
bool targetWantsStreamingStores(const RawTransferRequest *request, uint32_t targetIndex,
                                hoxCodeTier tier);

}  // namespace hox
