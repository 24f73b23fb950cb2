// The code tiers in the order HOX_DISABLE switches them off (lowest first),
// with the name hosts are shown and the word that switches each off. The one
// list of tier words: the setting's parser and hoxLibrary_ValueName read it.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

struct CodeTierName {
    hoxCodeTier tier;
    const char *name;         // as hoxLibrary_ValueName gives it
    const char *disableWord;  // in HOX_DISABLE (any case); null: cannot be switched off
};

inline constexpr CodeTierName kCodeTierNames[] = {
    {hoxTier_Portable, "Portable", nullptr},
    {hoxTier_MMX, "MMX", "mmx"},
    {hoxTier_SSE2, "SSE2", "sse2"},
    {hoxTier_SSE41, "SSE41", "sse41"},
    {hoxTier_AVX2, "AVX2", "avx2"},
};
constexpr uint32_t kCodeTierNameCount = sizeof(kCodeTierNames) / sizeof(kCodeTierNames[0]);

// The tier's row of kCodeTierNames, or null for a value that is no tier.
constexpr const CodeTierName *findCodeTierName(uint32_t tier) {
    for (const CodeTierName &n : kCodeTierNames)
        if (uint32_t(n.tier) == tier) return &n;
    return nullptr;
}

}  // namespace hox
