// The extent of a rectangle side as the transfer paths walk it: a target
// rectangle's signed width or height, taken by magnitude.
#pragma once

#include <cstdint>

namespace hox {

// |value| as unsigned 32 bits; INT32_MIN gives 2^31 rather than overflowing.
inline uint32_t magnitude(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    return value < 0 ? 0u - bits : bits;
}

}  // namespace hox
