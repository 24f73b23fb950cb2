// A pixel's byte offset split into a part from its column and a part from
// its row, so that a walk over many pixels computes each part once.
//
// Every layout's offset is the sum of the two parts (modulo 2^32), except
// that TILED_4K surfaces of several tiles each way with an even number of
// tiles per row flip bit 12 in odd rows of tiles:
//   offset(x, y) = (columnPart(x) + rowPart(y)) XOR rowFlip(y).
// This holds for codes whose size field is their index's, and for x and y
// below 2048 in the tiled layouts (their tile numbers keep bits 0-10).
#pragma once

#include <cstdint>

#include "format/pixel_addressing.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"

namespace hox {

inline bool bankFlips(const SurfaceAddressing &a) { return a.bankFlip; }

inline uint32_t rowFlip(const SurfaceAddressing &a, uint32_t row) { return addressing_detail::bankFlipBit(a, row); }

inline uint32_t columnPart(const SurfaceAddressing &a, uint32_t column) { return pixelOffset(a, column, 0); }

inline uint32_t rowPart(const SurfaceAddressing &a, uint32_t row) {
    return pixelOffset(a, 0, row) ^ rowFlip(a, row);
}

}  // namespace hox
