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

// The tier left of `supported` once the tiers named in `disableList` are off:
// a comma-separated list of "avx2", "sse2" and "mmx" (case and surrounding
// blanks ignored, unknown names ignored). Switching a tier off switches every
// tier above it off too; "mmx" leaves only the portable path. Null means an
// empty list.
hoxCodeTier tierAllowedBy(const char *disableList, hoxCodeTier supported);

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
