// Replays the fuzzer's corpus (tests/fuzz/corpus: hand-checked cases and every
// hostile request found to matter) through the guarded runner, in every
// build of the test suite, the sanitized one and the Windows one included,
// and compares the generated and portable paths wherever both serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hardening/hostile_request.h"
#include "hardening/hostile_transfer.h"
#include "hox.h"
#include "support/code_tier.h"
#include "support/fuzz_corpus.h"

namespace {

using hoxtest::CaseOutcome;
using hoxtest::HostileCase;

// Replays each corpus file against one live context: the bytes are decoded, the case's lifecycle
// calls are made, the transfer runs between guard pages, the routine and portable results are
// compared, and the reference requests are repeated to show that later transfers still give the
// same bytes. A second test encodes hand-built cases and decodes them again. Both tests share the
// fixture's context pointer, which lifecycle calls may replace, so it has to be read afresh after
// them.
class HostileRequests : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok); }
    // A context left alive would make the next SetUp fail, since a second Create is answered with
    // hoxStatus_ContextExists. The pointer is null here if Create failed while the context was
    // being recreated.
    void TearDown() override {
        if (context != nullptr) hoxContext_Destroy(context);
    }
    hoxContext *context = nullptr;
};

// Binary mode keeps Windows from translating line ends inside the encoded bytes. A file that
// cannot be opened gives an empty vector, which the decoder reads as zeros.
std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(HostileRequests, EveryCorpusInputIsHandledSafelyAndTransfersStayCorrect) {
    std::vector<std::filesystem::path> files = hoxtest::fuzzCorpusFiles();
    ASSERT_GE(files.size(), 50u) << "the corpus is missing";
    // The first call in the process stores the reference outputs that later calls compare with, so
    // it comes before the corpus is replayed.
    CaseOutcome reference = hoxtest::checkReferenceTransfers(context);
    ASSERT_TRUE(reference.ok) << reference.failure;
    uint32_t crossChecked = 0;
    for (const auto &file : files) {
        std::vector<uint8_t> bytes = readFile(file);
        HostileCase c = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
        // Takes the pointer's address because kRecreateContext destroys the context and stores a
        // new one; the calls below must use that one.
        CaseOutcome calls = hoxtest::runLifecycleCalls(c.lifecycle, &context);
        EXPECT_TRUE(calls.ok) << file.filename().string() << ": " << calls.failure;
        CaseOutcome outcome = hoxtest::runHostileCase(c, context);
        EXPECT_TRUE(outcome.ok) << file.filename().string() << ": " << outcome.failure;
        // Reruns each unflagged, same-size target alone, and counts those that a routine served
        // and the portable path also wrote.
        CaseOutcome cross = hoxtest::crossCheckPaths(c, context);
        EXPECT_TRUE(cross.ok) << file.filename().string() << ": " << cross.failure;
        crossChecked += cross.crossChecked;
        // Repeated after every file, so that lasting damage to the context, routine cache or FPU
        // state is reported with the input it followed.
        reference = hoxtest::checkReferenceTransfers(context);
        EXPECT_TRUE(reference.ok) << "after " << file.filename().string() << ": " << reference.failure;
    }
    // The seeds that reach the generated path are among them.
    if (hoxtest::kBuildMakesRoutines) {
        // A cross-check that compared nothing also returns ok, so this floor keeps the comparison
        // from passing empty. Without generated routines the count stays 0, hence the condition.
        EXPECT_GE(crossChecked, 10u);
    }
}

