// The plan of one target: everything the transfer does with it, decided once
// from the request, the code tier and the capability table. The driver
// carries it out and decides nothing again; hoxSurface_ExplainTarget reports
// the same plan.
#pragma once

#include <cstdint>

#include "format/routine_key.h"
#include "format/surface_addressing.h"
#include "hox.h"
#include "portable/portable_general.h"
#include "portable/row_functions.h"

namespace hox {

// How a routine covers what it writes.
enum class RoutineForm : uint8_t {
    None,       // no routine writes any of the target
    TileWalk,   // the MMX tier: one call per target tile
    WideRows,   // SSE2, AVX2 between LINEAR surfaces: whole rows of tiles a call
    WideTiles,  // SSE2, AVX2 into a tiled layout: a row of target tiles a call
};

// The part of a target a routine writes: width x height pixels from the
// origin of both surfaces (the whole rectangle, or its whole tiles).
struct RoutinePart {
    RoutineForm form;
    hoxCodeTier tier;
    bool streaming;       // the streaming store form
    RoutineKey key;       // the key the routine is cached and generated under
    uint32_t cachePitch;  // the source pitch it is cached under; 0: every pitch
    uint32_t width;
    uint32_t height;
};

// A rectangle of a split target that the portable path writes, from column
// x and row y of the target rectangle (and of the source rectangle).
struct PortablePart {
    uint32_t x, y, width, height;
};

struct TargetPlan {
    RoutineKey key;
    hoxCodeTier codeTier;  // the tier the plan was made for (that of the row functions too)
    hoxTargetPath path;
    hoxRefusal refusal;    // why the target is left untouched, or hoxRefusal_None
    hoxRoutineMiss miss;   // why no routine writes the whole target, or hoxRoutineMiss_None
    // Offered to a routine: not flagged PortableOnly, the source rectangle's
    // size, no placement or shared memory that a routine could not keep.
    bool offered;
    RoutinePart routine;   // form None unless path is Routine or RoutineAndPortable
    // RoutineAndPortable: what the portable path writes besides the routine.
    uint32_t portablePartCount;
    PortablePart portableParts[2];
    RepeatCounts repeats;
    // PortableUnscaled between plain LINEAR surfaces (forward rows of
    // whole-byte pixels, no byte shared, no case of the pair's own): the
    // rows go straight to the portable path's row functions. Also set for a
    // RoutineAndPortable plan between such surfaces, for its portable parts.
    bool linearRows;
    // Both surfaces' addressing, derived once for every path the plan takes.
    SurfaceAddressing source;
    SurfaceAddressing target;
};

// The row functions the portable path uses for the plan: those of the code
// tier it was made for, so that HOX_DISABLE narrows both paths alike
// (executable memory refused leaves them as they are).
inline RowTier portableRowTierOf(const TargetPlan &plan) { return rowTierForCodeTier(plan.codeTier); }

// The plan's addressing records as the portable path takes them.
inline SurfaceRecords surfaceRecordsOf(const TargetPlan &plan) { return SurfaceRecords{&plan.source, &plan.target}; }

// Plans target `targetIndex` of `request` for routines of `tier`
// (hoxTier_Portable: none). Writes nothing, counts nothing, leaves the
// routine cache as it is.
TargetPlan planTarget(const RawTransferRequest *request, uint32_t targetIndex, hoxCodeTier tier);

// Whether a tiled rectangle of `width` x `height` at (x, y) on `surface`
// reaches a column or row at or past the tiled limit of a surface wider
// (taller) than the limit.
bool rectanglePassesTiledLimit(const SurfaceDesc &surface, int64_t x, int64_t y, uint32_t width,
                               uint32_t height);

}  // namespace hox
