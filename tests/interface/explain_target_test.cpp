// hoxSurface_ExplainTarget and hoxLibrary_GetInfo: the reasons and paths the
// dry run reports, its agreement with the transfer over the fuzz corpus, the
// refusal of tiled rectangles past the layouts' limit, and the counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "hardening/hostile_request.h"
#include "hardening/hostile_transfer.h"
#include "hox.h"
#include "platform/executable_memory.h"
#include "support/code_tier.h"
#include "support/fuzz_corpus.h"
#include "support/transfer_request.h"
#include "transfer/routine_cache.h"
#include "format/routine_key.h"
#include "transfer/transfer_counters.h"
#include "support/versioned_record.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

// Runs hoxSurface_ExplainTarget on single targets and holds its report against what the library
// does. In the tests that also transfer, the same request goes to hoxSurface_RawTransfer after the
// report is taken, and the path is confirmed from the change in hox::transferCounters and from the
// target's bytes. The counters, the routine cache and the executable-memory fault setting belong
// to the process, so counters are compared as differences and the fixture resets the other two
// around each test. The last test repeats the comparison for the requests stored in the fuzz
// corpus.
constexpr uint32_t kScaled = hoxTargetFlag_Scaled;
// Keeps a target away from generated routines, so a case can reach the portable path's own
// decision even where a routine would serve the pair.
constexpr uint32_t kPortableOnly = hoxTargetFlag_PortableOnly;

// Pitch is in bytes and height in rows: 64 pixels of A8R8G8B8 at 4 bytes each need a pitch of 256,
// the same 64 in R5G6B5 need 128.
struct SurfaceShape {
    uint32_t format, tiling, pitch, height;
};

// One row of the table: a request with a single target, and the report expected for it. Rows are
// filled by position, so a field added or moved here shifts the values in every row of kCases.
struct ExplainCase {
    const char *what;
    SurfaceShape source;
    // The source rectangle always starts at 0, 0; only its size varies between cases.
    uint32_t srcWidth, srcHeight;
    SurfaceShape target;
    TargetRect rect;
    // Passed on whether or not kScaled is set, because unflagged factors can still matter: one
    // case below is refused for a factor of 2 without the flag.
    float scaleX, scaleY;
    uint32_t flags;
    hoxTargetPath path;
    // hoxRefusal_None goes with every path except hoxPath_Untouched, and an untouched target
    // always names a reason. A new row has to keep the two in step.
    hoxRefusal refusal;
};

