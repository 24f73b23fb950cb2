// The three memory layouts of a surface (SurfaceDesc.tiling).
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

enum TilingMode : uint32_t {
    LINEAR = 0,    // row-major; block formats store one block row per 4 pixel rows
    TILED_2K = 1,  // 2048-byte tiles of 4 x 8 micro-tiles
    TILED_4K = 2   // 4096-byte tiles of 128- or 256-byte sub-tiles, with a bank flip
};

constexpr uint32_t kTilingCount = 3;

static_assert(uint32_t{LINEAR} == uint32_t{hoxTiling_Linear} &&
                  uint32_t{TILED_2K} == uint32_t{hoxTiling_Tiled2K} &&
                  uint32_t{TILED_4K} == uint32_t{hoxTiling_Tiled4K},
              "layout values are those of the public header");

// The one test of a tiling value before anything is looked up by it.
constexpr bool isKnownTiling(uint32_t tiling) { return tiling < kTilingCount; }

constexpr bool isTiledLayout(uint32_t tiling) { return tiling == TILED_2K || tiling == TILED_4K; }

}  // namespace hox
