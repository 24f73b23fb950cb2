// The tests' one pixel reader and writer: a pixel of `count` bytes (1 to 4),
// least significant byte first, as every HOX format stores its pixels.
#pragma once

#include <cstdint>

namespace hoxtest {

inline uint32_t readPixel(const uint8_t *p, uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

inline void writePixel(uint8_t *p, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace hoxtest
