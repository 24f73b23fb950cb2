// Which code tier generated routines use: chosen once per process from what
// the processor and the system support, narrowed by HOX_DISABLE.
#pragma once

#include <cstdint>

#include "hox.h"
#include "platform/local_symbol.h"

namespace hox {

// The MMX tier is 32-bit code only: on x86-64 the chain is AVX2, SSE4.1, SSE2,
// portable.
#if defined(__x86_64__)
constexpr bool kHasMmxTier = false;
#else
constexpr bool kHasMmxTier = true;
#endif

// The highest tier whose generated routines this build can encode and call.
// x86-64 builds encode the SSE2 and AVX2 tiers for 64-bit mode; the MMX tier
// is 32-bit code only (kHasMmxTier).
#if defined(__x86_64__)
constexpr hoxCodeTier kHighestRoutineTier = hoxTier_AVX2;
#else
constexpr hoxCodeTier kHighestRoutineTier = hoxTier_AVX2;
#endif

// The tier generated routines use. The first call detects the processor's
// features and reads HOX_DISABLE; later calls return the same answer (until a
// test overrides it). Never above kHighestRoutineTier.
hoxCodeTier activeCodeTier();

// The tier the portable path's row functions follow: the processor's tier
// narrowed by HOX_DISABLE (or a test's override), without the routine ceiling.
// Read by every transfer: once chosen, a load.
namespace tier_detail {
constexpr uint32_t kNotChosen = 0xFFFFFFFFu;
extern uint32_t activeRowTier HOX_LOCAL_DATA;  // atomic accesses only; kNotChosen until chosen
hoxCodeTier chooseActiveRowCodeTier();
}  // namespace tier_detail
// The same once chosen, else kNotChosen (chooses nothing).
__attribute__((always_inline)) inline uint32_t rowCodeTierIfChosen() {
    return __atomic_load_n(&tier_detail::activeRowTier, __ATOMIC_RELAXED);
}
__attribute__((always_inline)) inline hoxCodeTier activeRowCodeTier() {
    const uint32_t tier = __atomic_load_n(&tier_detail::activeRowTier, __ATOMIC_RELAXED);
    return __builtin_expect(tier != tier_detail::kNotChosen, 1) ? static_cast<hoxCodeTier>(tier)
                                                               : tier_detail::chooseActiveRowCodeTier();
}

// The highest tier of generated routines this processor, system and build
// can run, whatever HOX_DISABLE says.
hoxCodeTier supportedCodeTier();

// The highest tier of the row functions this processor and system can run
// (no routine ceiling).
hoxCodeTier supportedRowCodeTier();

// What a HOX_DISABLE list says: a comma-separated list of the tier words of
// kCodeTierNames ("mmx", "sse2", "sse41", "avx2"), case and blanks around each word
// ignored. Switching a tier off switches every tier after it in that list off
// too; "mmx" leaves only the portable path, and so does "sse2" where there is
// no MMX tier (x86-64). Empty items are skipped; other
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

// Makes `tier` the active tier (capped at supportedCodeTier(); MMX means the
// portable path where there is no MMX tier) and returns the tier now active
// for routines (activeCodeTier()). Tests only; callers also empty the routine cache,
// whose routines belong to the tier that made them.
hoxCodeTier overrideActiveCodeTier(hoxCodeTier tier);

}  // namespace hox
