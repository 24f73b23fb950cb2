// Puts the whole suite on the MMX tier before the first test (see code_tier.h).
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/code_tier.h"

namespace {

class MmxTierByDefault : public ::testing::Environment {
public:
    // A child run that reports the tier the library chose keeps that choice.
    void SetUp() override {
        if (std::getenv(hoxtest::kTierProbeVariable) == nullptr) hox::switchCodeTier(hoxTier_MMX);
    }
};

::testing::Environment *const kMmxTierByDefault =
    ::testing::AddGlobalTestEnvironment(new MmxTierByDefault);

}  // namespace
