// Puts the whole suite on its default tier before the first test (see
// code_tier.h): MMX, or SSE2 where the build has no MMX tier; and leaves the
// measured row costs out, so that the routines they turn away are still
// tested against the portable path (tests of the costs put them back).
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/code_tier.h"

namespace {

class SuiteTierByDefault : public ::testing::Environment {
public:
    // A child run that reports the tier the library chose keeps that choice.
    void SetUp() override {
        if (std::getenv(hoxtest::kTierProbeVariable) == nullptr) hox::switchCodeTier(hoxtest::kSuiteTier);
        hox::applyMeasuredRowCosts(false);
    }
};

::testing::Environment *const kSuiteTierByDefault =
    ::testing::AddGlobalTestEnvironment(new SuiteTierByDefault);

}  // namespace