const ExplainCase kCases[] = {
    {"whole tiles, a fragment pair: a routine", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 256, 32}, 64, 32,
     {hoxFormat_R5G6B5, hoxTiling_Linear, 128, 32}, {0, 0, 64, 32}, 1, 1, 0, hoxPath_Routine, hoxRefusal_None},
    {"the same, portable-only", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 256, 32}, 64, 32,
     {hoxFormat_R5G6B5, hoxTiling_Linear, 128, 32}, {0, 0, 64, 32}, 1, 1, kPortableOnly, hoxPath_PortableUnscaled,
     hoxRefusal_None},
    {"not whole tiles: the portable unscaled path", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 256, 32}, 63, 32,
     {hoxFormat_R5G6B5, hoxTiling_Linear, 128, 32}, {0, 0, 63, 32}, 1, 1, 0, hoxPath_PortableUnscaled,
     hoxRefusal_None},
    {"scaled and repeated: the general path", {hoxFormat_R5G6B5, hoxTiling_Linear, 32, 16}, 16, 16,
     {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 32}, {0, 0, 32, 32}, 1, 1, kScaled, hoxPath_PortableGeneral,
     hoxRefusal_None},
    {"no converter for the pair", {hoxFormat_LUM_ALPHA16, hoxTiling_Linear, 32, 8}, 8, 8,
     {hoxFormat_L4A4, hoxTiling_Linear, 32, 8}, {0, 0, 8, 8}, 1, 1, kPortableOnly, hoxPath_Untouched,
     hoxRefusal_FormatPair},
    {"8-bit pixels into blocks", {hoxFormat_L8, hoxTiling_Linear, 8, 8}, 8, 8,
     {hoxFormat_BLOCK64_A, hoxTiling_Linear, 8, 8}, {0, 0, 9, 8}, 1, 1, kPortableOnly, hoxPath_Untouched,
     hoxRefusal_FormatPair},
    {"24-bit pixels have no tile in TILED_2K", {hoxFormat_B8G8R8, hoxTiling_Linear, 96, 8}, 32, 8,
     {hoxFormat_B8G8R8, hoxTiling_Tiled2K, 96, 8}, {0, 0, 32, 8}, 1, 1, 0, hoxPath_Untouched,
     hoxRefusal_NotAddressable},
    {"a tiled rectangle reaching past its surface", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 32}, 32, 32,
     {hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 256, 32}, {40, 0, 32, 32}, 1, 1, kPortableOnly, hoxPath_Untouched,
     hoxRefusal_RectangleDoesNotFit},
    // A routine applies no origin, so it never serves a tiled target whose
    // origin the portable path applies: the same result, refused, either way.
    {"the same offered to a routine", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 32},
     32, 32, {hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 256, 32}, {40, 0, 32, 32}, 1, 1, 0, hoxPath_Untouched,
     hoxRefusal_RectangleDoesNotFit},
    {"the same at origin 0, served by a routine", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 32},
     32, 32, {hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 256, 32}, {0, 0, 32, 32}, 1, 1, 0, hoxPath_Routine,
     hoxRefusal_None},
    {"a scaled target with a zero factor", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 8}, 32, 8,
     {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 8}, {0, 0, 32, 8}, 0, 1, kScaled, hoxPath_Untouched,
     hoxRefusal_ScaleFactors},
    {"a factor of 2 gives single pixels no step", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 8}, 32, 8,
     {hoxFormat_A8R8G8B8, hoxTiling_Linear, 256, 16}, {0, 0, 64, 16}, 2, 2, kScaled, hoxPath_Untouched,
     hoxRefusal_ScaleFactors},
    {"a tiled rectangle reaching column 2048", {hoxFormat_L8, hoxTiling_Linear, 16, 16}, 16, 16,
     {hoxFormat_L8, hoxTiling_Tiled2K, 4096, 32}, {2040, 0, 16, 16}, 1, 1, 0, hoxPath_Untouched,
     hoxRefusal_BeyondTiledLimit},
    {"a tiled rectangle ending at column 2048", {hoxFormat_L8, hoxTiling_Linear, 16, 16}, 16, 16,
     {hoxFormat_L8, hoxTiling_Tiled2K, 4096, 32}, {2032, 0, 16, 16}, 1, 1, 0, hoxPath_PortableUnscaled,
     hoxRefusal_None},
    // Unflagged factors still space the general path's writes, unclipped by
    // the rectangle: groups read at x land at 2x, past column 2047.
    {"general-path writes reaching column 2048", {hoxFormat_L8, hoxTiling_Linear, 1100, 1}, 1100, 1,
     {hoxFormat_L8, hoxTiling_Tiled2K, 4096, 32}, {0, 0, 1000, 1}, 2, 1, 0, hoxPath_Untouched,
     hoxRefusal_BeyondTiledLimit},
    {"the same writes at factor 1", {hoxFormat_L8, hoxTiling_Linear, 1100, 1}, 1100, 1,
     {hoxFormat_L8, hoxTiling_Tiled2K, 4096, 32}, {0, 0, 1000, 1}, 1, 1, 0, hoxPath_PortableGeneral,
     hoxRefusal_None},
    {"an empty source rectangle", {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 8}, 0, 8,
     {hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 8}, {0, 0, 0, 8}, 1, 1, kPortableOnly, hoxPath_Untouched,
     hoxRefusal_EmptyRectangle},
};

// Gives each test an empty routine cache and working executable memory, whatever the test before
// it did.
class ExplainTarget : public ::testing::Test {
protected:
    // A routine left by an earlier test would turn a generation into a cache hit, and would serve
    // a target that is expected to go portable when no memory can be had.
    void SetUp() override { hox::clearRoutineCache(); }
    void TearDown() override {
        // One test ends with the fault still set to Always. Resetting it here, not in the test
        // body, also covers a test that an ASSERT ended early.
        hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::None);
        hox::clearRoutineCache();
    }
};

