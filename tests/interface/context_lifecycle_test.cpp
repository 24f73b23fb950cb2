// Lifecycle rules of the context exports, called through the static core.
#include <gtest/gtest.h>

#include <cstring>

#include "hox.h"
#include "interface/context.h"

extern "C" int32_t HOX_CALL hoxUnsupportedExport(int32_t *statusWord);

namespace {

struct ContextFixture : ::testing::Test {
    hoxContext *context = nullptr;
    void SetUp() override { ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok); }
    void TearDown() override {
        if (context != nullptr) hoxContext_Destroy(context);
    }
};

TEST_F(ContextFixture, CreationZeroesTheRecordAndSetsItsInitialFields) {
    const auto *record = reinterpret_cast<const hox::ContextRecord *>(context);
    EXPECT_EQ(record->status, 0);
    EXPECT_EQ(record->unnamedByte4, 0);
    EXPECT_EQ(record->unnamedWord132, 0u);
    EXPECT_EQ(record->unnamedWord160, 0u);
    EXPECT_EQ(record->unnamedWord164, 0u);
    EXPECT_EQ(record->unnamedWord168, 98u);
    EXPECT_EQ(record->unnamedWord176, 0u);
    EXPECT_EQ(record->componentInitialised, 0u);
    EXPECT_EQ(hox::contextCount, 1);
}

TEST_F(ContextFixture, SecondCreateIsRefusedAndLeavesTheOutPointerAlone) {
    hoxContext *second = reinterpret_cast<hoxContext *>(0x1234);
    EXPECT_EQ(hoxContext_Create(7, &second), hoxStatus_ContextExists);
    EXPECT_EQ(second, reinterpret_cast<hoxContext *>(0x1234));
    EXPECT_EQ(hox::contextCount, 1);

    // After Destroy a new context can be created.
    EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok);
    context = nullptr;
    EXPECT_EQ(hox::contextCount, 0);
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    EXPECT_NE(context, nullptr);
}

TEST_F(ContextFixture, TerminateBeforeInitialiseFailsWith19) {
    EXPECT_EQ(hoxSurface_Component_Terminate(context), hoxStatus_NotInitialised);
    EXPECT_EQ(context->status, hoxStatus_NotInitialised);
    EXPECT_EQ(hoxSurface_Component_Initialise(context), hoxStatus_Ok);
    EXPECT_EQ(hoxSurface_Component_Terminate(context), hoxStatus_Ok);
    // The flag is never cleared: a second Terminate succeeds too, and the
    // earlier status is not overwritten by success.
    EXPECT_EQ(hoxSurface_Component_Terminate(context), hoxStatus_Ok);
    EXPECT_EQ(context->status, hoxStatus_NotInitialised);
}

TEST_F(ContextFixture, InitialiseTwiceChangesNothing) {
    EXPECT_EQ(hoxSurface_Component_Initialise(context), hoxStatus_Ok);
    EXPECT_EQ(hoxSurface_Component_Initialise(context), hoxStatus_Ok);
    const auto *record = reinterpret_cast<const hox::ContextRecord *>(context);
    EXPECT_EQ(record->componentInitialised, 1u);
    EXPECT_EQ(context->status, 0);
}

TEST_F(ContextFixture, RawTransferWithNoTargetsWorksOnAnUninitialisedContext) {
    RawTransferRequest request;
    std::memset(&request, 0, sizeof request);
    // Arrays are never read when there are no targets.
    request.targets = reinterpret_cast<const SurfaceDesc *>(0x10);
    request.targetRects = reinterpret_cast<const TargetRect *>(0x10);
    context->status = 77;
    EXPECT_EQ(hoxSurface_RawTransfer(context, &request), hoxStatus_Ok);
    EXPECT_EQ(context->status, 77);
}

TEST(ContextDestroy, NullPointerIsIgnored) {
    int32_t before = hox::contextCount;
    EXPECT_EQ(hoxContext_Destroy(nullptr), hoxStatus_Ok);
    EXPECT_EQ(hox::contextCount, before);
}

// Only the live context is destroyed: a second Destroy, or Destroy of a
// pointer Create never handed out, returns 3 and frees nothing, so the count
// stays at 0 and the next Create succeeds.
TEST(ContextDestroy, OnlyTheLiveContextIsDestroyed) {
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    hoxContext foreign;
    std::memset(&foreign, 0x5A, sizeof foreign);
    EXPECT_EQ(hoxContext_Destroy(&foreign), hoxStatus_InvalidArgument);
    EXPECT_EQ(hox::contextCount, 1);
    EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok);
    EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_InvalidArgument);
    EXPECT_EQ(hox::contextCount, 0);
    // Initialise and Terminate of the destroyed pointer touch nothing either.
    EXPECT_EQ(hoxSurface_Component_Initialise(context), hoxStatus_InvalidArgument);
    EXPECT_EQ(hoxSurface_Component_Terminate(context), hoxStatus_InvalidArgument);
    for (uint8_t byte : foreign.opaque) ASSERT_EQ(byte, 0x5A);

    hoxContext *next = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &next), hoxStatus_Ok);
    EXPECT_EQ(hox::contextCount, 1);
    EXPECT_EQ(hoxContext_Destroy(next), hoxStatus_Ok);
}

// Null arguments get the documented status and no memory is touched (a
// write through null would crash the test).
TEST(ContextLifecycle, NullArgumentsGetAStatus) {
    EXPECT_EQ(hoxContext_Create(0, nullptr), hoxStatus_InvalidArgument);
    EXPECT_EQ(hox::contextCount, 0) << "a refused Create must not count a context";
    EXPECT_EQ(hoxSurface_Component_Initialise(nullptr), hoxStatus_InvalidArgument);
    EXPECT_EQ(hoxSurface_Component_Terminate(nullptr), hoxStatus_InvalidArgument);
    // The body of the thirteen unsupported exports (their names exist only in
    // the shared library on Windows; the loaded library is tested too).
    EXPECT_EQ(hoxUnsupportedExport(nullptr), hoxStatus_NotSupported);
    EXPECT_EQ(hoxSurface_RawTransfer(nullptr, nullptr), hoxStatus_Ok);
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok);
}

}  // namespace
