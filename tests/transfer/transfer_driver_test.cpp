// Routing of targets by the driver loop, seen through the transfer counters.
#include <gtest/gtest.h>

#include <limits>

#include "hox.h"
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
    bool refused;   // refused by the driver: neither path sees it
    bool offered;   // offered to the fast path
    bool declined;  // its key can have no routine: the fast path must decline it
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const RouteCase kRoutes[] = {
    {"same size", 32, 8, 32, 8, 1.0f, 1.0f, 0, false, true, false},
    {"same size, portable-only", 32, 8, 32, 8, 1.0f, 1.0f, kPortableOnly, false, false, false},
    {"same size, scaled and portable-only", 32, 8, 32, 8, 1.0f, 1.0f, kScaled | kPortableOnly, false, false, false},
    {"one pixel narrower", 32, 8, 31, 8, 1.0f, 1.0f, 0, false, false, false},
    {"one row shorter", 32, 8, 32, 7, 1.0f, 1.0f, 0, false, false, false},
    {"negative width", 32, 8, -32, 8, 1.0f, 1.0f, 0, false, false, false},
    {"width 0 on a source of width 0", 0, 8, 0, 8, 1.0f, 1.0f, 0, false, true, true},
    {"scaled with equal rectangle is routed by size", 32, 8, 32, 8, 0.5f, 0.5f, kScaled, false, true, true},
    {"scaled larger rectangle", 16, 8, 32, 8, 1.0f, 1.0f, kScaled, false, false, false},
    {"undefined flag bits are ignored", 32, 8, 32, 8, 1.0f, 1.0f, 0xFFFFFFFCu, false, true, false},
    {"scaled with a zero factor is refused", 32, 8, 32, 8, 0.0f, 1.0f, kScaled, true, false, false},
    {"scaled with a NaN factor is refused", 32, 8, 32, 8, 1.0f, kNaN, kScaled, true, false, false},
    {"scaled, portable-only, negative factor is refused", 32, 8, 16, 8, -2.0f, 1.0f, kScaled | kPortableOnly, true,
     false, false},
    {"unscaled target's factors are not its route", 32, 8, 32, 8, 0.0f, kNaN, 0, false, true, false},
};

TEST(TransferDriver, RoutesEachTargetByFlagsAndRectangleSize) {
    for (const RouteCase &c : kRoutes) {
        GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 32 * 4, 8);
        GuardedSurface dst(hoxFormat_A8R8G8B8, hoxTiling_Linear, 32 * 4, 8);
        src.fill(0x5A);
        dst.fill(0);
        TransferRequest request(src.desc(), 0, 0, c.srcWidth, c.srcHeight);
        request.addTarget(dst.desc(), targetRect(0, 0, c.rectWidth, c.rectHeight), c.scaleX, c.scaleY, c.flags);
        hox::resetTransferCounters();
        EXPECT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok) << c.what;
        EXPECT_EQ(transferCounters.targetsSeen, 1u) << c.what;
        EXPECT_EQ(transferCounters.targetsOfferedToFastPath, c.offered ? 1u : 0u) << c.what;
        // Every target is served by exactly one path or left untouched; one
        // that the fast path declines goes to the portable path, which leaves
        // an empty rectangle untouched.
        EXPECT_EQ(transferCounters.targetsServedByRoutine + transferCounters.targetsServedPortably +
                      transferCounters.targetsUntouched,
                  1u)
            << c.what;
        bool empty = c.srcWidth == 0 || c.srcHeight == 0;
        EXPECT_EQ(transferCounters.targetsUntouched, c.refused || empty ? 1u : 0u) << c.what;
        if (!c.offered || c.declined) {
            EXPECT_EQ(transferCounters.targetsServedByRoutine, 0u) << c.what;
        }
        if (c.refused) {
            for (uint8_t b : dst.snapshot()) ASSERT_EQ(b, 0) << c.what;
        }
    }
}

TEST(TransferDriver, PortableOnlyTargetIsNeverOfferedWhateverItsKey) {
    // Two targets with the same key; only the first may use a routine.
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 32 * 4, 4);
    GuardedSurface first(hoxFormat_R5G6B5, hoxTiling_Linear, 32 * 2, 4);
    GuardedSurface second(hoxFormat_R5G6B5, hoxTiling_Linear, 32 * 2, 4);
    for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i * 3);
    first.fill(0);
    second.fill(0);
    TransferRequest request(src.desc(), 0, 0, 32, 4);
    request.addTarget(first.desc(), targetRect(0, 0, 32, 4));
    request.addTarget(second.desc(), targetRect(0, 0, 32, 4), 1.0f, 1.0f, kPortableOnly);
    hox::resetTransferCounters();
    EXPECT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
    EXPECT_EQ(transferCounters.targetsSeen, 2u);
    EXPECT_EQ(transferCounters.targetsOfferedToFastPath, 1u);
    EXPECT_EQ(transferCounters.targetsServedPortably, 2u - transferCounters.targetsServedByRoutine);
    // Whichever path served them, both hold the same pixels.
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
    EXPECT_EQ(transferCounters.targetsSeen, 0u);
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
    EXPECT_EQ(transferCounters.targetsSeen, 4u);
    EXPECT_EQ(transferCounters.targetsServedPortably, 3u);
    EXPECT_EQ(transferCounters.targetsUntouched, 1u);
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
    GuardedSurface src(hoxFormat_R8G8B8A8, hoxTiling_Linear, 32, 8);
    GuardedSurface dst(hoxFormat_A8B8G8R8, hoxTiling_Linear, 32, 8);  // no converter for the pair
    dst.fill(0x99);
    TransferRequest request(src.desc(), 0, 0, 8, 8);
    request.addTarget(dst.desc(), targetRect(0, 0, 8, 8));
    request.addTarget(dst.desc(), targetRect(0, 0, 16, 8), 1.0f, 1.0f, kPortableOnly);
    EXPECT_EQ(hoxSurface_RawTransfer(context, request.get()), hoxStatus_Ok);
    EXPECT_EQ(context->status, -7);
    for (uint8_t b : dst.snapshot()) ASSERT_EQ(b, 0x99);
    EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok);
}

}  // namespace
