/*
 * Checks how a transfer request and its key become a step-and-loop plan, and how that plan becomes
 * machine code. The tests build a one-target request, hand its key and raw record to planRoutine,
 * and compare the plan with figures worked out by hand. Tables of refused inputs then check that
 * planner and generator turn down the same keys. Separate tests cover the key's match with the
 * surfaces, the dependence on source pitch, and the bytes written for one plan.
 */
#include "codegen/routine_planner.h"

#include <gtest/gtest.h>

#include <vector>

#include "codegen/fragment_table.h"
#include "codegen/routine_emitter.h"
#include "codegen/routine_generator.h"
#include "support/transfer_request.h"

namespace {

using hox::RoutinePlan;
using hox::StepDelta;
using hoxtest::TransferRequest;
using hoxtest::oneTargetRequest;
using hoxtest::SurfaceShape;

constexpr uint32_t LIN = hoxTiling_Linear, T2K = hoxTiling_Tiled2K, T4K = hoxTiling_Tiled4K;

// Copying the used part of the array lets a whole sequence be compared and printed by one
// EXPECT_EQ; entries past patternCount stay out of it.
std::vector<StepDelta> patternsOf(const RoutinePlan &plan) {
    return std::vector<StepDelta>(plan.patterns, plan.patterns + plan.patternCount);
}
// Entry i of loopCount belongs to pattern i, and entry 0 is skipped because pattern 0 is the
// starting {0, 0}. A plan of four patterns therefore gives three counts. The early return matters
// for a count of 0, where the range would begin after its end.
std::vector<uint32_t> loopCountsOf(const RoutinePlan &plan) {
    if (plan.patternCount < 2) return {};
    return std::vector<uint32_t>(plan.loopCount + 1, plan.loopCount + plan.patternCount);
}

}  // namespace

namespace hox {
// This and PrintTo sit in the namespace of StepDelta so that argument-dependent lookup finds them
// from inside std::vector and GoogleTest; in the unnamed namespace above they would not be found.
bool operator==(const StepDelta &a, const StepDelta &b) { return a.dx == b.dx && a.dy == b.dy; }
void PrintTo(const StepDelta &d, std::ostream *os) { *os << "(" << d.dx << ", " << d.dy << ")"; }
}  // namespace hox

