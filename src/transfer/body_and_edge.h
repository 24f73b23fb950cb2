// LINEAR rectangles that are not whole tiles wide, on the wide code tiers:
// the whole tiles of every row by routine, the columns past them portably.
#pragma once

#include <cstdint>

#include "hox.h"
#include "format/routine_key.h"

namespace hox {

// Serves target `targetIndex` as a body of whole tiles and an edge strip and
// returns true, or returns false having written nothing of it: when the
// active tier is not a wide one, the target is not an unscaled LINEAR to
// LINEAR one whose rows only are short of whole tiles, the portable path has
// no converter for the pair, or no tile fits the width. The bytes are those
// the portable path writes for the whole target.
bool transferBodyAndEdge(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                         uint32_t targetIndex);

struct TargetDecision;

// The tier of the routine that would serve the body of an offered target
// that transferBodyAndEdge would split, or hoxTier_Portable when it would not
// split it. Writes nothing and leaves the cache as it is.
hoxCodeTier bodyAndEdgeTier(const TargetDecision &decision, const RawTransferRequest *request,
                            uint32_t targetIndex);

}  // namespace hox
