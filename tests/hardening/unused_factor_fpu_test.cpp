// A host that unmasks every x87 and SSE exception and leaves a denormal or
// a signalling NaN in the scale-factor arrays of targets that are not
// flagged scaled: no transfer may trap, leave an exception flag behind, or
// write other bytes than under the default masks (nor, where the factors do
// not apply, than with factors of 1). Loading such a factor as a float is
// enough to trap: the library must only ever read factors as bits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hox.h"
#include "support/code_tier.h"
#include "support/fpu_control.h"
#include "support/guarded_surface.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::FpuSettings;
using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

float floatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

struct TargetCase {
    const char *what;
    bool factorsApply;  // block targets take their factors even when not flagged scaled
    uint32_t sourceFormat, targetFormat, targetTiling;
    uint32_t width, height;
    uint32_t sourcePitch, targetPitch;
};

// A block-format target (the portable path's placement test reads its
// factors), and an R5G6B5 target 72 pixels wide: on the wide tiers one whole
// 64-pixel tile by routine and the 8 columns past it portably.
constexpr TargetCase kCases[] = {
    {"block target", true, hoxFormat_BLOCK64_A, hoxFormat_BLOCK64_A, hoxTiling_Linear, 16, 16, 8, 8},
    {"split target", false, hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hoxTiling_Linear, 72, 4, 288, 144},
};

constexpr uint32_t kFactorBits[] = {
    0x00000001u, /* the smallest denormal */
    0x007FFFFFu, /* the largest denormal */
    0x7FA00000u, /* a signalling NaN */
    0xFF800001u, /* a negative signalling NaN */
};

struct Result {
    std::vector<uint8_t> bytes;
    uint16_t raisedX87 = 0;
    uint32_t raisedSse = 0;
    hoxTargetReport report{};
};

Result transferWithFactors(const TargetCase &c, uint32_t factorBits, bool unmaskAll) {
    GuardedSurface source(c.sourceFormat, hoxTiling_Linear, c.sourcePitch, c.height);
    GuardedSurface target(c.targetFormat, c.targetTiling, c.targetPitch, c.height);
    source.fillRandom(4242);
    target.fill(0xC3);
    TransferRequest request(source.desc(), 0, 0, c.width, c.height);
    const float factor = floatOfBits(factorBits);  // stored, never computed with
    request.addTarget(target.desc(), targetRect(0, 0, int32_t(c.width), int32_t(c.height)), factor, factor, 0);
    const RawTransferRequest *r = request.get();
    Result result;
    result.report.size = sizeof result.report;
    {
        FpuSettings fpu(hoxtest::kX87Precision64, unmaskAll);
        EXPECT_EQ(hoxSurface_ExplainTarget(nullptr, r, 0, &result.report), hoxStatus_Ok);
        EXPECT_EQ(hoxSurface_RawTransfer(nullptr, r), hoxStatus_Ok);
        result.raisedX87 = fpu.raisedX87();
        result.raisedSse = fpu.raisedSse();
    }
    result.bytes.assign(target.bytes(), target.bytes() + target.size());
    return result;
}

class UnusedFactors : public testing::TestWithParam<hoxCodeTier> {};

TEST_P(UnusedFactors, NeitherTrapNorFlagNorChangeABytes) {
    hoxtest::ScopedCodeTier tier(GetParam());
    if (tier.active != GetParam()) GTEST_SKIP() << "this processor has no such tier";
    for (const TargetCase &c : kCases) {
        const Result plain = transferWithFactors(c, 0x3F800000u, false);
        if (!c.factorsApply && GetParam() >= hoxTier_SSE2) {
            EXPECT_EQ(plain.report.path, uint32_t(hoxPath_RoutineAndPortable)) << c.what;
        }
        for (uint32_t bits : kFactorBits) {
            SCOPED_TRACE(testing::Message() << c.what << ", factor bits 0x" << std::hex << bits);
            const Result masked = transferWithFactors(c, bits, false);
            const Result unmasked = transferWithFactors(c, bits, true);
            for (const Result *r : {&masked, &unmasked}) {
                EXPECT_EQ(r->raisedX87, 0u);
                EXPECT_EQ(r->raisedSse, 0u);
            }
            EXPECT_EQ(unmasked.bytes, masked.bytes);
            EXPECT_EQ(unmasked.report.path, masked.report.path);
            EXPECT_EQ(unmasked.report.tier, masked.report.tier);
            if (!c.factorsApply) {
                EXPECT_EQ(masked.bytes, plain.bytes);
                EXPECT_EQ(masked.report.path, plain.report.path);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, UnusedFactors,
                         testing::Values(hoxTier_Portable, hoxTier_MMX, hoxTier_SSE2, hoxTier_AVX2),
                         [](const testing::TestParamInfo<hoxCodeTier> &info) {
                             return std::string(hoxtest::tierName(info.param));
                         });

}  // namespace
