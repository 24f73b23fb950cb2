// Loads the shipped library by name and checks its exports as a host sees them.
#include <gtest/gtest.h>

#include <type_traits>

#include "hox.h"
#include "support/shared_library.h"
#include "support/versioned_record.h"

namespace {

// Opens the built library at run time, looks its exports up by name and calls them through
// function pointers, so nothing here depends on linking against them. The fixture loads the
// library before each test and closes it afterwards. The library allows one context at a time, so
// each test that creates one also destroys it before it ends. Between the tests, compile-time
// checks compare the pointer types of hox.h with the declared functions.
const char *const kWorkingExports[] = {
    "hoxContext_Create", "hoxContext_Destroy", "hoxSurface_Component_Initialise",
    "hoxSurface_Component_Terminate", "hoxSurface_RawTransfer",
};

// These thirteen and the five working names make up the eighteen of the first test. The two
// extensions are looked up in the last test.
const char *const kUnsupportedExports[] = {
    "hoxSurface_Component_Flush", "hoxSurface_Component_GetStatistics",
    "hoxSurface_Create",          "hoxSurface_Destroy",
    "hoxSurface_Flush",           "hoxSurface_GetFlags",
    "hoxSurface_GetHeight",       "hoxSurface_GetPixelFormat",
    "hoxSurface_GetStatistics",   "hoxSurface_GetStride",
    "hoxSurface_GetTilingFormat", "hoxSurface_GetWidth",
    "hoxSurface_Transfer",
};

// HOX_CALL has to be part of each pointer type: the cast from a looked-up address checks nothing,
// so a wrong calling convention would only show when the call is made.
typedef hoxStatus(HOX_CALL *CreateFn)(uint32_t, hoxContext **);
typedef hoxStatus(HOX_CALL *ContextFn)(hoxContext *);
// One signature is used for all thirteen names; the test relies only on the context coming first
// and on the returned status.
typedef hoxStatus(HOX_CALL *UnsupportedFn)(hoxContext *, int, int);

// Holds the loaded library for the length of one test.
struct LoadedLibrary : ::testing::Test {
    hoxtest::SharedLibrary library;
    void SetUp() override {
        library = hoxtest::openHoxLibrary();
        // A fatal failure in SetUp makes the framework skip the test body but still run TearDown,
        // so closeHoxLibrary then gets a library with a null handle.
        ASSERT_NE(library.handle, nullptr) << "the built library could not be loaded";
    }
    void TearDown() override { hoxtest::closeHoxLibrary(library); }
    template <typename Fn>
    Fn find(const char *name) {
        // A name that is not exported comes back as null. The caller picks Fn, and nothing
        // verifies that it suits the name.
        return reinterpret_cast<Fn>(hoxtest::findExport(library, name));
    }
};

TEST_F(LoadedLibrary, AllEighteenExportsAreFoundByName) {
    for (const char *name : kWorkingExports) EXPECT_NE(hoxtest::findExport(library, name), nullptr) << name;
    for (const char *name : kUnsupportedExports) EXPECT_NE(hoxtest::findExport(library, name), nullptr) << name;
    // Internal functions are not exported.
    EXPECT_EQ(hoxtest::findExport(library, "hoxUnsupportedExport"), nullptr);
}

TEST_F(LoadedLibrary, UnsupportedExportsStoreAndReturnOne) {
    auto create = find<CreateFn>("hoxContext_Create");
    auto destroy = find<ContextFn>("hoxContext_Destroy");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    hoxContext *context = nullptr;
    ASSERT_EQ(create(0, &context), hoxStatus_Ok);
    for (const char *name : kUnsupportedExports) {
        auto fn = find<UnsupportedFn>(name);
        ASSERT_NE(fn, nullptr) << name;
        // Reset before every call, because the previous export left hoxStatus_NotSupported behind;
        // without it, one that stored nothing would still pass.
        context->status = 19;
        EXPECT_EQ(fn(context, 5, 6), hoxStatus_NotSupported) << name;
        EXPECT_EQ(context->status, hoxStatus_NotSupported) << name;
    }
    EXPECT_EQ(destroy(context), hoxStatus_Ok);
}

// Follows two contexts through one load: the second is refused while the first lives and granted
// once it is destroyed.
TEST_F(LoadedLibrary, OneContextAtATimeThroughTheLoadedLibrary) {
    auto create = find<CreateFn>("hoxContext_Create");
    auto destroy = find<ContextFn>("hoxContext_Destroy");
    auto terminate = find<ContextFn>("hoxSurface_Component_Terminate");
    hoxContext *first = nullptr;
    hoxContext *second = nullptr;
    ASSERT_EQ(create(0, &first), hoxStatus_Ok);
    EXPECT_EQ(create(0, &second), hoxStatus_ContextExists);
    // A refused Create leaves the out pointer alone, so it still holds the null it started with.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(terminate(first), hoxStatus_NotInitialised);
    EXPECT_EQ(first->status, hoxStatus_NotInitialised);
    EXPECT_EQ(destroy(first), hoxStatus_Ok);
    ASSERT_EQ(create(0, &second), hoxStatus_Ok);
    EXPECT_EQ(destroy(second), hoxStatus_Ok);
}

// A careless host through the loaded library: null arguments and a second
// Destroy return a status, and the library still creates a context after.
TEST_F(LoadedLibrary, MisusedLifecycleLeavesTheLibraryUsable) {
    auto create = find<CreateFn>("hoxContext_Create");
    auto destroy = find<ContextFn>("hoxContext_Destroy");
    auto initialise = find<ContextFn>("hoxSurface_Component_Initialise");
    auto terminate = find<ContextFn>("hoxSurface_Component_Terminate");
    auto unsupported = find<UnsupportedFn>("hoxSurface_Transfer");
    EXPECT_EQ(create(0, nullptr), hoxStatus_InvalidArgument);
    EXPECT_EQ(initialise(nullptr), hoxStatus_InvalidArgument);
    EXPECT_EQ(terminate(nullptr), hoxStatus_InvalidArgument);
    // With no context there is nowhere to store the status, so it is only returned.
    EXPECT_EQ(unsupported(nullptr, 0, 0), hoxStatus_NotSupported);
    hoxContext *context = nullptr;
    ASSERT_EQ(create(0, &context), hoxStatus_Ok);
    EXPECT_EQ(destroy(context), hoxStatus_Ok);
    // The pointer still holds the address of the destroyed context, and Destroy must recognise
    // that it is no longer the live one.
    EXPECT_EQ(destroy(context), hoxStatus_InvalidArgument);
    ASSERT_EQ(create(0, &context), hoxStatus_Ok) << "a second Destroy must not change the context count";
    EXPECT_EQ(destroy(context), hoxStatus_Ok);
}

}  // namespace

