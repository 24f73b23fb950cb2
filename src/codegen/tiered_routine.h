// A routine of the code tier the target's plan chose. The plan decides the
// tier; the generator makes that tier's routine or none, never another's.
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

// The routine of `tier` for the target: a wide routine for the SSE2 tier and
// above, the MMX tier's (generateRoutine) for the MMX tier on a build with
// 32-bit code; a null code when that tier does not serve the target, with
// no routine of another tier in its place. `streaming` asks a wide routine
// for the streaming store form (which the caller asks only where the
// target's alignment allows it, see streaming_stores.h).
TieredRoutine generateTieredRoutine(hoxContext *context, RoutineKey key,
                                    const RawTransferRequest *request, uint32_t targetIndex,
                                    hoxCodeTier tier, bool streaming = false);

}  // namespace hox
