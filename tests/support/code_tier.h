// Code tiers in tests. The suite runs on the lowest tier of routines the build
// has unless a test asks for another one: MMX in 32-bit builds, whose tests of
// routines (tile counts, routine bytes) describe that tier, SSE2 on x86-64,
// which has no MMX tier.
#pragma once

#include "hox.h"
#include "platform/cpu_features.h"
#include "portable/row_functions.h"
#include "transfer/capability_table.h"
#include "transfer/code_tier_switch.h"
#include "transfer/streaming_stores.h"

namespace hoxtest {

// Switches to `tier` for the life of the object and back to the tier active
// before; `active` is the tier of routines the processor and build let it
// have (the row functions may take a higher one: activeRowCodeTier()).
struct ScopedCodeTier {
    explicit ScopedCodeTier(hoxCodeTier tier)
        : previous(hox::activeRowCodeTier()), active(hox::switchCodeTier(tier)) {}
    ~ScopedCodeTier() { hox::switchCodeTier(previous); }
    ScopedCodeTier(const ScopedCodeTier &) = delete;
    ScopedCodeTier &operator=(const ScopedCodeTier &) = delete;
    hoxCodeTier previous;
    hoxCodeTier active;
};

// The measured row costs applied for the life of the object (the suite runs
// without them, see mmx_tier_environment.cpp), then left out again.
struct ScopedMeasuredRowCosts {
    ScopedMeasuredRowCosts() { hox::applyMeasuredRowCosts(true); }
    ~ScopedMeasuredRowCosts() { hox::applyMeasuredRowCosts(false); }
    ScopedMeasuredRowCosts(const ScopedMeasuredRowCosts &) = delete;
    ScopedMeasuredRowCosts &operator=(const ScopedMeasuredRowCosts &) = delete;
};

// Sets the target bytes from which wide routines stream their stores for
// the life of the object (0: every target that can), then drops the override.
struct ScopedStreamingThreshold {
    explicit ScopedStreamingThreshold(uint32_t bytes) { hox::overrideStreamingThreshold(bytes); }
    ~ScopedStreamingThreshold() { hox::restoreStreamingThreshold(); }
    ScopedStreamingThreshold(const ScopedStreamingThreshold &) = delete;
    ScopedStreamingThreshold &operator=(const ScopedStreamingThreshold &) = delete;
};

// The same for tiled targets, whose threshold is apart from the LINEAR one.
struct ScopedTiledStreamingThreshold {
    explicit ScopedTiledStreamingThreshold(uint32_t bytes) {
        hox::overrideTiledStreamingThreshold(bytes);
    }
    ~ScopedTiledStreamingThreshold() { hox::restoreStreamingThreshold(); }
    ScopedTiledStreamingThreshold(const ScopedTiledStreamingThreshold &) = delete;
    ScopedTiledStreamingThreshold &operator=(const ScopedTiledStreamingThreshold &) = delete;
};

// Whether this build generates routines at all; where it does not, every
// target takes the portable path, and tests of routines skip.
constexpr bool kBuildMakesRoutines = hox::kHighestRoutineTier != hoxTier_Portable;

// The tier the suite runs on by default: the lowest one that makes routines.
constexpr hoxCodeTier kSuiteTier = hox::kHasMmxTier ? hoxTier_MMX : hoxTier_SSE2;

#define HOXTEST_SKIP_WITHOUT_ROUTINES() \
    do { \
        if (!hoxtest::kBuildMakesRoutines) GTEST_SKIP() << "this build generates no routines"; \
    } while (0)

// For tests of what only the MMX tier does (its tile-walk routines, its
// fallbacks): x86-64 builds have no such tier.
#define HOXTEST_SKIP_WITHOUT_MMX_TIER() \
    do { \
        if (!hox::kHasMmxTier) GTEST_SKIP() << "this build has no MMX tier"; \
    } while (0)

// Pairs whose routines only the MMX tier makes: L4A4 converted from or into
// another format, which the wide tiers' stages leave to the MMX fragments (or,
// without that tier, to the portable path).
inline bool onlyMmxRoutinesConvert(uint32_t source, uint32_t target) {
    return source != target && (source == hoxFormat_L4A4 || target == hoxFormat_L4A4);
}

// The row functions of the active code tier, which the library's portable
// paths use: tests that call those paths directly hand them down too.
inline hox::RowTier activeRowTier() { return hox::rowTierForCodeTier(hox::activeRowCodeTier()); }

// Whether this processor (and its system) runs a tier of row functions.
inline bool rowTierSupported(hox::RowTier tier) {
    return tier <= hox::rowTierForCodeTier(hox::supportedRowCodeTier());
}

// Set in the environment of a child run of the suite that reports the code
// tier the library chose (see cpu_features_test.cpp).
constexpr const char *kTierProbeVariable = "HOX_TEST_TIER_PROBE";

inline const char *tierName(hoxCodeTier tier) {
    switch (tier) {
    case hoxTier_Portable: return "portable";
    case hoxTier_MMX: return "MMX";
    case hoxTier_SSE2: return "SSE2";
    case hoxTier_SSE41: return "SSE41";
    case hoxTier_AVX2: return "AVX2";
    }
    return "?";
}

}  // namespace hoxtest