// The function-pointer types of hox.h are those of the declarations, so a
// host that finds an export by name calls it exactly as a linked host does.
#define HOX_CHECK_FN_TYPE(name) \
    static_assert(std::is_same<decltype(&name), name##_Fn>::value, #name "_Fn matches its declaration");
HOX_CHECK_FN_TYPE(hoxContext_Create)
HOX_CHECK_FN_TYPE(hoxContext_Destroy)
HOX_CHECK_FN_TYPE(hoxSurface_Component_Initialise)
HOX_CHECK_FN_TYPE(hoxSurface_Component_Terminate)
HOX_CHECK_FN_TYPE(hoxSurface_RawTransfer)
HOX_CHECK_FN_TYPE(hoxSurface_Component_Flush)
HOX_CHECK_FN_TYPE(hoxSurface_Component_GetStatistics)
HOX_CHECK_FN_TYPE(hoxSurface_Create)
HOX_CHECK_FN_TYPE(hoxSurface_Destroy)
HOX_CHECK_FN_TYPE(hoxSurface_Flush)
HOX_CHECK_FN_TYPE(hoxSurface_GetFlags)
HOX_CHECK_FN_TYPE(hoxSurface_GetHeight)
HOX_CHECK_FN_TYPE(hoxSurface_GetPixelFormat)
HOX_CHECK_FN_TYPE(hoxSurface_GetStatistics)
HOX_CHECK_FN_TYPE(hoxSurface_GetStride)
HOX_CHECK_FN_TYPE(hoxSurface_GetTilingFormat)
HOX_CHECK_FN_TYPE(hoxSurface_GetWidth)
HOX_CHECK_FN_TYPE(hoxSurface_Transfer)
HOX_CHECK_FN_TYPE(hoxSurface_ExplainTarget)
HOX_CHECK_FN_TYPE(hoxLibrary_GetInfo)
HOX_CHECK_FN_TYPE(hoxLibrary_ValueName)

namespace {

TEST_F(LoadedLibrary, ExtensionsAreFoundByNameAndAnswer) {
    auto getInfo = find<hoxLibrary_GetInfo_Fn>("hoxLibrary_GetInfo");
    auto explain = find<hoxSurface_ExplainTarget_Fn>("hoxSurface_ExplainTarget");
    ASSERT_NE(getInfo, nullptr);
    ASSERT_NE(explain, nullptr);
    hoxLibraryInfo info = hoxtest::sizedRecord<hoxLibraryInfo>();
    ASSERT_EQ(getInfo(&info), hoxStatus_Ok);
    EXPECT_EQ(info.versionMajor, uint32_t(HOX_VERSION_MAJOR));
    EXPECT_EQ(info.versionMinor, uint32_t(HOX_VERSION_MINOR));
    // An L4A4 target from a LUM_ALPHA16 source has no conversion.
    uint8_t pixels[64] = {};
    SurfaceDesc source{0, hoxFormat_LUM_ALPHA16, hoxTiling_Linear, pixels, 8, 4, 0, 0};
    SurfaceDesc target{0, hoxFormat_L4A4, hoxTiling_Linear, pixels, 4, 4, 0, 0};
    TargetRect rect{0, 0, 4, 4};
    float one = 1.0f;
    uint32_t flags = hoxTargetFlag_PortableOnly;
    RawTransferRequest request{source, 0, 0, 4, 4, 1, &target, &rect, &one, &one, &flags};
    hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
    ASSERT_EQ(explain(nullptr, &request, 0, &report), hoxStatus_Ok);
    EXPECT_EQ(report.path, uint32_t(hoxPath_Untouched));
    EXPECT_EQ(report.refusal, uint32_t(hoxRefusal_FormatPair));
    EXPECT_EQ(explain(nullptr, &request, 1, &report), hoxStatus_InvalidArgument);
}

}  // namespace
