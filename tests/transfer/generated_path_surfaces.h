// Units and offsets for tests of the generated path, and the rule of which
// layout pairs the code generator serves, stated independently of the planner.
#pragma once

#include <cstdint>

#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "hox.h"
#include "support/guarded_surface.h"

namespace hoxtest {

inline uint32_t bytesPerUnit(uint32_t format) {
    if (hox::blockKind(format) == hox::kBlocksOf8Bytes) return 8;
    if (hox::blockKind(format) == hox::kBlocksOf16Bytes) return 16;
    return hox::bitsPerPixel(format) / 8;
}
inline uint32_t pixelsPerUnitSide(uint32_t format) { return hox::blockKind(format) != 0 ? 4 : 1; }

// The pitch of a surface `width` pixels wide, plus `extraBytes`.
inline uint32_t pitchFor(uint32_t format, uint32_t width, uint32_t extraBytes = 0) {
    return width * hox::bitsPerPixel(format) / 8 + extraBytes;
}

// The layout pairs the generator serves: anything from LINEAR but a TILED_2K
// target (which keeps only 4-pixel rows together, so only same-format copies
// of 16- and 32-bit pixels and of blocks), TILED_2K to TILED_2K, and TILED_4K
// to TILED_4K in one format.
inline bool generatorServesLayouts(uint32_t source, uint32_t sourceTiling, uint32_t target,
                                   uint32_t targetTiling) {
    using namespace hox;
    if (surfaceTile(sourceTiling, source).width == 0 || surfaceTile(targetTiling, target).width == 0)
        return false;
    if (sourceTiling == LINEAR && targetTiling == TILED_2K) {
        uint32_t bits = bitsPerPixel(target);
        return source == target && (bits == 16 || bits == 32 || blockKind(target) != 0);
    }
    if (sourceTiling == LINEAR) return true;
    if (sourceTiling == TILED_2K) return targetTiling == TILED_2K;
    return targetTiling == TILED_4K && source == target;
}

// The byte offset of the unit holding pixel (x, y).
inline uint32_t unitOffset(const SurfaceDesc &surface, uint32_t x, uint32_t y) {
    return hox::pixelOffset(hox::deriveAddressing(surface), x, y);
}

}  // namespace hoxtest