namespace {

// One row holds the two surfaces, the rectangle copied between them, and the expected plan. The
// fields are filled by position, so their order must match the rows of the table.
struct PlanCase {
    const char *name;
    SurfaceShape source;
    SurfaceShape target;
    uint32_t width, height;
    // A qword count times 8 gives the bytes moved by a step: 4 qwords are 32 bytes, or 8 pixels of
    // 32 bits. The last field is the number of steps in one walk, which has to equal the product
    // of loopCounts.
    uint32_t loadQwords, storeQwords, pixelsPerStep, steps;
    // Source movements between steps, dx in bytes and dy in pixel rows; block formats therefore
    // move by 4 rows. Within a tiled source the whole movement is in dx.
    std::vector<StepDelta> patterns;
    // Innermost loop first, one entry fewer than patterns.
    std::vector<uint32_t> loopCounts;
};

// Take LINEAR to TILED_4K with 32-bit pixels: eight steps go down a row each, {32, -7} returns to
// the top one 32-byte column further on, and after four columns {-96, 1} starts the next band.
// That makes 8 * 4 * 4 = 128 steps of 32 bytes, exactly 4096.
TEST(RoutinePlanner, HandCheckedPlansGiveTheirPatternsAndCounts) {
    // In the TILED_2K to L8 rows, 32 steps end at byte 992, and 1056 more reaches the next source
    // tile at 2048. From 3040, -2016 returns to 1024 in the first tile. The last move starts at
    // 4064 and must reach the next row of tiles, 16 pixel rows down: 4096 * 16 - 4064 = 61472, or
    // 2048 * 16 - 4064 = 28704 with the smaller pitch.
    const PlanCase cases[] = {
        {"LINEAR A8R8G8B8 to LINEAR A8R8G8B8",
         {hoxFormat_A8R8G8B8, LIN, 1024, 256}, {hoxFormat_A8R8G8B8, LIN, 1024, 256}, 256, 256,
         4, 4, 8, 4, {{0, 0}, {32, 0}}, {4}},
        {"LINEAR A8R8G8B8 to TILED_4K A8R8G8B8",
         {hoxFormat_A8R8G8B8, LIN, 1024, 256}, {hoxFormat_A8R8G8B8, T4K, 1024, 256}, 256, 256,
         4, 4, 8, 128, {{0, 0}, {0, 1}, {32, -7}, {-96, 1}}, {8, 4, 4}},
        {"LINEAR L8 to TILED_4K L8, halved once",
         {hoxFormat_L8, LIN, 1024, 256}, {hoxFormat_L8, T4K, 1024, 256}, 256, 256,
         2, 2, 16, 256, {{0, 0}, {0, 1}, {16, -7}, {-48, 1}}, {8, 4, 8}},
        {"TILED_2K A8R8G8B8 to TILED_2K L8",
         {hoxFormat_A8R8G8B8, T2K, 4096, 256}, {hoxFormat_L8, T2K, 4096, 256}, 256, 256,
         4, 1, 8, 256, {{0, 0}, {32, 0}, {1056, 0}, {-2016, 0}, {61472, 0}}, {32, 2, 2, 2}},
        {"TILED_2K A8R8G8B8 to TILED_2K L8, source pitch 2048",
         {hoxFormat_A8R8G8B8, T2K, 2048, 256}, {hoxFormat_L8, T2K, 4096, 256}, 256, 256,
         4, 1, 8, 256, {{0, 0}, {32, 0}, {1056, 0}, {-2016, 0}, {28704, 0}}, {32, 2, 2, 2}},
        {"TILED_4K A8R8G8B8 to TILED_4K A8R8G8B8",
         {hoxFormat_A8R8G8B8, T4K, 1024, 256}, {hoxFormat_A8R8G8B8, T4K, 1024, 256}, 256, 256,
         4, 4, 8, 128, {{0, 0}, {32, 0}}, {128}},
        {"LINEAR A1R5G5B5 to TILED_4K A4R4G4B4",
         {hoxFormat_A1R5G5B5, LIN, 512, 256}, {hoxFormat_A4R4G4B4, T4K, 512, 256}, 256, 256,
         2, 2, 8, 256, {{0, 0}, {0, 1}, {16, -7}, {-112, 1}}, {8, 8, 4}},
        {"LINEAR BLOCK64_A to TILED_4K BLOCK64_A, not halved",
         {hoxFormat_BLOCK64_A, LIN, 128, 256}, {hoxFormat_BLOCK64_A, T4K, 128, 256}, 256, 256,
         4, 4, 64, 128, {{0, 0}, {0, 4}, {32, -12}, {-224, 4}}, {4, 8, 4}},
        // LINEAR into TILED_2K: one step is one contiguous micro-tile row.
        {"LINEAR A8R8G8B8 to TILED_2K A8R8G8B8, 4-pixel runs",
         {hoxFormat_A8R8G8B8, LIN, 1024, 256}, {hoxFormat_A8R8G8B8, T2K, 1024, 256}, 256, 256,
         2, 2, 4, 128, {{0, 0}, {0, 1}, {16, -7}, {-112, 1}}, {8, 8, 2}},
        {"LINEAR R5G6B5 to TILED_2K R5G6B5, 4-pixel runs",
         {hoxFormat_R5G6B5, LIN, 512, 256}, {hoxFormat_R5G6B5, T2K, 512, 256}, 256, 256,
         1, 1, 4, 256, {{0, 0}, {0, 1}, {8, -7}, {-120, 1}}, {8, 16, 2}},
        {"LINEAR BLOCK64_A to TILED_2K BLOCK64_A, one block a step",
         {hoxFormat_BLOCK64_A, LIN, 128, 256}, {hoxFormat_BLOCK64_A, T2K, 128, 256}, 256, 256,
         1, 1, 16, 256, {{0, 0}, {0, 4}, {8, -4}, {-120, 4}}, {2, 16, 8}},
        {"LINEAR BLOCK128_A to TILED_2K BLOCK128_A, one block a step",
         {hoxFormat_BLOCK128_A, LIN, 256, 256}, {hoxFormat_BLOCK128_A, T2K, 256, 256}, 256, 256,
         2, 2, 16, 128, {{0, 0}, {0, 4}, {16, -4}, {-240, 4}}, {2, 16, 4}},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        TransferRequest r = oneTargetRequest(c.source, c.target, c.width, c.height);
        RoutinePlan plan;
        // A refused plan ends the test here, since its fields could not be compared meaningfully.
        ASSERT_TRUE(hox::planRoutine(r.key(), r.get(), 0, &plan));
        EXPECT_EQ(plan.loadQwords, c.loadQwords);
        EXPECT_EQ(plan.storeQwords, c.storeQwords);
        EXPECT_EQ(plan.pixelsPerStep, c.pixelsPerStep);
        // The loop nest runs the step as often as the walk of one tile has steps.
        uint32_t runs = 1;
        // With fewer than two patterns there are no counts, and the product stays 1.
        for (uint32_t count : loopCountsOf(plan)) runs *= count;
        EXPECT_EQ(runs, c.steps);
        EXPECT_EQ(patternsOf(plan), c.patterns);
        EXPECT_EQ(loopCountsOf(plan), c.loopCounts);
        // The plan holds just the low byte of the format code, so the expected code is masked
        // before comparing.
        EXPECT_EQ(plan.sourceFormat, c.source.format & 0xFF);
        EXPECT_EQ(plan.targetFormat, c.target.format & 0xFF);
    }
}

// Conversions here work on 8 pixels: 24-bit pixels take 8 * 3 = 24 bytes, or 3 qwords, and 8-bit
// pixels take 1. Copying L8 to itself moves 4 qwords instead, while L8 to L4A4 stays at 1 although
// both are 8 bits wide.
TEST(RoutinePlanner, QwordsPerStepFollowTheBitsPerPixel) {
    struct Case {
        uint32_t source, target, load, store;
    } cases[] = {
        {hoxFormat_B8G8R8, hoxFormat_A8R8G8B8, 3, 4}, {hoxFormat_A8R8G8B8, hoxFormat_B8G8R8, 4, 3},
        {hoxFormat_L8, hoxFormat_A8R8G8B8, 1, 4},     {hoxFormat_R5G6B5, hoxFormat_A1R5G5B5, 2, 2},
        {hoxFormat_A8R8G8B8, hoxFormat_L8, 4, 1},     {hoxFormat_L8, hoxFormat_R5G6B5, 1, 2},
        {hoxFormat_B8G8R8, hoxFormat_B8G8R8, 3, 3},   {hoxFormat_L8, hoxFormat_L8, 4, 4},
        {hoxFormat_L8, hoxFormat_L4A4, 1, 1},         {hoxFormat_B8G8R8, hoxFormat_L8, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source << " to " << c.target);
        TransferRequest r = oneTargetRequest({c.source, LIN, 1024, 64}, {c.target, LIN, 1024, 64}, 128, 32);
        RoutinePlan plan;
        ASSERT_TRUE(hox::planRoutine(r.key(), r.get(), 0, &plan));
        EXPECT_EQ(plan.loadQwords, c.load);
        EXPECT_EQ(plan.storeQwords, c.store);
    }
}

// The key bits are applied after the key has been packed from the surfaces, so a row can disagree
// with its own request; rows that leave them out use the packed key unchanged.
struct RefusalCase {
    const char *name;
    SurfaceShape source;
    SurfaceShape target;
    uint32_t width, height;
    uint32_t keyBitsSet = 0;
    uint32_t keyBitsCleared = 0;
};

// Several rows turn on arithmetic. BLOCK64_A has 4 bits per pixel, so 8 pixels are 4 bytes and
// round down to 0 qwords. A pitch of 128 bytes is too small for 64 pixels of 4 bytes, which need
// 256. A pitch of 1 << 20 over 4096 rows comes to 4 GiB.
TEST(RoutinePlanner, RefusesWhatNoRoutineCanServe) {
    const uint32_t A32 = hoxFormat_A8R8G8B8;
    const RefusalCase cases[] = {
        {"repeat bits set", {A32, LIN, 1024, 64}, {A32, LIN, 1024, 64}, 64, 64, 1u << 23},
        {"repeatX set", {A32, LIN, 1024, 64}, {A32, LIN, 1024, 64}, 64, 64, 1u << 30},
        {"alignedX clear", {A32, LIN, 1024, 64}, {A32, LIN, 1024, 64}, 64, 64, 0, 1u << 20},
        {"alignedY clear", {A32, LIN, 1024, 64}, {A32, LIN, 1024, 64}, 64, 64, 0, 1u << 21},
        {"TILED_4K into another 32-bit format",
         {A32, T4K, 1024, 64}, {hoxFormat_A8B8G8R8, T4K, 1024, 64}, 64, 64},
        {"TILED_2K into TILED_4K", {A32, T2K, 1024, 64}, {A32, T4K, 1024, 64}, 64, 64},
        {"TILED_4K into TILED_2K", {A32, T4K, 1024, 64}, {A32, T2K, 1024, 64}, 64, 64},
        {"TILED_2K into LINEAR", {A32, T2K, 1024, 64}, {A32, LIN, 1024, 64}, 64, 64},
        {"TILED_4K into LINEAR", {A32, T4K, 1024, 64}, {A32, LIN, 1024, 64}, 64, 64},
        {"BLOCK64_A to X8B8G8R8, 0 qwords in",
         {hoxFormat_BLOCK64_A, LIN, 512, 64}, {hoxFormat_X8B8G8R8, LIN, 4096, 64}, 1024, 64},
        {"BLOCK64_A to BLOCK64_B, 0 qwords both ways",
         {hoxFormat_BLOCK64_A, LIN, 512, 64}, {hoxFormat_BLOCK64_B, LIN, 512, 64}, 1024, 64},
        {"BLOCK64_B to BLOCK64_A", {hoxFormat_BLOCK64_B, LIN, 512, 64},
         {hoxFormat_BLOCK64_A, LIN, 512, 64}, 1024, 64},
        {"forged alignment, rectangle narrower than the tile",
         {A32, LIN, 1024, 64}, {A32, T4K, 1024, 64}, 16, 32, (1u << 20) | (1u << 21)},
        {"LINEAR L8 into TILED_2K: a micro-tile row is half a qword",
         {hoxFormat_L8, LIN, 1024, 64}, {hoxFormat_L8, T2K, 1024, 64}, 128, 64},
        {"LINEAR into TILED_2K of another format",
         {A32, LIN, 1024, 64}, {hoxFormat_R5G6B5, T2K, 1024, 64}, 64, 64},
        // Crossing into the second row of source tiles moves the source by
        // the same 32 bytes as a step inside a micro-tile: no loop nest fits.
        {"TILED_2K A8R8G8B8 two tiles wide into TILED_2K L8",
         {A32, T2K, 256, 64}, {hoxFormat_L8, T2K, 64, 64}, 64, 32},
        {"target narrower than the rectangle", {A32, LIN, 1024, 64}, {A32, LIN, 128, 64}, 64, 64},
        {"target shorter than the rectangle", {A32, LIN, 1024, 64}, {A32, LIN, 1024, 32}, 64, 64},
        {"source shorter than the rectangle", {A32, LIN, 1024, 16}, {A32, LIN, 1024, 64}, 64, 64},
        {"format index 22", {A32, LIN, 1024, 64}, {0x2016, LIN, 1024, 64}, 64, 64},
        {"bits per pixel unlike the catalogue's", {0x100F, LIN, 1024, 64}, {A32, LIN, 1024, 64},
         64, 64},
        {"tiling 3", {A32, 3, 1024, 64}, {A32, LIN, 1024, 64}, 64, 64},
        {"zero pitch", {A32, LIN, 0, 64}, {A32, LIN, 1024, 64}, 64, 64, (1u << 20) | (1u << 21)},
        {"surface of more than 2 GiB", {A32, LIN, 1u << 20, 4096}, {A32, LIN, 1024, 64}, 64, 64},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        TransferRequest r = oneTargetRequest(c.source, c.target, c.width, c.height);
        // Bits are set first and cleared second, so a bit named in both masks would end up clear.
        hox::RoutineKey key = (r.key() | c.keyBitsSet) & ~c.keyBitsCleared;
        RoutinePlan plan;
        // A case that only alters the key is planned with the key as packed.
        if (key != r.key() && c.keyBitsSet != ((1u << 20) | (1u << 21))) {
            // Accepting the unaltered key shows that the changed bits cause the refusal below.
            // Rows that set both alignment bits are left out, because their shapes are unsuitable
            // themselves: 16 pixels against a tile 32 wide, or a zero pitch.
            EXPECT_TRUE(hox::planRoutine(r.key(), r.get(), 0, &plan));
        }
        EXPECT_FALSE(hox::planRoutine(key, r.get(), 0, &plan));
        // The generator has to agree with the planner and return null, not a routine for a plan
        // that was refused.
        EXPECT_EQ(hox::generateRoutine(nullptr, key, r.get(), 0), nullptr);
    }
}

TEST(RoutinePlanner, RefusesRectanglesThatDifferFromTheSourceRectangle) {
    TransferRequest r = oneTargetRequest({hoxFormat_A8R8G8B8, LIN, 1024, 64}, {hoxFormat_A8R8G8B8, LIN, 1024, 64},
                       64, 64);
    // The target rectangle stays 64 wide. The wider source still fits its pitch, 96 * 4 = 384
    // bytes of 1024, so the refusal does not come from an overrun.
    r.source().srcWidth = 96;
    RoutinePlan plan;
    EXPECT_FALSE(hox::planRoutine(r.key(), r.get(), 0, &plan));
    // This check gets no key, so it must find the mismatch from the request alone.
    EXPECT_FALSE(hox::surfacesSuitGeneratedPath(r.get(), 0));
}

TEST(RoutinePlanner, RefusesKeysThatDescribeOtherSurfaces) {
    TransferRequest r = oneTargetRequest({hoxFormat_A8R8G8B8, LIN, 1024, 64}, {hoxFormat_A8R8G8B8, LIN, 1024, 64},
                       64, 64);
    // Differs from the first request in the target format alone, which is enough to make its key
    // wrong for the first one's surfaces.
    TransferRequest other = oneTargetRequest({hoxFormat_A8R8G8B8, LIN, 1024, 64},
                           {hoxFormat_A8B8G8R8, LIN, 1024, 64}, 64, 64);
    RoutinePlan plan;
    EXPECT_TRUE(hox::planRoutine(r.key(), r.get(), 0, &plan));
    EXPECT_FALSE(hox::planRoutine(other.key(), r.get(), 0, &plan));
}

// A TILED_2K tile has 16 rows at 16 or 32 bits per pixel but 32 rows at 8 bits. Filling an 8-bit
// tile from a deeper source thus crosses into the next row of source tiles, a distance that
// contains the pitch. Equal or taller source tiles never need that move, and LINEAR sources count
// their rows in dy.
TEST(RoutinePlanner, OnlyTiledSourcesWithShorterTilesDependOnTheSourcePitch) {
    struct Case {
        uint32_t source, sourceTiling, target, targetTiling;
        bool depends;
    } cases[] = {
        {hoxFormat_A8R8G8B8, T2K, hoxFormat_L8, T2K, true},
        {hoxFormat_R5G6B5, T2K, hoxFormat_A8, T2K, true},
        {hoxFormat_L8, T2K, hoxFormat_A8R8G8B8, T2K, false},
        {hoxFormat_A8R8G8B8, T2K, hoxFormat_R5G6B5, T2K, false},
        {hoxFormat_A8R8G8B8, T4K, hoxFormat_A8R8G8B8, T4K, false},
        {hoxFormat_A8R8G8B8, LIN, hoxFormat_L8, T2K, false},
        {hoxFormat_A8R8G8B8, LIN, hoxFormat_L8, LIN, false},
    };
    for (const Case &c : cases) {
        TransferRequest r = oneTargetRequest({c.source, c.sourceTiling, 4096, 256}, {c.target, c.targetTiling, 4096, 256},
                           256, 256);
        EXPECT_EQ(hox::routineDependsOnSourcePitch(r.key()), c.depends)
            << std::hex << c.source << " to " << c.target;
    }
}

// Pins the exact layout of one routine: 37 bytes of setup and load, the 902-byte conversion, and
// 68 bytes for all that follows, 1007 together. A change to any emitted part moves these numbers.
// The code is compared as bytes and is not run.
TEST(RoutinePlanner, A1R5G5B5IntoTiled4KA4R4G4B4FillsTheBufferTo1007Bytes) {
    TransferRequest r = oneTargetRequest({hoxFormat_A1R5G5B5, LIN, 512, 256}, {hoxFormat_A4R4G4B4, T4K, 512, 256},
                       256, 256);
    RoutinePlan plan;
    ASSERT_TRUE(hox::planRoutine(r.key(), r.get(), 0, &plan));
    static hox::RoutineCode code;
    hox::EmitOutcome outcome = hox::writeRoutineCode(plan, &code);
    ASSERT_TRUE(outcome.complete);
    EXPECT_EQ(code.size, 1007u);
    hox::FragmentSlot conversion = hox::fragmentSlot(
        hox::conversionFragmentSlot(hoxFormat_A1R5G5B5 & 0xFF, hoxFormat_A4R4G4B4 & 0xFF));
    // Must hold before the comparison below, which reads 902 bytes from the fragment.
    ASSERT_EQ(conversion.length, 902u);
    // entry 6, three loop heads 18, edi step 6, load 7: the fragment follows.
    EXPECT_EQ(std::vector<uint8_t>(code.bytes + 37, code.bytes + 37 + 902),
              std::vector<uint8_t>(conversion.code, conversion.code + 902));
    // 0xC3 is the x86 near return, so the routine has to end with it.
    EXPECT_EQ(code.bytes[code.size - 1], 0xC3);
}

}  // namespace
