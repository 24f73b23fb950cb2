// Scale factors and the rounding the scale arithmetic relies on, shared by
// the routine key and the portable path so that both compute alike.
#pragma once

#include <cmath>

namespace hox {

// A scale factor the library can compute with: finite and above zero.
inline bool scaleFactorUsable(float factor) { return std::isfinite(factor) && factor > 0.0f; }

// `v` rounded to single (double) precision. The value is stored to and read
// back from memory, so that the extra precision of an x87 register cannot
// survive the rounding; the scale arithmetic of the key and of the portable
// path depends on it.
inline float roundedToSingle(float v) {
    volatile float stored = v;
    return stored;
}
inline double roundedToDouble(double v) {
    volatile double stored = v;
    return stored;
}

}  // namespace hox
