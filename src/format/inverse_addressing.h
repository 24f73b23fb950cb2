// Pixel (x, y) that pixelOffset places at a byte offset of a surface; for
// block formats the top-left pixel of the block.
#pragma once

#include <cstdint>

#include "format/surface_addressing.h"

namespace hox {

// Derives the addressing parameters from the surface fields itself. Writes x
// and y and returns true, or writes neither and returns false: for a tiling
// above 2, an unknown format index, a zero pixel size, a tiled layout without
// a tile for the format or with a pixel size other than 4, 8, 16, 32 bits, and
// a LINEAR surface whose pitch (or block-row pitch, 4 x pitch) is 0, and a
// bitsPerPixel other than the format code's own.
bool pixelPosition(uint32_t tiling, uint32_t format, uint32_t pitch, uint32_t height,
                   uint32_t offset, uint32_t *x, uint32_t *y, uint32_t bitsPerPixel);

// The same for a surface whose parameters were derived.
bool pixelPosition(const SurfaceAddressing &surface, uint32_t offset, uint32_t *x, uint32_t *y);

}  // namespace hox
