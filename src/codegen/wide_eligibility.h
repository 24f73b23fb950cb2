// What the wide tiers' routines can serve, asked by the target plan and the
// wide planner: which layouts a wide tiled routine writes.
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

}  // namespace hox
