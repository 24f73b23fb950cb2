// Replays a sample of the fuzz corpus with two threads at once against one
// context, each over its own guarded copy of the case's surfaces, and checks
// both against the case run alone: the hostile requests of the corpus, not
// only the stress test's friendly keys, must come out the same whatever
// another thread does meanwhile. The fuzzer runs every input so with
// HOX_FUZZ_THREADS=2 (`make fuzz`).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "hardening/hostile_request.h"
#include "hardening/hostile_transfer.h"
#include "hox.h"
#include "support/fuzz_corpus.h"

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every HOX_TWO_THREAD_STRIDE-th input (default 12, about 270 of them;
// 1 replays the whole corpus), and every minimised finding, the inputs
// that once broke something.
bool inSample(const std::filesystem::path &file, size_t index) {
    const char *text = std::getenv("HOX_TWO_THREAD_STRIDE");
    const size_t stride = text != nullptr && std::atoi(text) > 0 ? size_t(std::atoi(text)) : 12;
    return index % stride == 0 || file.filename().string().rfind("finding-", 0) == 0;
}

TEST(TwoThreadReplay, CorpusSampleGivesTheBytesOfTheRunAlone) {
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    const std::vector<std::filesystem::path> files = hoxtest::fuzzCorpusFiles();
    ASSERT_GE(files.size(), 50u) << "the corpus is missing";
    uint32_t inputs = 0, compared = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!inSample(files[i], i)) continue;
        const std::vector<uint8_t> bytes = readFile(files[i]);
        const hoxtest::HostileCase c = hoxtest::decodeHostileCase(bytes.data(), bytes.size());
        hoxtest::CaseOutcome calls = hoxtest::runLifecycleCalls(c.lifecycle, &context);
        ASSERT_TRUE(calls.ok) << files[i].filename().string() << ": " << calls.failure;
        hoxtest::CaseOutcome paired = hoxtest::crossCheckTwoThreads(c, context);
        EXPECT_TRUE(paired.ok) << files[i].filename().string() << ": " << paired.failure;
        ++inputs;
        compared += paired.crossChecked;
    }
    // Most inputs have targets to compare; an empty comparison would pass anything.
    EXPECT_GE(inputs, 100u);
    EXPECT_GE(compared, inputs);
    if (context != nullptr) hoxContext_Destroy(context);
}

}  // namespace
