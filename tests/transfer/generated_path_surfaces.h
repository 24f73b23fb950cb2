// Surfaces against guard pages for tests of the generated path, and the rule
// of which layout pairs the code generator serves, stated independently of
// the planner.
#pragma once

#include <cstdint>
#include <memory>

#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "hox.h"
#include "support/guarded_buffer.h"

namespace hoxtest {

// A surface whose memory is exactly pitch x height bytes, ending at a guard page.
struct TestSurface {
    std::unique_ptr<GuardedBuffer> memory;
    SurfaceDesc desc{};

    TestSurface(uint32_t format, uint32_t tiling, uint32_t pitch, uint32_t height)
        : memory(new GuardedBuffer(static_cast<size_t>(pitch) * height)) {
        desc.format = format;
        desc.tiling = tiling;
        desc.pitch = pitch;
        desc.height = height;
        desc.base = memory->data();
    }
    uint8_t *bytes() { return memory->data(); }
    size_t size() const { return memory->size(); }
};

inline uint32_t bytesPerUnit(uint32_t format) {
    if (format & 0x10000) return 8;   // 8-byte block
    if (format & 0x20000) return 16;  // 16-byte block
    return hox::bitsPerPixel(format) / 8;
}
inline uint32_t pixelsPerUnitSide(uint32_t format) { return (format & 0x30000) ? 4 : 1; }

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
        return source == target && (bits == 16 || bits == 32 || (target & 0x30000) != 0);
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
