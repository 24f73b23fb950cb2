// Pixel values as the portable paths read and write them: little-endian
// integers of 1 to 4 bytes.
#pragma once

#include <cstdint>

namespace hox {

// 1 to 4 bytes as a zero-extended little-endian value; 0 bytes read as 0.
inline uint32_t readLittleEndian(const uint8_t *p, uint32_t bytes) {
    switch (bytes) {
        case 0: return 0;
        case 1: return p[0];
        case 2: return uint32_t{p[0]} | uint32_t{p[1]} << 8;
        case 3: return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        default:
            return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
}

// The low 1 to 4 bytes of the value, little-endian; 0 bytes write nothing.
inline void writeLittleEndian(uint8_t *p, uint32_t bytes, uint32_t value) {
    if (bytes == 0) return;
    p[0] = static_cast<uint8_t>(value);
    if (bytes > 1) p[1] = static_cast<uint8_t>(value >> 8);
    if (bytes > 2) p[2] = static_cast<uint8_t>(value >> 16);
    if (bytes > 3) p[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace hox