// Each case is explained, then transferred: the report names the path whose
// counter moves, and an untouched target keeps every byte.
TEST_F(ExplainTarget, ReportsThePathAndReasonTheTransferThenTakes) {
    for (const ExplainCase &c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.path == hoxPath_Routine && !hoxtest::kBuildMakesRoutines) continue;
        GuardedSurface src(c.source.format, c.source.tiling, c.source.pitch, c.source.height);
        GuardedSurface dst(c.target.format, c.target.tiling, c.target.pitch, c.target.height);
        for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i * 7 + 1);
        dst.fill(0xC4);
        TransferRequest request(src.desc(), 0, 0, c.srcWidth, c.srcHeight);
        request.addTarget(dst.desc(), c.rect, c.scaleX, c.scaleY, c.flags);

        hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
        ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 0, &report), hoxStatus_Ok);
        EXPECT_EQ(report.path, uint32_t(c.path));
        EXPECT_EQ(report.refusal, uint32_t(c.refusal));
        EXPECT_EQ(report.tier, uint32_t(c.path == hoxPath_Routine ? hoxtest::kSuiteTier : hoxTier_Portable));
        for (uint8_t b : dst.snapshot()) ASSERT_EQ(b, 0xC4) << "the dry run wrote";

        hox::TransferCounters before = hox::transferCounters();
        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
        const hox::TransferCounters &after = hox::transferCounters();
        EXPECT_EQ(after.targetsServedByRoutine - before.targetsServedByRoutine, c.path == hoxPath_Routine ? 1u : 0u);
        bool portable = c.path == hoxPath_PortableUnscaled || c.path == hoxPath_PortableGeneral;
        EXPECT_EQ(after.targetsServedPortably - before.targetsServedPortably, portable ? 1u : 0u);
        EXPECT_EQ(after.targetsPortableUnscaled - before.targetsPortableUnscaled,
                  c.path == hoxPath_PortableUnscaled ? 1u : 0u);
        EXPECT_EQ(after.targetsPortableGeneral - before.targetsPortableGeneral,
                  c.path == hoxPath_PortableGeneral ? 1u : 0u);
        EXPECT_EQ(after.targetsUntouched - before.targetsUntouched, c.path == hoxPath_Untouched ? 1u : 0u);
        std::vector<uint8_t> bytes = dst.snapshot();
        bool unchanged = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xC4; });
        EXPECT_EQ(unchanged, c.path == hoxPath_Untouched);
    }
}

TEST_F(ExplainTarget, DecodesTheRoutineKey) {
    // A8R8G8B8 LINEAR 64 x 32 into R5G6B5 TILED_2K, repeated 2 x 4 times.
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 256, 32);
    GuardedSurface dst(hoxFormat_R5G6B5, hoxTiling_Tiled2K, 256, 128);
    TransferRequest request(src.desc(), 0, 0, 64, 32);
    request.addTarget(dst.desc(), targetRect(0, 0, 128, 128), 1.0f, 1.0f, kScaled);
    dst.desc().variant = 2;
    request.addTarget(dst.desc(), targetRect(0, 0, 64, 32));
    hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
    ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 0, &report), hoxStatus_Ok);
    EXPECT_EQ(report.routineKey, hox::packRoutineKey(request.get(), 0));
    EXPECT_EQ(report.routineKey, 0x9FD014Fu);
    EXPECT_EQ(report.sourceFormatIndex, 15u);
    EXPECT_EQ(report.targetFormatIndex, 10u);
    EXPECT_EQ(report.sourceTiling, 0u);
    EXPECT_EQ(report.targetTiling, 1u);
    EXPECT_EQ(report.alignedX, 1u);
    EXPECT_EQ(report.alignedY, 1u);
    EXPECT_EQ(report.repeatX, 2u);
    EXPECT_EQ(report.repeatY, 4u);
    EXPECT_EQ(report.path, uint32_t(hoxPath_PortableGeneral));
    ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 1, &report), hoxStatus_Ok);
    EXPECT_EQ(report.targetVariant, 2u);
    EXPECT_EQ(report.sourceVariant, 0u);
    EXPECT_EQ(report.repeatX, 1u);
}

// Each refused call must leave the caller's report as it was, which a recognisable fill of 0x5E
// makes visible.
TEST_F(ExplainTarget, RefusesNullPointersAndIndicesOutOfRange) {
    GuardedSurface src(hoxFormat_L8, hoxTiling_Linear, 8, 8);
    TransferRequest request(src.desc(), 0, 0, 8, 8);
    // The source serves as its own target; nothing is transferred in this test.
    request.addTarget(src.desc(), targetRect(0, 0, 8, 8));
    hoxTargetReport report;
    std::memset(&report, 0x5E, sizeof report);
    hoxTargetReport untouched = report;
    EXPECT_EQ(hoxSurface_ExplainTarget(nullptr, nullptr, 0, &report), hoxStatus_InvalidArgument);
    EXPECT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 0, nullptr), hoxStatus_InvalidArgument);
    // The request holds one target, so index 1 is the first one out of range.
    EXPECT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 1, &report), hoxStatus_InvalidArgument);
    EXPECT_EQ(std::memcmp(&report, &untouched, sizeof report), 0);
    EXPECT_EQ(hoxLibrary_GetInfo(nullptr), hoxStatus_InvalidArgument);
}

