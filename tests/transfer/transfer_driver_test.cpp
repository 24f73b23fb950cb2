// Routing of targets by the driver loop, seen through the transfer counters.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "format/pixel_format.h"
#include "hox.h"
#include "support/code_tier.h"
#include "support/transfer_request.h"
#include "transfer/transfer_counters.h"
#include "transfer/transfer_driver.h"

namespace {

using hox::transferCounters;
using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

constexpr uint32_t kScaled = hoxTargetFlag_Scaled;
constexpr uint32_t kPortableOnly = hoxTargetFlag_PortableOnly;

struct RouteCase {
    const char *what;
    uint32_t srcWidth, srcHeight;
    int32_t rectWidth, rectHeight;
    float scaleX, scaleY;
    uint32_t flags;
    bool refused;    // refused by the driver: neither path sees it
    bool offered;    // offered to the fast path
    bool byRoutine;  // served by a generated routine (else portably, unless refused)
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A8R8G8B8 LINEAR to A8R8G8B8 LINEAR: 32 x 8 is whole tiles, so an offered,
// unscaled target of that size gets a routine.
const RouteCase kRoutes[] = {
    {"same size", 32, 8, 32, 8, 1.0f, 1.0f, 0, false, true, true},
    {"same size, portable-only", 32, 8, 32, 8, 1.0f, 1.0f, kPortableOnly, false, false, false},
    {"same size, scaled and portable-only", 32, 8, 32, 8, 1.0f, 1.0f, kScaled | kPortableOnly, false, false, false},
    {"one pixel narrower", 32, 8, 31, 8, 1.0f, 1.0f, 0, false, false, false},
    {"one row shorter", 32, 8, 32, 7, 1.0f, 1.0f, 0, false, false, false},
    {"negative width", 32, 8, -32, 8, 1.0f, 1.0f, 0, false, false, false},
    {"width 0 on a source of width 0", 0, 8, 0, 8, 1.0f, 1.0f, 0, false, true, false},
    {"scaled with equal rectangle is routed by size", 32, 8, 32, 8, 0.5f, 0.5f, kScaled, false, true, false},
    {"scaled larger rectangle", 16, 8, 32, 8, 1.0f, 1.0f, kScaled, false, false, false},
    {"undefined flag bits are ignored", 32, 8, 32, 8, 1.0f, 1.0f, 0xFFFFFFFCu, false, true, true},
    {"scaled with a zero factor is refused", 32, 8, 32, 8, 0.0f, 1.0f, kScaled, true, false, false},
    {"scaled with a NaN factor is refused", 32, 8, 32, 8, 1.0f, kNaN, kScaled, true, false, false},
    {"scaled, portable-only, negative factor is refused", 32, 8, 16, 8, -2.0f, 1.0f, kScaled | kPortableOnly, true,
     false, false},
    {"unscaled target's factors are not its route", 32, 8, 32, 8, 0.0f, kNaN, 0, false, true, true},
};

TEST(TransferDriver, RoutesEachTargetByFlagsAndRectangleSize) {
    for (const RouteCase &c : kRoutes) {
        GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 32 * 4, 8);
        GuardedSurface dst(hoxFormat_A8R8G8B8, hoxTiling_Linear, 32 * 4, 8);
        for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i * 7 + 1);
        dst.fill(0);
        TransferRequest request(src.desc(), 0, 0, c.srcWidth, c.srcHeight);
        request.addTarget(dst.desc(), targetRect(0, 0, c.rectWidth, c.rectHeight), c.scaleX, c.scaleY, c.flags);
        hox::resetTransferCounters();
        EXPECT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok) << c.what;
        const bool byRoutine = c.byRoutine && hoxtest::kBuildMakesRoutines;
        EXPECT_EQ(transferCounters().targetsSeen, 1u) << c.what;
        EXPECT_EQ(transferCounters().targetsOfferedToFastPath, c.offered ? 1u : 0u) << c.what;
        // Every target is served by exactly one path or left untouched; the
        // portable path leaves an empty rectangle untouched.
        const bool empty = c.srcWidth == 0 || c.srcHeight == 0;
        const bool untouched = c.refused || (empty && !byRoutine);
        EXPECT_EQ(transferCounters().targetsServedByRoutine, byRoutine ? 1u : 0u) << c.what;
        EXPECT_EQ(transferCounters().targetsUntouched, untouched ? 1u : 0u) << c.what;
        EXPECT_EQ(transferCounters().targetsServedPortably, !untouched && !byRoutine ? 1u : 0u) << c.what;
        if (c.refused) {
            for (uint8_t b : dst.snapshot()) ASSERT_EQ(b, 0) << c.what;
        } else if ((c.flags & kScaled) == 0 && c.rectWidth == 32 && c.rectHeight == 8 && c.srcWidth == 32) {
            // Unscaled, the whole surface: a same-format copy of the source.
            EXPECT_EQ(dst.snapshot(), src.snapshot()) << c.what;
        }
    }
}

