// How far the tiled layouts address a surface: their offsets use only bits
// 0-10 of x and y, so column (row) 2048 lands on column (row) 0 again.
#pragma once

#include <cstdint>

namespace hox {

// Columns and rows 0 .. kTiledCoordinateLimit - 1 of a tiled surface are
// distinct pixels; no transfer addresses one at or past the limit.
inline constexpr int64_t kTiledCoordinateLimit = 2048;

}  // namespace hox
