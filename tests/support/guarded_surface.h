// The one surface wrapper of the tests: a SurfaceDesc over memory that lies
// against no-access guard pages (after its last byte, or before its first),
// so that any access past the surface faults at once.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "hox.h"
#include "support/guarded_buffer.h"
#include "support/pixel_bytes.h"

namespace hoxtest {

inline SurfaceDesc surfaceDesc(uint32_t format, uint32_t tiling, uint8_t *base, uint32_t pitch,
                               uint32_t height, uint32_t variant = 0) {
    SurfaceDesc desc{};
    desc.variant = variant;
    desc.format = format;
    desc.tiling = tiling;
    desc.base = base;
    desc.height = height;
    desc.pitch = pitch;
    return desc;
}

// A surface of `height` rows of `pitch` bytes. With endAligned its last byte
// is the last before a guard page, otherwise its first follows one. Movable:
// the memory stays where it is.
class GuardedSurface {
public:
    GuardedSurface(uint32_t format, uint32_t tiling, uint32_t pitch, uint32_t height, bool endAligned = true)
        : buffer_(std::make_unique<GuardedBuffer>(static_cast<size_t>(pitch) * height, endAligned)),
          desc_(surfaceDesc(format, tiling, buffer_->data(), pitch, height)) {}

    SurfaceDesc &desc() { return desc_; }
    const SurfaceDesc &desc() const { return desc_; }
    uint8_t *bytes() { return buffer_->data(); }
    const uint8_t *bytes() const { return buffer_->data(); }
    size_t size() const { return buffer_->size(); }
    void fill(uint8_t value) { buffer_->fill(value); }
    // Every byte from a generator seeded with `seed`.
    void fillRandom(uint32_t seed) {
        std::mt19937 random(seed);
        for (size_t i = 0; i < size(); ++i) bytes()[i] = static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(bytes(), bytes() + size()); }

    // A pixel of a LINEAR surface, 1 to 4 bytes little-endian.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        const uint32_t bytesPerPixel = ((desc_.format >> 8) & 0xFF) / 8;
        return readPixel(bytes() + static_cast<size_t>(y) * desc_.pitch + x * bytesPerPixel, bytesPerPixel);
    }
    void setPixel(uint32_t x, uint32_t y, uint32_t value) {
        const uint32_t bytesPerPixel = ((desc_.format >> 8) & 0xFF) / 8;
        writePixel(bytes() + static_cast<size_t>(y) * desc_.pitch + x * bytesPerPixel, bytesPerPixel, value);
    }

private:
    std::unique_ptr<GuardedBuffer> buffer_;
    SurfaceDesc desc_;
};

// A surface filled with bytes from `seed`.
inline GuardedSurface randomSurface(uint32_t format, uint32_t tiling, uint32_t pitch, uint32_t height,
                                    uint32_t seed, bool endAligned = true) {
    GuardedSurface surface(format, tiling, pitch, height, endAligned);
    surface.fillRandom(seed);
    return surface;
}

}  // namespace hoxtest
