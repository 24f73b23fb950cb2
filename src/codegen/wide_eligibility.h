// What the wide tiers' routines can serve, asked before any is planned.
#pragma once

#include <cstdint>

#include "codegen/wide_plan.h"
#include "format/routine_key.h"
#include "format/surface_addressing.h"
#include "hox.h"

namespace hox {

// Whether a tiled target has the whole-tile layout the wide tiled routines
// write: whole tiles of bands of sub-tiles, every tile of the rectangle's
// rows a plain tile number.
bool wideTiledLayoutFits(const SurfaceAddressing &target, uint32_t tilesAcross);
// The same for a width x height rectangle from the target's first pixel,
// which must also be whole tiles of it.
bool wideTiledTargetFits(const SurfaceDesc &target, uint32_t width, uint32_t height);

// Whether a key may have a wide tiled routine: unscaled, LINEAR into a tiled
// layout, its rows whole tiles high. Its width need only be whole target
// tiles (the planner checks that on the target), not whole LINEAR tiles of
// the source as other routines' keys must be.
bool keyAdmitsWideTiledRoutine(RoutineKey key);

// Whether the SSE2 tiled routine from `source` into `target` stores whole
// aligned vectors only (copies, and conversions into runs of 16 bytes or
// more), so that it has a streaming form. False for other tiers and layouts.
bool wideTiledStoresStayWhole(const SurfaceDesc &source, const SurfaceDesc &target,
                              hoxCodeTier tier);

// Whether a plan has a streaming store form.
bool widePlanCanStream(const WidePlan &plan);

}  // namespace hox
