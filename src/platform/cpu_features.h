// Which code tier generated routines use: chosen once per process from what
// the processor and the system support, narrowed by HOX_DISABLE.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

// The tier in use. The first call detects the processor's features and reads
// HOX_DISABLE; later calls return the same answer (until a test overrides it).
hoxCodeTier activeCodeTier();

// The highest tier this processor and system can run, whatever HOX_DISABLE says.
hoxCodeTier supportedCodeTier();

// What a HOX_DISABLE list says: a comma-separated list of the tier words of
// kCodeTierNames ("mmx", "sse2", "sse41", "avx2"), case and blanks around each word
// ignored. Switching a tier off switches every tier after it in that list off
// too; "mmx" leaves only the portable path. Empty items are skipped; other
// words name no tier, are ignored and counted. Null means an empty list.
struct DisableSetting {
    uint32_t tiersOff;      // bit (1 << tier) for every tier switched off
    uint32_t unknownWords;  // items that are neither empty nor a tier word
};
DisableSetting readDisableList(const char *disableList);

// The tier left of `supported` once the tiers `disableList` names are off.
hoxCodeTier tierAllowedBy(const char *disableList, hoxCodeTier supported);

// What the process's HOX_DISABLE said (read with the tier, at first use).
DisableSetting activeDisableSetting();

// The size in bytes of the processor's last-level cache (the one of the
// highest level CPUID describes), read once: from the deterministic cache
// leaves (4, or 0x8000001D on processors that number them there), else from
// the L3 and L2 sizes of leaf 0x80000006, else kFallbackCacheBytes.
uint32_t lastLevelCacheBytes();
constexpr uint32_t kFallbackCacheBytes = 2u << 20;

// Makes `tier` the active tier (capped at supportedCodeTier()) and returns
// the tier now active. Tests only; callers also empty the routine cache,
// whose routines belong to the tier that made them.
hoxCodeTier overrideActiveCodeTier(hoxCodeTier tier);

}  // namespace hox