// The seeds are written from decoded cases; decoding them must give the
// cases back, or the corpus would not hold what its file names say.
TEST_F(HostileRequests, EncodingGivesBackTheCase) {
    HostileCase c;
    c.source.format = 0x12345678;
    c.source.tiling = 7;
    // The magnitude of this pitch is 2^31 bytes, so a single row would exceed kMaxSourceBytes.
    // With height 0 the clamp has nothing to lower.
    c.source.pitch = 0x80000000u;
    c.source.height = 0;
    c.source.variant = 0xFFFFFFFF;
    c.source.placement = hoxtest::Placement::Padded;
    c.source.padding = 13;
    c.srcX = 1;
    c.srcY = 0xFFFFFFFF;
    c.srcWidth = 65536;
    c.srcHeight = 3;
    c.sourceSeed = 42;
    c.targetCount = hoxtest::kMaxHostileTargets;
    for (uint32_t i = 0; i < c.targetCount; ++i) {
        c.targets[i].surface.format = i == 0 ? uint32_t(hoxFormat_LUM_ALPHA16) : 0x0800 + i;
        c.targets[i].surface.tiling = i % 4;
        c.targets[i].surface.pitch = 100 + i;
        c.targets[i].surface.height = 70000 + i;  // clamped by the decoder
        c.targets[i].rect = TargetRect{-1, int32_t(i), int32_t(0x80000000u), 5};
        c.targets[i].scaleX = i == 1 ? 0.5f : 1.0f / 3.0f + float(i);
        c.targets[i].scaleY = -0.0f;
        c.targets[i].flags = i == 2 ? 0xFFFFFFF0u : i % 4;
    }
    std::vector<uint8_t> bytes = hoxtest::encodeHostileCase(c);
    HostileCase d = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
    EXPECT_EQ(d.source.format, c.source.format);
    EXPECT_EQ(d.source.tiling, c.source.tiling);
    EXPECT_EQ(d.source.pitch, c.source.pitch);
    EXPECT_EQ(d.source.height, 0u);
    EXPECT_EQ(d.source.placement, hoxtest::Placement::Padded);
    EXPECT_EQ(d.source.padding, 13u);
    EXPECT_EQ(d.srcY, c.srcY);
    EXPECT_EQ(d.srcWidth, c.srcWidth);
    ASSERT_EQ(d.targetCount, c.targetCount);
    for (uint32_t i = 0; i < c.targetCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.targets[i].surface.format, c.targets[i].surface.format);
        EXPECT_EQ(d.targets[i].surface.tiling, c.targets[i].surface.tiling);
        EXPECT_EQ(d.targets[i].surface.pitch, c.targets[i].surface.pitch);
        // Target 0 declares 100 x 70000 = 7,000,000 bytes against a limit of 1,048,576, so its
        // height can come back as 10485 at most and is not compared with the input. The 64-bit
        // product cannot wrap into range.
        EXPECT_LE(uint64_t(d.targets[i].surface.pitch) * d.targets[i].surface.height, hoxtest::kMaxSurfaceBytes);
        EXPECT_EQ(std::memcmp(&d.targets[i].rect, &c.targets[i].rect, sizeof(TargetRect)), 0);
        EXPECT_EQ(std::memcmp(&d.targets[i].scaleX, &c.targets[i].scaleX, sizeof(float)), 0);
        // Compared as bytes because -0.0f == 0.0f, which would hide a lost sign.
        EXPECT_EQ(std::memcmp(&d.targets[i].scaleY, &c.targets[i].scaleY, sizeof(float)), 0);
        EXPECT_EQ(d.targets[i].flags, c.targets[i].flags);
    }
    // A tile-shaped case comes back from its shaped encoding, and a mutated
    // size keeps the shape: 128 x (1 + w % 4) by 64 x (1 + h % 2).
    HostileCase shaped;
    // 128 pixels of 4 bytes make the source pitch 512, and 2 bytes a pixel make the target's 256:
    // the surfaces just hold the rectangle, so shaping leaves them unchanged.
    shaped.source.pitch = 512;
    shaped.source.height = 128;
    shaped.srcWidth = 128;
    shaped.srcHeight = 128;
    shaped.targetCount = 1;
    shaped.targets[0].surface = hoxtest::HostileSurfaceShape{hoxFormat_R5G6B5, hoxTiling_Tiled2K, 256, 128, 0,
                                                     hoxtest::Placement::FlushEnd, 0};
    shaped.targets[0].rect = TargetRect{0, 0, 128, 128};
    bytes = hoxtest::encodeHostileCase(shaped, true);
    d = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
    EXPECT_EQ(d.srcWidth, 128u);
    EXPECT_EQ(d.srcHeight, 128u);
    EXPECT_EQ(d.source.pitch, 512u);
    EXPECT_EQ(d.targets[0].surface.pitch, 256u);
    EXPECT_EQ(d.targets[0].rect.width, 128);
    // The index is tied to the encoder's byte layout and must move with it. 7 % 4 = 3 gives 128 x
    // (1 + 3) = 512 pixels, hence pitches of 2048 and 1024 below.
    bytes[40] = 7;  // srcWidth 7 becomes 128 x 4
    d = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
    EXPECT_EQ(d.srcWidth, 512u);
    EXPECT_EQ(d.source.pitch, 2048u);
    EXPECT_EQ(d.targets[0].surface.pitch, 1024u);
    EXPECT_EQ(d.targets[0].rect.width, 512);

    shaped.memoryFaults = true;
    bytes = hoxtest::encodeHostileCase(shaped, true);
    EXPECT_TRUE(hoxtest::decodeHostileCase(bytes.data(), bytes.size()).memoryFaults);

    // Bottom-up pitches, shared memory, null entries and lifecycle calls
    // survive the encoding, and a shared target takes its owner's size.
    HostileCase hostile;
    // A bottom-up source with rows of 256 bytes; 256 x 16 = 4096 is under the source limit, so the
    // height survives.
    hostile.source = hoxtest::HostileSurfaceShape{hoxFormat_A8R8G8B8, hoxTiling_Linear, 0u - 256u, 16, 0,
                                          hoxtest::Placement::FlushStart, 0};
    hostile.srcWidth = 64;
    hostile.srcHeight = 16;
    hostile.targetCount = 3;
    hostile.targets[0].surface = hoxtest::HostileSurfaceShape{hoxFormat_R5G6B5, hoxTiling_Linear, 128, 16, 0,
                                                      hoxtest::Placement::FlushEnd, 0};
    // The pitch of 128 and FlushEnd declared above give way to the source's values, as the checks
    // on target 0 show.
    hostile.targets[0].memory = hoxtest::kSourceMemory;
    hostile.targets[1].surface = hostile.targets[0].surface;
    hostile.targets[2].surface = hostile.targets[0].surface;
    // Only an earlier target can lend its memory, so target 2 may name target 1 but not the
    // reverse.
    hostile.targets[2].memory = 1;
    hostile.nullEntry = hoxtest::NullEntry::Request;
    hostile.lifecycle = hoxtest::kRecreateContext | hoxtest::kCallWithNulls;
    bytes = hoxtest::encodeHostileCase(hostile);
    d = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
    EXPECT_EQ(d.source.pitch, 0u - 256u);
    EXPECT_EQ(d.source.height, 16u);
    EXPECT_EQ(d.targets[0].memory, hoxtest::kSourceMemory);
    EXPECT_EQ(d.targets[0].surface.pitch, 0u - 256u);
    EXPECT_EQ(d.targets[0].surface.placement, hoxtest::Placement::FlushStart);
    EXPECT_EQ(d.targets[1].memory, hoxtest::kOwnMemory);
    EXPECT_EQ(d.targets[2].memory, 1);
    EXPECT_EQ(d.targets[2].surface.pitch, 128u);
    EXPECT_EQ(d.nullEntry, hoxtest::NullEntry::Request);
    EXPECT_EQ(d.lifecycle, hostile.lifecycle);
    EXPECT_FALSE(d.targets[1].steered);

    // Null arrays are passed only when there are no targets, so the default count of 0 is kept.
    HostileCase none;
    none.nullArrays = true;
    bytes = hoxtest::encodeHostileCase(none);
    d = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
    EXPECT_EQ(d.targetCount, 0u);
    EXPECT_TRUE(d.nullArrays);
}

}  // namespace
