// What serves a format pair in a pair of layouts: one cell per source format
// x target format x source layout x target layout, read by the target plan
// and nowhere else. A cell says which routine forms each code tier has for
// the pair (given whole tiles on surfaces that hold the rectangle: the plan
// checks the request's own shape), what the portable path does with it, and
// the pair's special cases.
#pragma once

#include <cstdint>

#include "format/pixel_format.h"
#include "format/tiling_mode.h"
#include "hox.h"

namespace hox {

// How the portable path converts a pair.
enum class PortableKind : uint8_t {
    None,       // refused (no converter)
    Identity,   // the same code: units copied
    Converter,  // a converter of the table
    OwnRows,    // a case of its own, with rows and an origin of its own
};

struct Capability {
    // The MMX tier's routine (one target tile a call) serves the pair.
    bool tileWalk;
    // Whether it does depends on the source pitch as well (a tiled source
    // whose tiles are shorter than the target's): the planner then decides
    // for each target, and tileWalk says that it serves some pitch.
    bool tileWalkByPitch;
    // The wide tiers' row routines (LINEAR to LINEAR, whole rows of tiles a
    // call); a bit per hoxCodeTier (SSE2 and AVX2: the SSE4.1 tier's routines
    // have the SSE2 tier's shapes, see shapeTier).
    uint8_t wideRowTiers;
    // The wide tiers' tiled routines (LINEAR into a tiled layout, a row of
    // target tiles a call; the target's layout must also be the whole-tile
    // one, which the plan checks on the surface); a bit per hoxCodeTier.
    uint8_t wideTileTiers;
    PortableKind portable;
    // The portable path is the faster way whatever a routine would do: a
    // conversion that writes 0 into every pixel (into RAW16).
    bool portableFaster;
    // Either format is a compressed-block format.
    bool blockFormat;
    // Routines store what they load: the same pixel size, bytes copied.
    bool copies;
    // Tiers (bits, SSE2, SSE4.1 and AVX2, each measured on its own) whose portable row functions convert the
    // pair's LINEAR rows at least as fast as the tier's row routine: over
    // whole tiles, and over a target that is not whole tiles (against the
    // body by routine and the edges by the row functions). Measured; see
    // kMeasuredRowCosts.
    uint8_t rowsFasterOnWholeTiles;
    uint8_t rowsFasterThanSplit;
};

constexpr uint8_t tierBit(hoxCodeTier tier) { return static_cast<uint8_t>(1u << tier); }

// The cell of two catalogue codes in two known layouts. Codes outside the
// catalogue and unknown layouts have a cell that serves nothing.
Capability capabilityOf(PixelFormat sourceFormat, PixelFormat targetFormat, uint32_t sourceTiling,
                        uint32_t targetTiling);

// Whether the cells hold the measured costs (the default) or leave them out,
// so that the routines they turn away can be timed against the row
// functions again (the benchmarks do). Remembered plans go stale.
void applyMeasuredRowCosts(bool apply);

}  // namespace hox
