// The scale arithmetic of scaled targets in integers: the repeat counts of the
// routine key, and the steps and target coordinates of the portable walk.
//
// Each value is the one IEEE arithmetic gives (a single-precision reciprocal
// rounded to nearest, a double-precision quotient rounded to nearest, the
// exact product of two singles), computed on the factors' bits. No
// floating-point instruction runs, so the host's x87 precision and rounding
// control cannot move a result, and no exception mask of the host can turn a
// denormal, an overflow or an inexact result into a trap inside the library.
#pragma once

#include <cstdint>
#include <cstring>

namespace hox {

// A single-precision scale factor, held as its bits. Read it from the
// request's arrays with scaleFactorAt: loading it as a float could already
// trap (a denormal or a signalling NaN under unmasked exceptions).
struct ScaleFactor {
    uint32_t bits;
};

inline ScaleFactor scaleFactorAt(const float *factors, uint32_t index) {
    ScaleFactor f;
    std::memcpy(&f.bits, reinterpret_cast<const unsigned char *>(factors) + sizeof(float) * index, 4);
    return f;
}

// For tests and constants: the bits of a float value.
inline ScaleFactor scaleFactorOf(float value) {
    ScaleFactor f;
    std::memcpy(&f.bits, &value, 4);
    return f;
}

// Finite and above zero (denormals included).
constexpr bool scaleFactorUsable(ScaleFactor f) {
    return (f.bits >> 31) == 0 && (f.bits >> 23) != 0xFF && f.bits != 0;
}

// trunc(side x r), where side is rounded to single precision and r is
// 1 / factor rounded to single precision; the product is exact. Returns
// UINT64_MAX when the result is 2^32 or more or r is infinite. The factor
// must be usable.
uint64_t scaledExtent(uint32_t side, ScaleFactor factor);

// trunc(unit / factor), the quotient rounded to double precision first;
// UINT32_MAX when it is 2^32 or more. The factor must be usable.
uint32_t scaledStep(uint32_t unit, ScaleFactor factor);

// trunc(c x factor), c rounded to single precision first; the product is
// exact. Saturates at INT64_MAX. The factor must be usable.
int64_t scaledCoordinate(uint64_t c, ScaleFactor factor);

}  // namespace hox
