// Executable memory: published code runs, is not writable, and failures are
// ordinary null results.
#include "platform/executable_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/routine_call.h"
#include "platform/wide_routine_call.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using hox::ExecutableMemoryFaults;

struct FaultReset {
    ~FaultReset() { hox::setExecutableMemoryFaults(ExecutableMemoryFaults::None); }
};

#if defined(__x86_64__)
// mov qword [rdi], rsi ; ret
const uint8_t kStoreSourceAddress[] = {0x48, 0x89, 0x37, 0xC3};
using SourceAddress = uint64_t;
#else
// mov dword [edi], esi ; ret
const uint8_t kStoreSourceAddress[] = {0x89, 0x37, 0xC3};
using SourceAddress = uint32_t;
#endif

// Runs the published code with esi/rsi = source and edi/rdi = target, through
// the call of the tier this build runs (x86-64 has no MMX tier).
void runStore(const void *code, const uint8_t *source, SourceAddress *target) {
#if defined(__x86_64__)
    hox::callWideRoutine(hox::WideRoutineArguments{code, source, reinterpret_cast<uint8_t *>(target), 0, 0, 1, 1});
#else
    hox::callTransferRoutine(code, source, reinterpret_cast<uint8_t *>(target), 0);
#endif
}

#if !defined(_WIN32)
// The permissions column of /proc/self/maps for the mapping holding `address`.
std::string mappingPermissions(const void *address) {
    const uintptr_t where = reinterpret_cast<uintptr_t>(address);
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return "";
    char line[512];
    std::string found;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0, end = 0;
        char permissions[8] = {};
        if (std::sscanf(line, "%llx-%llx %7s", &start, &end, permissions) == 3 && where >= start &&
            where < end) {
            found = permissions;
            break;
        }
    }
    std::fclose(maps);
    return found;
}
#endif

TEST(ExecutableMemory, PublishedCodeHoldsTheBytesRunsAndIsNotWritable) {
    const uint32_t before = hox::liveExecutableBlocks();
    const void *code = hox::publishExecutableCode(kStoreSourceAddress, sizeof kStoreSourceAddress);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(hox::liveExecutableBlocks(), before + 1);
    EXPECT_EQ(std::memcmp(code, kStoreSourceAddress, sizeof kStoreSourceAddress), 0);

    SourceAddress written = 0;
    const uint8_t source[4] = {};
    runStore(code, source, &written);
    EXPECT_EQ(written, static_cast<SourceAddress>(reinterpret_cast<uintptr_t>(source)));

#if defined(_WIN32)
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(code, &info, sizeof info), 0u);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
#else
    EXPECT_EQ(mappingPermissions(code).substr(0, 3), "r-x");
#endif

    hox::releaseExecutableCode(code);
    EXPECT_EQ(hox::liveExecutableBlocks(), before);
}

TEST(ExecutableMemory, LargeBlocksKeepEveryByte) {
    // 10000 bytes span more than two 4096-byte pages, so the copy has to be right across page
    // boundaries.
    std::vector<uint8_t> bytes(10000);
    // Wraps modulo 256: 3, 10, 17 and so on, reaching 255 at i = 36 and 6 at i = 37. Neighbouring
    // bytes always differ, so a copy shifted by one byte is noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    const void *code =
        hox::publishExecutableCode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(std::memcmp(code, bytes.data(), bytes.size()), 0);
    hox::releaseExecutableCode(code);
}

// Covers a valid pointer with length 0 and a null pointer with a nonzero length; neither may add
// to the live count.
TEST(ExecutableMemory, NothingToPublishAndNullReleaseAreHarmless) {
    const uint32_t before = hox::liveExecutableBlocks();
    EXPECT_EQ(hox::publishExecutableCode(kStoreSourceAddress, 0), nullptr);
    EXPECT_EQ(hox::publishExecutableCode(nullptr, 3), nullptr);
    hox::releaseExecutableCode(nullptr);
    EXPECT_EQ(hox::liveExecutableBlocks(), before);
}

TEST(ExecutableMemory, AlwaysFaultingMakesEveryPublishFail) {
    FaultReset reset;
    const uint32_t before = hox::liveExecutableBlocks();
    hox::setExecutableMemoryFaults(ExecutableMemoryFaults::Always);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(hox::publishExecutableCode(kStoreSourceAddress, sizeof kStoreSourceAddress),
                  nullptr);
    }
    EXPECT_EQ(hox::liveExecutableBlocks(), before);
    // Turned off by hand here, before the guard does it, to show that publishing works again after
    // a run of failures.
    hox::setExecutableMemoryFaults(ExecutableMemoryFaults::None);
    const void *code = hox::publishExecutableCode(kStoreSourceAddress, sizeof kStoreSourceAddress);
    EXPECT_NE(code, nullptr);
    hox::releaseExecutableCode(code);
}

// Which of `count` requests succeed under Random faults with `seed`.
std::vector<bool> randomFaultPattern(uint32_t seed, int count) {
    // Setting the mode with a seed must restart the sequence, or a second call with the same seed
    // would give another pattern. Random mode is still on at return, so the caller needs a
    // FaultReset.
    hox::setExecutableMemoryFaults(ExecutableMemoryFaults::Random, seed);
    std::vector<bool> succeeded;
    for (int i = 0; i < count; ++i) {
        const void *code =
            hox::publishExecutableCode(kStoreSourceAddress, sizeof kStoreSourceAddress);
        succeeded.push_back(code != nullptr);
        // Null for a refused request, which release accepts.
        hox::releaseExecutableCode(code);
    }
    return succeeded;
}

TEST(ExecutableMemory, RandomFaultsAreMixedAndRepeatableBySeed) {
    FaultReset reset;
    const uint32_t before = hox::liveExecutableBlocks();
    const std::vector<bool> first = randomFaultPattern(12345, 64);
    const std::vector<bool> again = randomFaultPattern(12345, 64);
    EXPECT_EQ(first, again);
    int successes = 0;
    for (bool ok : first) successes += ok ? 1 : 0;
    // Between 9 and 55 successes out of 64 pass, which rules out a mode that nearly always fails
    // or nearly always succeeds.
    EXPECT_GT(successes, 8);
    EXPECT_LT(successes, 56);
    EXPECT_NE(randomFaultPattern(777, 64), first);
    // After three patterns of 64 requests, each success has been released and no failure has left
    // a block behind.
    EXPECT_EQ(hox::liveExecutableBlocks(), before);
}

}  // namespace