// Where the system refuses executable memory, no new routine can be made:
// the report and the transfer both go portable; a cached routine still
// serves.
TEST_F(ExplainTarget, WithoutExecutableMemoryTheTargetGoesPortable) {
    HOXTEST_SKIP_WITHOUT_ROUTINES();
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 256, 32);
    GuardedSurface dst(hoxFormat_R5G6B5, hoxTiling_Linear, 128, 32);
    TransferRequest request(src.desc(), 0, 0, 64, 32);
    request.addTarget(dst.desc(), targetRect(0, 0, 64, 32));
    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::Always);
    hoxLibraryInfo info = hoxtest::sizedRecord<hoxLibraryInfo>();
    ASSERT_EQ(hoxLibrary_GetInfo(&info), hoxStatus_Ok);
    EXPECT_EQ(info.codeTier, uint32_t(hoxTier_Portable));
    hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
    ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 0, &report), hoxStatus_Ok);
    EXPECT_EQ(report.path, uint32_t(hoxPath_PortableUnscaled));
    hox::TransferCounters before = hox::transferCounters();
    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
    EXPECT_EQ(hox::transferCounters().generationFailures - before.generationFailures, 1u);
    EXPECT_EQ(hox::transferCounters().targetsServedPortably - before.targetsServedPortably, 1u);

    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::None);
    ASSERT_EQ(hoxLibrary_GetInfo(&info), hoxStatus_Ok);
    EXPECT_EQ(info.codeTier, uint32_t(hoxtest::kSuiteTier));
    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);  // generates and caches it
    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::Always);
    ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 0, &report), hoxStatus_Ok);
    EXPECT_EQ(report.path, uint32_t(hoxPath_Routine));
    before = hox::transferCounters();
    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
    EXPECT_EQ(hox::transferCounters().targetsServedByRoutine - before.targetsServedByRoutine, 1u);
}

TEST_F(ExplainTarget, LibraryInfoGivesTheVersionAndTheCounters) {
    HOXTEST_SKIP_WITHOUT_ROUTINES();
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 256, 32);
    GuardedSurface dst(hoxFormat_R5G6B5, hoxTiling_Linear, 128, 32);
    GuardedSurface refused(hoxFormat_A8B8G8R8, hoxTiling_Linear, 256, 32);
    TransferRequest request(src.desc(), 0, 0, 64, 32);
    request.addTarget(dst.desc(), targetRect(0, 0, 64, 32));
    request.addTarget(dst.desc(), targetRect(0, 0, 64, 32), 1.0f, 1.0f, kPortableOnly);
    request.addTarget(dst.desc(), targetRect(0, 0, 64, 32));
    request.addTarget(refused.desc(), targetRect(0, 0, 64, 32), 0.0f, 1.0f, kScaled);
    hoxLibraryInfo before = hoxtest::sizedRecord<hoxLibraryInfo>(), after = before;
    ASSERT_EQ(hoxLibrary_GetInfo(&before), hoxStatus_Ok);
    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
    ASSERT_EQ(hoxLibrary_GetInfo(&after), hoxStatus_Ok);
    EXPECT_EQ(after.versionMajor, uint32_t(HOX_VERSION_MAJOR));
    EXPECT_EQ(after.versionMinor, uint32_t(HOX_VERSION_MINOR));
    EXPECT_EQ(after.versionPatch, uint32_t(HOX_VERSION_PATCH));
    EXPECT_EQ(after.codeTier, uint32_t(hoxtest::kSuiteTier));
    EXPECT_EQ(after.targetsSeen - before.targetsSeen, 4u);
    EXPECT_EQ(after.routinesGenerated - before.routinesGenerated, 1u);
    EXPECT_EQ(after.cacheHits - before.cacheHits, 1u);
    EXPECT_EQ(after.generationFailures - before.generationFailures, 0u);
    EXPECT_EQ(after.targetsServedByRoutine - before.targetsServedByRoutine, 2u);
    EXPECT_EQ(after.targetsServedPortably - before.targetsServedPortably, 1u);
    EXPECT_EQ(after.targetsUntouched - before.targetsUntouched, 1u);
    EXPECT_EQ(after.targetsPortableUnscaled - before.targetsPortableUnscaled, 1u);
    EXPECT_EQ(after.targetsPortableGeneral - before.targetsPortableGeneral, 0u);
}

