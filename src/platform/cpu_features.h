// Which code tier generated routines use: chosen once per process from what
// the processor and the system support, narrowed by HOX_DISABLE.
#pragma once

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

// Makes `tier` the active tier (capped at supportedCodeTier()) and returns
// the tier now active. Tests only; callers also empty the routine cache,
// whose routines belong to the tier that made them.
hoxCodeTier overrideActiveCodeTier(hoxCodeTier tier);

}  // namespace hox