TEST(TransferDriver, PortableOnlyTargetIsNeverOfferedWhateverItsKey) {
    // Two targets with the same key, 64 pixels wide (a whole LINEAR tile of
    // 16-bit pixels); only the first may use a routine.
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64 * 4, 4);
    GuardedSurface first(hoxFormat_R5G6B5, hoxTiling_Linear, 64 * 2, 4);
    GuardedSurface second(hoxFormat_R5G6B5, hoxTiling_Linear, 64 * 2, 4);
    for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i * 3);
    first.fill(0);
    second.fill(0);
    TransferRequest request(src.desc(), 0, 0, 64, 4);
    request.addTarget(first.desc(), targetRect(0, 0, 64, 4));
    request.addTarget(second.desc(), targetRect(0, 0, 64, 4), 1.0f, 1.0f, kPortableOnly);
    hox::resetTransferCounters();
    EXPECT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
    EXPECT_EQ(transferCounters().targetsSeen, 2u);
    EXPECT_EQ(transferCounters().targetsOfferedToFastPath, 1u);
    EXPECT_EQ(transferCounters().targetsServedByRoutine, hoxtest::kBuildMakesRoutines ? 1u : 0u);
    EXPECT_EQ(transferCounters().targetsServedPortably, hoxtest::kBuildMakesRoutines ? 1u : 2u);
    // The routine and the portable path wrote the same pixels.
    EXPECT_EQ(first.snapshot(), second.snapshot());
}

TEST(TransferDriver, UnscaledTargetWithUnusableFactorsIsStillTransferred) {
    // Not flagged scaled and of the source's size: the factors are read by no
    // path that serves it.
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 8 * 4, 4);
    GuardedSurface dst(hoxFormat_A8R8G8B8, hoxTiling_Linear, 8 * 4, 4);
    for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i);
    dst.fill(0);
    TransferRequest request(src.desc(), 0, 0, 8, 4);
    request.addTarget(dst.desc(), targetRect(0, 0, 8, 4), kNaN, 0.0f, kPortableOnly);
    EXPECT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
    EXPECT_EQ(dst.snapshot(), src.snapshot());
}

TEST(TransferDriver, NoTargetsReadsNoArray) {
    RawTransferRequest request{};
    request.srcWidth = 16;
    request.srcHeight = 16;
    request.targetCount = 0;  // every array pointer stays null
    hox::resetTransferCounters();
    EXPECT_EQ(hoxSurface_RawTransfer(nullptr, &request), hoxStatus_Ok);
    EXPECT_EQ(transferCounters().targetsSeen, 0u);
}

TEST(TransferDriver, TargetsAreServedInIndexOrderAndFailuresDoNotStopTheLoop) {
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    context->status = 1234;
    GuardedSurface src(hoxFormat_L8, hoxTiling_Linear, 8, 8);
    GuardedSurface shared(hoxFormat_L8, hoxTiling_Linear, 16, 8);
    GuardedSurface refused(hoxFormat_BLOCK64_A, hoxTiling_Linear, 8, 8);
    GuardedSurface later(hoxFormat_L8, hoxTiling_Linear, 8, 8);
    src.fill(0x33);
    shared.fill(0);
    refused.fill(0);
    later.fill(0);
    // The same memory seen as A8: L8 into A8 writes alpha 255, where L8 into
    // L8 copies 0x33, so the last writer of `shared` is visible.
    SurfaceDesc sharedAsA8 = shared.desc();
    sharedAsA8.format = hoxFormat_A8;
    TransferRequest request(src.desc(), 0, 0, 8, 8);
    request.addTarget(shared.desc(), targetRect(0, 0, 9, 8), 1.0f, 1.0f, kPortableOnly);   // L8 copy
    request.addTarget(refused.desc(), targetRect(0, 0, 9, 8), 1.0f, 1.0f, kPortableOnly);  // 4: L8 into blocks
    request.addTarget(later.desc(), targetRect(0, 0, 8, 8), 1.0f, 1.0f, kPortableOnly);
    request.addTarget(sharedAsA8, targetRect(0, 0, 4, 8), 1.0f, 1.0f, kPortableOnly);      // over half of it
    hox::resetTransferCounters();
    EXPECT_EQ(hoxSurface_RawTransfer(context, request.get()), hoxStatus_Ok);
    EXPECT_EQ(context->status, 1234);
    EXPECT_EQ(transferCounters().targetsSeen, 4u);
    EXPECT_EQ(transferCounters().targetsServedPortably, 3u);
    EXPECT_EQ(transferCounters().targetsUntouched, 1u);
    for (uint8_t b : refused.snapshot()) ASSERT_EQ(b, 0);
    for (uint8_t b : later.snapshot()) ASSERT_EQ(b, 0x33);
    // The A8 target's writes are not clipped to its 4 x 8 rectangle: all 8 x 8.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(shared.pixel(x, y), x < 8 ? 0xFFu : 0u) << x << "," << y;
    EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok);
}