// A 4096 x 4096 tiled target would have its 2048 x 2048 corner written four
// times over: it is refused whole on both paths, and a 2048 x 2048 rectangle
// on the same surface is still served.
TEST_F(ExplainTarget, TiledTargetBeyondTheLimitIsRefusedWholeOnBothPaths) {
    constexpr uint32_t kSide = 4096;
    GuardedSurface src(hoxFormat_R5G6B5, hoxTiling_Linear, kSide * 2, kSide);
    GuardedSurface dst(hoxFormat_R5G6B5, hoxTiling_Tiled2K, kSide * 2, kSide);
    for (size_t i = 0; i < src.size(); ++i) src.bytes()[i] = static_cast<uint8_t>(i * 13 + 5);
    dst.fill(0x3C);
    for (uint32_t flags : {0u, kPortableOnly}) {
        SCOPED_TRACE(flags);
        TransferRequest request(src.desc(), 0, 0, kSide, kSide);
        request.addTarget(dst.desc(), targetRect(0, 0, kSide, kSide), 1.0f, 1.0f, flags);
        hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
        ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 0, &report), hoxStatus_Ok);
        EXPECT_EQ(report.path, uint32_t(hoxPath_Untouched));
        EXPECT_EQ(report.refusal, uint32_t(hoxRefusal_BeyondTiledLimit));
        ASSERT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
        const uint8_t *bytes = dst.bytes();
        EXPECT_TRUE(std::all_of(bytes, bytes + dst.size(), [](uint8_t b) { return b == 0x3C; }));
    }
    // Within the limit: the routine serves it (the portable path, in a build
    // without routines).
    TransferRequest within(src.desc(), 0, 0, 2048, 2048);
    within.addTarget(dst.desc(), targetRect(0, 0, 2048, 2048));
    hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
    ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, within.get(), 0, &report), hoxStatus_Ok);
    EXPECT_EQ(report.path, uint32_t(hoxtest::kBuildMakesRoutines ? hoxPath_Routine : hoxPath_PortableUnscaled));
    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, within.get()), hoxStatus_Ok);
    EXPECT_NE(dst.bytes()[0], 0x3C);

    // A tiled source read past column 2047 refuses every target.
    GuardedSurface tiledSource(hoxFormat_R5G6B5, hoxTiling_Tiled2K, kSide * 2, 64);
    GuardedSurface linear(hoxFormat_R5G6B5, hoxTiling_Linear, 64 * 2, 64);
    linear.fill(0x3C);
    TransferRequest fromTiled(tiledSource.desc(), 2000, 0, 64, 64);
    fromTiled.addTarget(linear.desc(), targetRect(0, 0, 64, 64), 1.0f, 1.0f, kPortableOnly);
    ASSERT_EQ(hoxSurface_ExplainTarget(nullptr, fromTiled.get(), 0, &report), hoxStatus_Ok);
    EXPECT_EQ(report.refusal, uint32_t(hoxRefusal_BeyondTiledLimit));
    ASSERT_EQ(hoxSurface_RawTransfer(nullptr, fromTiled.get()), hoxStatus_Ok);
    for (uint8_t b : linear.snapshot()) ASSERT_EQ(b, 0x3C);
}

// Every hostile request of the corpus, explained target by target before it
// runs: the dry run writes nothing and changes no counter or cache entry,
// and the transfer then serves and leaves exactly what the reports said.
TEST_F(ExplainTarget, AgreesWithTheTransferOverTheFuzzCorpus) {
    std::vector<std::filesystem::path> files = hoxtest::fuzzCorpusFiles();
    ASSERT_GE(files.size(), 50u) << "the corpus is missing";
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    uint32_t explained = 0, untouched = 0, byRoutine = 0;
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        hoxtest::HostileCase c = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
        hoxtest::CaseOutcome outcome = hoxtest::checkExplanations(c, context);
        EXPECT_TRUE(outcome.ok) << file.filename().string() << ": " << outcome.failure;
        explained += outcome.explained;
        untouched += outcome.untouched;
        byRoutine += outcome.servedByRoutine;
    }
    hoxContext_Destroy(context);
    // The corpus holds targets of every kind.
    EXPECT_GT(explained, 1000u);
    EXPECT_GT(untouched, 100u);
    if (hoxtest::kBuildMakesRoutines) {
        EXPECT_GT(byRoutine, 10u);
    }
}

}  // namespace
