// The wide planner: it plans from what the MMX planner tests before its
// walk, and never runs that walk itself (the walk belongs to MMX routines).
#include "codegen/wide_planner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codegen/routine_planner.h"
#include "codegen/wide_emitter.h"
#include "codegen/wide_writer.h"
#include "format/tiling_mode.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::surfaceDesc;
using hoxtest::targetRect;

struct Case {
    uint32_t source, target, targetTiling;
};

// LINEAR copies and conversions and tiled ones, on both tiers.
const Case kServed[] = {
    {hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hox::LINEAR},
    {hoxFormat_R5G6B5, hoxFormat_A8R8G8B8, hox::LINEAR},
    {hoxFormat_B8G8R8, hoxFormat_L8, hox::LINEAR},
    {hoxFormat_L8, hoxFormat_L8, hox::TILED_4K},
    {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hox::TILED_2K},
};

// (The walk of a target tile belongs to the MMX planner's call alone, so the
// wide planner cannot touch it.)
TEST(WidePlanner, PlansAndWritesTheServedCases) {
    for (const Case &c : kServed) {
        for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.source << " -> " << c.target
                                            << " layout " << c.targetTiling << " tier " << tier);
            const uint32_t w = 256, h = 64;
            hoxtest::TransferRequest r(
                surfaceDesc(c.source, hox::LINEAR, nullptr, w * 4, h), 0, 0, w, h);
            r.addTarget(surfaceDesc(c.target, c.targetTiling, nullptr, w * 4, h),
                        targetRect(0, 0, w, h));
            hox::WidePlan plan;
            ASSERT_TRUE(hox::planWideRoutine(r.key(), r.get(), 0, tier, &plan));
            static uint8_t code[hox::kWideRoutineBufferSize];
            EXPECT_GT(hox::writeWideRoutineCode(plan, code, sizeof code), 0u);
        }
    }
}

// What the MMX planner refuses before its walk the wide planner refuses too:
// a rectangle narrower than the surface holds, a scaled key, a key for
// other formats than the surfaces'.
TEST(WidePlanner, RefusesWhatTheMmxPlannerRefusesBeforeItsWalk) {
    const uint32_t w = 256, h = 64;
    for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
        SCOPED_TRACE(tier);
        hox::WidePlan plan;
        {
            hoxtest::TransferRequest r(
                surfaceDesc(hoxFormat_A8R8G8B8, hox::LINEAR, nullptr, w * 4, h), 0, 0, w, h);
            r.addTarget(surfaceDesc(hoxFormat_A8R8G8B8, hox::LINEAR, nullptr, w * 4, h / 2),
                        targetRect(0, 0, w, h));
            EXPECT_FALSE(hox::planWideRoutine(r.key(), r.get(), 0, tier, &plan))
                << "target surface shorter than the rectangle";
        }
        {
            hoxtest::TransferRequest r(
                surfaceDesc(hoxFormat_A8R8G8B8, hox::LINEAR, nullptr, w * 4, h), 0, 0, w, h);
            r.addTarget(surfaceDesc(hoxFormat_A8R8G8B8, hox::LINEAR, nullptr, w * 4, h),
                        targetRect(0, 0, w, h));
            const hox::RoutineKey key = r.key();
            r.target(0).format = hoxFormat_R5G6B5;
            EXPECT_FALSE(hox::planWideRoutine(key, r.get(), 0, tier, &plan))
                << "a key that does not describe the target";
        }
        {
            hoxtest::TransferRequest r(
                surfaceDesc(hoxFormat_A8R8G8B8, hox::LINEAR, nullptr, w * 4, h), 0, 0, w, h);
            r.addTarget(surfaceDesc(hoxFormat_A8R8G8B8, hox::LINEAR, nullptr, w * 8, 2 * h),
                        targetRect(0, 0, 2 * w, 2 * h), 2.0f, 2.0f, hoxTargetFlag_Scaled);
            EXPECT_FALSE(hox::planWideRoutine(r.key(), r.get(), 0, tier, &plan)) << "scaled";
        }
    }
}

// A list too long for its buffer has lost its tail; folding its copies
// must not make it look whole again (a routine written from it would be
// missing instructions), nor read past what it holds.
TEST(WideEmitter, FoldingCopiesKeepsAnOverflowedListOverflowed) {
    using namespace hox::vector;
    using hox::xmm0;
    using hox::xmm1;
    using hox::xmm2;
    hox::InstructionList pairs;
    for (uint32_t k = 0; k < hox::kMaxListInstructions; ++k) pairs << movdqa(xmm1, xmm0) << paddw(xmm1, xmm2);
    ASSERT_TRUE(pairs.overflowed());
    const hox::InstructionList folded = hox::fuseCopies(pairs);
    EXPECT_TRUE(folded.overflowed());
    EXPECT_EQ(folded.byteLength(hox::VectorEncoding::Avx2), 0u);
    // A list that fits folds each copy into the instruction after it.
    hox::InstructionList few;
    few << movdqa(xmm1, xmm0) << paddw(xmm1, xmm2);
    EXPECT_EQ(hox::fuseCopies(few).count, 1u);
}

}  // namespace
