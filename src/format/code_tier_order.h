// The code tiers by what they run, narrowest first. hoxCodeTier keeps its
// published numbers, so SSE4.1 (4) lies between SSE2 (2) and AVX2 (3) only
// here: every comparison of tiers goes through codeTierRank, never through
// the numbers, and what a tier's routines may use is asked of it here.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

// Tier values run from 0 to kCodeTierValueCount - 1 (arrays by tier).
constexpr uint32_t kCodeTierValueCount = 5;

constexpr uint32_t codeTierRank(hoxCodeTier tier) {
    switch (tier) {
        case hoxTier_Portable: return 0;
        case hoxTier_MMX: return 1;
        case hoxTier_SSE2: return 2;
        case hoxTier_SSE41: return 3;
        case hoxTier_AVX2: return 4;
    }
    return 0;
}

constexpr bool tierAtLeast(hoxCodeTier tier, hoxCodeTier floor) { return codeTierRank(tier) >= codeTierRank(floor); }

// The narrower of two tiers.
constexpr hoxCodeTier narrowerTier(hoxCodeTier a, hoxCodeTier b) { return tierAtLeast(a, b) ? b : a; }

// SSE2 and above: wide routines of vector registers.
constexpr bool isWideTier(hoxCodeTier tier) { return tierAtLeast(tier, hoxTier_SSE2); }

// The wide stages' SSSE3 and SSE4.1 forms (pshufb, packusdw).
constexpr bool tierHasSse41Stages(hoxCodeTier tier) { return tierAtLeast(tier, hoxTier_SSE41); }

// The tier whose routine shapes (vector width, steps, what it serves) a
// tier's routines have: the SSE4.1 tier's are the SSE2 tier's, with other
// instructions in their stages.
constexpr hoxCodeTier shapeTier(hoxCodeTier tier) { return tier == hoxTier_SSE41 ? hoxTier_SSE2 : tier; }

// 128-bit vectors in the legacy encoding: SSE2 and SSE4.1.
constexpr bool isLegacyVectorTier(hoxCodeTier tier) { return tier == hoxTier_SSE2 || tier == hoxTier_SSE41; }

}  // namespace hox
