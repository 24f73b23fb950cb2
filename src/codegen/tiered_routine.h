// A routine of the tier asked for, or of the MMX tier when that tier does
// not serve the target: the chain of the code tiers, top to bottom.
#pragma once

#include <cstdint>

#include "format/routine_key.h"
#include "hox.h"

namespace hox {

// A generated routine and the tier whose calling form it has.
struct TieredRoutine {
    const void *code;  // null: none could be made
    hoxCodeTier tier;  // hoxTier_MMX: one tile per call; SSE2, AVX2: see wide_emitter.h
    bool streaming;    // a wide routine of the streaming store form
};

// A routine of `tier` when that tier serves the target, otherwise (for the
// SSE2 and AVX2 tiers too) the MMX tier's routine from generateRoutine.
// `streaming` asks a wide routine for the streaming store form (which the
// caller asks only where the target's alignment allows it, see
// streaming_stores.h).
TieredRoutine generateTieredRoutine(hoxContext *context, RoutineKey key,
                                    const RawTransferRequest *request, uint32_t targetIndex,
                                    hoxCodeTier tier, bool streaming = false);

}  // namespace hox
