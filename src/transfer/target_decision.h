// The one decision of what becomes of a target: the transfer driver routes
// every target by it, and hoxSurface_ExplainTarget reports it, so the two
// cannot disagree.
#pragma once

#include <cstdint>

#include "hox.h"
#include "portable/portable_general.h"
#include "format/routine_key.h"

namespace hox {

// What is known of a target before any path runs.
struct TargetDecision {
    RoutineKey key;
    // hoxRefusal_None, or why no path may write the target (a tiled surface
    // past its layout's limit, unusable factors of a scaled target).
    hoxRefusal refusal;
    // The target is offered to a generated routine first.
    bool offerRoutine;
};

// Decides target `targetIndex` of `request`; writes nothing.
TargetDecision decideTarget(const RawTransferRequest *request, uint32_t targetIndex);

// Whether a rectangle of `width` x `height` at (x, y) on `surface` reaches a
// column or row at or past the tiled limit of a tiled surface that is wider
// (taller) than the limit. Surfaces within the limit never reach it: every
// path stays inside them or wraps around them.
bool rectanglePassesTiledLimit(const SurfaceDesc &surface, int64_t x, int64_t y, uint32_t width,
                               uint32_t height);

// Whether a generated routine would serve an offered target: one is cached
// for it, or one can be planned and written and executable memory is to be
// had. Writes no surface, counts nothing and leaves the cache as it is.
bool routineWouldServe(const TargetDecision &decision, const RawTransferRequest *request,
                       uint32_t targetIndex);

// The tier of the routine that would serve an offered target (the cached one,
// or the one that would be generated), or hoxTier_Portable when none would.
// Writes no surface, counts nothing and leaves the cache as it is.
hoxCodeTier routineTierFor(const TargetDecision &decision, const RawTransferRequest *request,
                           uint32_t targetIndex);

// The code tier generated routines run in: the process's tier
// (activeCodeTier), or hoxTier_Portable when the system gives no executable
// memory.
hoxCodeTier codeTierInUse();

// The row functions the portable paths use: those of the process's code
// tier, so that HOX_DISABLE narrows both paths alike (executable memory
// refused leaves them as they are).
RowTier portableRowTier();

// The full answer of hoxSurface_ExplainTarget for one target.
hoxTargetReport explainTarget(const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