TEST(TransferDriver, EveryTargetFailingStillReturnsZeroAndLeavesTheStatus) {
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    context->status = -7;
    GuardedSurface src(hoxFormat_LUM_ALPHA16, hoxTiling_Linear, 32, 8);
    GuardedSurface dst(hoxFormat_L4A4, hoxTiling_Linear, 32, 8);  // no converter for the pair
    dst.fill(0x99);
    TransferRequest request(src.desc(), 0, 0, 8, 8);
    request.addTarget(dst.desc(), targetRect(0, 0, 8, 8));
    request.addTarget(dst.desc(), targetRect(0, 0, 16, 8), 1.0f, 1.0f, kPortableOnly);
    EXPECT_EQ(hoxSurface_RawTransfer(context, request.get()), hoxStatus_Ok);
    EXPECT_EQ(context->status, -7);
    for (uint8_t b : dst.snapshot()) ASSERT_EQ(b, 0x99);
    EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok);
}

// Targets served by routines alternate with scaled targets, whose repeat
// counts and steps the library computes with x87 arithmetic after the
// routine before them has run: MMX state left behind by any routine would
// turn that arithmetic into NaNs and the scaled target's bytes with it.
TEST(TransferDriver, X87ArithmeticWorksAfterEveryRoutineOfAMultiTargetRequest) {
    struct Target {
        uint32_t format, tiling, width, height;  // surface
        int32_t rectWidth, rectHeight;
        float scale;
        uint32_t flags;
        bool byRoutine;
    };
    const Target targets[] = {
        {hoxFormat_R5G6B5, hoxTiling_Linear, 64, 32, 64, 32, 1.0f, 0, true},
        {hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 32, 32, 16, 0.5f, kScaled, false},
        {hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 64, 32, 64, 32, 1.0f, 0, true},
        {hoxFormat_R5G6B5, hoxTiling_Linear, 128, 64, 128, 64, 1.0f, kScaled, false},
        {hoxFormat_A1R5G5B5, hoxTiling_Linear, 64, 32, 64, 32, 1.0f, 0, true},
        {hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 32, 16, 8, 0.25f, kScaled, false},
    };
    constexpr uint32_t kTargets = sizeof(targets) / sizeof(targets[0]);
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64 * 4, 32);
    for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
    const auto makeSurface = [](const Target &t) {
        GuardedSurface s(t.format, t.tiling, t.width * hox::bitsPerPixel(t.format) / 8, t.height);
        s.fill(0);
        return s;
    };

    std::vector<GuardedSurface> together;
    TransferRequest request(src.desc(), 0, 0, 64, 32);
    for (const Target &t : targets) {
        together.push_back(makeSurface(t));
        request.addTarget(together.back().desc(), targetRect(0, 0, t.rectWidth, t.rectHeight), t.scale, t.scale,
                          t.flags);
    }
    hox::resetTransferCounters();
    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
    uint32_t routines = 0;
    for (const Target &t : targets) routines += t.byRoutine && hoxtest::kBuildMakesRoutines ? 1 : 0;
    EXPECT_EQ(transferCounters().targetsServedByRoutine, routines);
    volatile double a = 1.25, b = 3.5;
    EXPECT_EQ(a * b, 4.375);

    // Each target alone, through the portable path, in a request of its own.
    for (uint32_t i = 0; i < kTargets; ++i) {
        const Target &t = targets[i];
        SCOPED_TRACE(testing::Message() << "target " << i);
        GuardedSurface alone = makeSurface(t);
        TransferRequest single(src.desc(), 0, 0, 64, 32);
        single.addTarget(alone.desc(), targetRect(0, 0, t.rectWidth, t.rectHeight), t.scale, t.scale,
                         t.flags | kPortableOnly);
        hox::resetTransferCounters();
        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, single.get()), hoxStatus_Ok);
        EXPECT_EQ(transferCounters().targetsServedPortably, 1u);
        EXPECT_EQ(together[i].snapshot(), alone.snapshot());
        EXPECT_NE(alone.snapshot(), std::vector<uint8_t>(alone.size(), 0));  // something was written
    }
}

}  // namespace
