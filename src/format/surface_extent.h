// The bytes a surface occupies, relative to its base, and the one test of an
// access against them.
//
// Pitches wrap modulo 2^32, so a LINEAR pitch of 2^31 or more is a negative
// stride: row r lies r x (2^32 - pitch) bytes before the base (a bottom-up
// image), and the surface reaches from its last row up to the end of its
// first. Every other surface reaches pitch x height bytes from its base on.
#pragma once

#include <cstdint>

#include "format/tiling_mode.h"
#include "hox.h"

namespace hox {

constexpr bool isNegativeStride(uint32_t pitch) { return pitch >= 0x80000000u; }

// The byte length of one row: the pitch, or the magnitude of a negative stride.
constexpr uint32_t rowLength(uint32_t pitch) { return isNegativeStride(pitch) ? 0u - pitch : pitch; }

struct ByteExtent {
    int64_t first;  // offset of the lowest byte from the base: 0, or negative for a negative stride
    uint64_t size;  // bytes
};

// The extent of `height` rows; only a LINEAR surface has a negative stride.
constexpr ByteExtent surfaceExtent(uint32_t tiling, uint32_t pitch, uint32_t height) {
    if (tiling != LINEAR || !isNegativeStride(pitch) || height == 0)
        return ByteExtent{0, uint64_t{pitch} * height};
    const uint64_t row = rowLength(pitch);
    return ByteExtent{-static_cast<int64_t>(row * (height - 1)), row * height};
}

// An offset as the addressing functions give it (modulo 2^32), as a signed
// distance from the base: offsets of a backward surface lie below it.
constexpr int64_t offsetFromBase(const ByteExtent &extent, uint32_t offset) {
    return extent.first < 0 ? int64_t{static_cast<int32_t>(offset)} : int64_t{offset};
}

// `bytes` bytes at `offset` lie inside the extent.
constexpr bool bytesInsideExtent(const ByteExtent &extent, uint32_t offset, uint32_t bytes) {
    const int64_t start = offsetFromBase(extent, offset);
    return start >= extent.first && start + bytes <= extent.first + static_cast<int64_t>(extent.size);
}

// The address of the byte at `offset` from the base.
template <typename Byte>
Byte *byteAt(Byte *base, const ByteExtent &extent, uint32_t offset) {
    return extent.first < 0 ? base + static_cast<int32_t>(offset) : base + offset;
}

// The two surfaces' extents share at least one byte.
inline bool surfacesShareBytes(const SurfaceDesc &a, const SurfaceDesc &b) {
    const ByteExtent ea = surfaceExtent(a.tiling, a.pitch, a.height);
    const ByteExtent eb = surfaceExtent(b.tiling, b.pitch, b.height);
    const int64_t aStart = static_cast<int64_t>(reinterpret_cast<uintptr_t>(a.base)) + ea.first;
    const int64_t bStart = static_cast<int64_t>(reinterpret_cast<uintptr_t>(b.base)) + eb.first;
    return aStart < bStart + static_cast<int64_t>(eb.size) && bStart < aStart + static_cast<int64_t>(ea.size);
}

static_assert(surfaceExtent(LINEAR, 0xFFFFFF00u, 4).first == -768 &&
                  surfaceExtent(LINEAR, 0xFFFFFF00u, 4).size == 1024,
              "a bottom-up surface reaches from its last row up to the end of its first");
static_assert(bytesInsideExtent(surfaceExtent(LINEAR, 0xFFFFFF00u, 4), 0xFFFFFD00u, 4) &&
                  !bytesInsideExtent(surfaceExtent(LINEAR, 0xFFFFFF00u, 4), 0xFFFFFCFFu, 1) &&
                  !bytesInsideExtent(surfaceExtent(LINEAR, 0xFFFFFF00u, 4), 0xFEu, 4),
              "backward offsets");

}  // namespace hox
