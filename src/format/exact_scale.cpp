#include "format/exact_scale.h"

namespace hox {

namespace {

// A non-negative value mantissa x 2^exponent.
struct Scaled {
    uint64_t mantissa;
    int32_t exponent;
};

// A usable factor's value: 24-bit mantissa (fewer bits for a denormal).
Scaled factorValue(ScaleFactor f) {
    const uint32_t biased = (f.bits >> 23) & 0xFF;
    const uint32_t fraction = f.bits & 0x7FFFFF;
    if (biased == 0) return {fraction, -149};
    return {fraction | 0x800000u, static_cast<int32_t>(biased) - 150};
}

uint32_t bitLength(uint64_t v) { return v == 0 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(v)); }

// `v` rounded to nearest (ties to even) with at most `bits` significant bits.
Scaled roundedTo(uint64_t v, uint32_t bits) {
    const uint32_t length = bitLength(v);
    if (length <= bits) return {v, 0};
    const uint32_t drop = length - bits;
    uint64_t kept = v >> drop;
    const uint64_t rest = v & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    int32_t exponent = static_cast<int32_t>(drop);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    if (kept == uint64_t{1} << bits) kept >>= 1, ++exponent;
    return {kept, exponent};
}

// numerator / divisor rounded to nearest (ties to even) with `bits`
// significant bits (at most 60). The long division produces two bits beyond
// them and keeps whether anything is left over.
Scaled roundedQuotient(uint32_t numerator, uint32_t divisor, uint32_t bits) {
    if (numerator == 0) return {0, 0};
    uint64_t q = numerator / divisor;
    uint64_t rest = numerator % divisor;
    int32_t exponent = 0;
    const uint64_t wanted = uint64_t{1} << (bits + 1);
    while (q < wanted) {
        rest <<= 1;
        q <<= 1;
        if (rest >= divisor) q |= 1, rest -= divisor;
        --exponent;
    }
    // q has bits + 2 significant bits (the quotient starts at most 4 and
    // doubles per step); two of them go.
    const uint64_t dropped = q & 3;
    q >>= 2;
    exponent += 2;
    if (dropped > 2 || (dropped == 2 && (rest != 0 || (q & 1) != 0))) ++q;
    if (q == uint64_t{1} << bits) q >>= 1, ++exponent;
    return {q, exponent};
}

// trunc(mantissa x 2^exponent), or UINT64_MAX when it is 2^limitBits or more.
uint64_t truncated(uint64_t mantissa, int32_t exponent, uint32_t limitBits) {
    if (exponent < 0) {
        const uint64_t v = exponent <= -64 ? 0 : mantissa >> -exponent;
        return bitLength(v) > limitBits ? UINT64_MAX : v;
    }
    if (mantissa == 0) return 0;
    if (bitLength(mantissa) + static_cast<uint32_t>(exponent) > limitBits) return UINT64_MAX;
    return mantissa << exponent;
}

}  // namespace

uint64_t scaledExtent(uint32_t side, ScaleFactor factor) {
    const Scaled f = factorValue(factor);
    // 1 / f = (1 / mantissa) x 2^-exponent, rounded to a single.
    const Scaled q = roundedQuotient(1, static_cast<uint32_t>(f.mantissa), 24);
    const int32_t reciprocalExponent = q.exponent - f.exponent;
    // The single's range: 2^128 and above is infinite. Below 2^-126 the
    // reciprocal is a denormal, but any side below 2^32 then spans 0.
    if (reciprocalExponent + 23 >= 128) return UINT64_MAX;
    if (reciprocalExponent + 23 < -126) return 0;
    const Scaled w = roundedTo(side, 24);
    const uint64_t extent = truncated(w.mantissa * q.mantissa, w.exponent + reciprocalExponent, 32);
    return extent;
}

uint32_t scaledStep(uint32_t unit, ScaleFactor factor) {
    const Scaled f = factorValue(factor);
    const Scaled q = roundedQuotient(unit, static_cast<uint32_t>(f.mantissa), 53);
    const uint64_t step = truncated(q.mantissa, q.exponent - f.exponent, 32);
    return step == UINT64_MAX ? UINT32_MAX : static_cast<uint32_t>(step);
}

int64_t scaledCoordinate(uint64_t c, ScaleFactor factor) {
    const Scaled f = factorValue(factor);
    const Scaled single = roundedTo(c, 24);
    const uint64_t v = truncated(single.mantissa * f.mantissa, single.exponent + f.exponent, 63);
    return v == UINT64_MAX ? INT64_MAX : static_cast<int64_t>(v);
}

}  // namespace hox
