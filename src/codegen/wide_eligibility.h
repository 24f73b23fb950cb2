// What the wide tiers' routines can serve, asked by the target plan (which
// layouts a wide tiled routine writes) and the wide emitter (which plans have
// a streaming form).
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
// Whether a plan has a streaming store form.
bool widePlanCanStream(const WidePlan &plan);

}  // namespace hox
