// The choice of code tier: what the processor supports, how HOX_DISABLE
// narrows it, and that a process reads the setting once, at first use.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "format/code_tier_names.h"
#include "format/code_tier_order.h"
#include "support/code_tier.h"
#include "support/versioned_record.h"

namespace {

// What switching SSE2 off leaves: the MMX tier, where there is one.
constexpr hoxCodeTier kBelowSse2 = hox::kHasMmxTier ? hoxTier_MMX : hoxTier_Portable;

// The published values stay where they were (hosts keep them); the order of
// the tiers is the switching order, for the library and for hosts alike.
TEST(CodeTierChoice, TiersRankInTheirSwitchingOrderWhateverTheirValues) {
    EXPECT_EQ(hoxTier_Portable, 0);
    EXPECT_EQ(hoxTier_MMX, 1);
    EXPECT_EQ(hoxTier_SSE2, 2);
    EXPECT_EQ(hoxTier_AVX2, 3);
    EXPECT_EQ(hoxTier_SSE41, 4);
    for (uint32_t i = 0; i < hox::kCodeTierNameCount; ++i) {
        const hoxCodeTier tier = hox::kCodeTierNames[i].tier;
        SCOPED_TRACE(hox::kCodeTierNames[i].name);
        EXPECT_EQ(hox::codeTierRank(tier), i);
        EXPECT_EQ(hoxCodeTier_Rank(tier), int(i));
    }
    EXPECT_TRUE(hox::tierAtLeast(hoxTier_AVX2, hoxTier_SSE41));
    EXPECT_FALSE(hox::tierAtLeast(hoxTier_SSE41, hoxTier_AVX2));
    EXPECT_EQ(hox::narrowerTier(hoxTier_SSE41, hoxTier_AVX2), hoxTier_SSE41);
    EXPECT_EQ(hox::narrowerTier(hoxTier_SSE41, hoxTier_SSE2), hoxTier_SSE2);
}

TEST(CodeTierChoice, DisableListsSwitchATierAndEveryTierAboveItOff) {
    struct Case {
        const char *list;
        hoxCodeTier supported, expected;
    } const cases[] = {
        {nullptr, hoxTier_AVX2, hoxTier_AVX2},
        {"", hoxTier_AVX2, hoxTier_AVX2},
        {"avx2", hoxTier_AVX2, hoxTier_SSE41},
        {"sse41", hoxTier_AVX2, hoxTier_SSE2},  // and AVX2 above it
        {"SSE41, avx2", hoxTier_AVX2, hoxTier_SSE2},
        {"sse2", hoxTier_AVX2, kBelowSse2},
        {"mmx", hoxTier_AVX2, hoxTier_Portable},
        {"AVX2", hoxTier_AVX2, hoxTier_SSE41},
        {" sse2 ,avx2", hoxTier_AVX2, kBelowSse2},
        {"avx2,mmx", hoxTier_AVX2, hoxTier_Portable},
        {",,avx2,", hoxTier_AVX2, hoxTier_SSE41},
        {"avx2", hoxTier_SSE41, hoxTier_SSE41},  // nothing above SSE4.1 to switch off
        {"sse41", hoxTier_SSE41, hoxTier_SSE2},
        {"sse2", hoxTier_SSE41, kBelowSse2},
        {"sse4.1", hoxTier_AVX2, hoxTier_AVX2},  // not the tier's word
        {"avx", hoxTier_AVX2, hoxTier_AVX2},     // not a tier name
        {"avx2x", hoxTier_AVX2, hoxTier_AVX2},   // nor is this
        {"sse", hoxTier_AVX2, hoxTier_AVX2},
        {"avx2 sse2", hoxTier_AVX2, hoxTier_AVX2},  // one item, no tier's name
        {"avx2", hoxTier_SSE2, hoxTier_SSE2},    // nothing above SSE2 to switch off
        {"sse41", hoxTier_SSE2, hoxTier_SSE2},
        {"sse2", hoxTier_SSE2, kBelowSse2},
        {"avx2", hoxTier_MMX, kBelowSse2},
        {"mmx", hoxTier_Portable, hoxTier_Portable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list == nullptr ? "(unset)" : c.list);
        EXPECT_EQ(hox::tierAllowedBy(c.list, c.supported), c.expected);
    }
}

// What the library reports of a list: every tier switched off, whether the
// processor has it or not, and the words that name no tier.
TEST(CodeTierChoice, DisableListsReportTheTiersOffAndTheUnknownWords) {
    constexpr uint32_t kMmx = 1u << hoxTier_MMX, kSse2 = 1u << hoxTier_SSE2, kAvx2 = 1u << hoxTier_AVX2,
                       kSse41 = 1u << hoxTier_SSE41;
    struct Case {
        const char *list;
        uint32_t tiersOff, unknownWords;
    } const cases[] = {
        {nullptr, 0, 0},
        {"", 0, 0},
        {" , ,", 0, 0},  // empty items are no words
        {"avx2", kAvx2, 0},
        {"sse41", kSse41 | kAvx2, 0},
        {"SSE2", kSse2 | kSse41 | kAvx2, 0},
        {"avx2, Mmx ", kMmx | kSse2 | kSse41 | kAvx2, 0},
        {"avx", 0, 1},
        {"all", 0, 1},
        {"foo,avx2,bar", kAvx2, 2},
        {"sse4", 0, 1},
        {"avx2 sse2", 0, 1},
        {"portable", 0, 1},  // the portable path cannot be switched off
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list == nullptr ? "(unset)" : c.list);
        const hox::DisableSetting setting = hox::readDisableList(c.list);
        EXPECT_EQ(setting.tiersOff, c.tiersOff);
        EXPECT_EQ(setting.unknownWords, c.unknownWords);
    }
}

TEST(CodeTierChoice, SupportedTierIsWhatTheProcessorAndSystemOffer) {
    __builtin_cpu_init();
    hoxCodeTier expected = hoxTier_Portable;
    if (__builtin_cpu_supports("mmx") && hox::kHasMmxTier) expected = hoxTier_MMX;
    if (__builtin_cpu_supports("sse2")) expected = hoxTier_SSE2;
    const bool sse41 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    if (expected == hoxTier_SSE2 && sse41) expected = hoxTier_SSE41;
    if (__builtin_cpu_supports("avx2") && sse41) expected = hoxTier_AVX2;
    // The row functions run on every tier the processor has; routines only
    // on the tiers this build can encode.
    EXPECT_EQ(hox::supportedRowCodeTier(), expected);
    EXPECT_EQ(hox::supportedCodeTier(), hox::narrowerTier(expected, hox::kHighestRoutineTier));
}

TEST(CodeTierChoice, SwitchingCapsAtTheSupportedTier) {
    {
        hoxtest::ScopedCodeTier all(hoxTier_AVX2);
        EXPECT_EQ(all.active, hox::supportedCodeTier());
        EXPECT_EQ(hox::activeCodeTier(), all.active);
        hoxtest::ScopedCodeTier none(hoxTier_Portable);
        EXPECT_EQ(hox::activeCodeTier(), hoxTier_Portable);
    }
    EXPECT_EQ(hox::activeCodeTier(), hoxtest::kBuildMakesRoutines ? hoxtest::kSuiteTier : hoxTier_Portable);
}

// The last-level cache CPUID describes is the one the system lists at its
// highest level (Linux: sysfs; elsewhere only a plausible size is checked).
TEST(LastLevelCache, MatchesTheSystemsHighestCacheLevel) {
    const uint32_t bytes = hox::lastLevelCacheBytes();
    EXPECT_GE(bytes, 64u << 10);
    EXPECT_LE(bytes, 1u << 30);
#if !defined(_WIN32)
    // Best candidate so far; level 0 means no usable entry was found.
    uint32_t bestLevel = 0, bestKiB = 0;
    for (int index = 0; index < 16; ++index) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        uint32_t level = 0, kib = 0;
        char type[32] = {};
        FILE *f = std::fopen((dir + "level").c_str(), "r");
        // Entries are numbered without gaps, so the first missing one ends the scan.
        if (f == nullptr) break;
        const bool levelRead = std::fscanf(f, "%u", &level) == 1;
        std::fclose(f);
        f = std::fopen((dir + "size").c_str(), "r");
        // The K is not a counted conversion, so "8192K" gives 1 with kib = 8192.
        const bool sizeRead = f != nullptr && std::fscanf(f, "%uK", &kib) == 1;
        if (f != nullptr) std::fclose(f);
        f = std::fopen((dir + "type").c_str(), "r");
        const bool typeRead = f != nullptr && std::fscanf(f, "%31s", type) == 1;
        if (f != nullptr) std::fclose(f);
        // Instruction caches hold no data, and an entry with a failed read cannot be compared.
        if (!levelRead || !sizeRead || !typeRead || std::string(type) == "Instruction") continue;
        // A higher level wins whatever its size; within one level the larger cache wins.
        if (level > bestLevel || (level == bestLevel && kib > bestKiB)) {
            bestLevel = level;
            bestKiB = kib;
        }
    }
    // The bounds above have already been checked by now; only the exact comparison is skipped.
    if (bestLevel == 0) GTEST_SKIP() << "the system lists no caches";
    // sysfs lists KiB, so 8192 becomes 8192 << 10 = 8388608 bytes.
    EXPECT_EQ(bytes, bestKiB << 10) << "level " << bestLevel;
#endif
}

// ---- A child process with HOX_DISABLE set --------------------------------------

// Run only in the child: prints the tier the library chose, then changes
// HOX_DISABLE and prints the tier again, which must not change.
TEST(CodeTierProbe, ReportsTheChosenTier) {
    if (std::getenv(hoxtest::kTierProbeVariable) == nullptr)
        GTEST_SKIP() << "runs in a child process of CodeTierChoice.ChildProcessHonoursHoxDisable";
    std::printf("tier-at-first-use=%d\n", static_cast<int>(hox::activeCodeTier()));
    hoxLibraryInfo info = hoxtest::sizedRecord<hoxLibraryInfo>();
    if (hoxLibrary_GetInfo(&info) == hoxStatus_Ok)
        std::printf("info-tiers-off=%d\ninfo-unknown-words=%d\n", int(info.tiersSwitchedOff),
                    int(info.disableWordsUnknown));
#if defined(_WIN32)
    _putenv_s("HOX_DISABLE", "mmx");
#else
    setenv("HOX_DISABLE", "mmx", 1);
#endif
    std::printf("tier-after-change=%d\n", static_cast<int>(hox::activeCodeTier()));
    std::fflush(stdout);
}

std::string thisProgram() {
#if defined(_WIN32)
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
#else
    char path[4096] = {};
    // readlink adds no terminator and returns -1 on failure, so the string is built from the
    // returned length, or left empty.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
#endif
}

// A null value removes the variable. On Windows an empty value removes it too, so there the ""
// setting and an unset variable are the same.
void setVariable(const char *name, const char *value) {
#if defined(_WIN32)
    _putenv_s(name, value == nullptr ? "" : value);
#else
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
#endif
}

// Runs the probe in a child with HOX_DISABLE = `setting` and returns what it
// printed.
std::string runProbe(const char *setting) {
    // Set in this process because the child inherits its environment.
    setVariable("HOX_DISABLE", setting);
    setVariable(hoxtest::kTierProbeVariable, "1");
    // The quotes keep a path with spaces in one piece, and 2>&1 brings the child's error output
    // into the text shown on failure.
    std::string command = "\"" + thisProgram() +
                          "\" --gtest_filter=CodeTierProbe.ReportsTheChosenTier 2>&1";
#if defined(_WIN32)
    FILE *child = _popen(command.c_str(), "r");
#else
    FILE *child = popen(command.c_str(), "r");
#endif
    std::string output;
    // If the child could not be started the output stays empty, and printedValue then gives -1.
    if (child != nullptr) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, child) != nullptr) output += buffer;
#if defined(_WIN32)
        _pclose(child);
#else
        pclose(child);
#endif
    }
    // Left set, this would let the probe test run in the parent too, where it would change
    // HOX_DISABLE. Both variables are removed, not put back to earlier values.
    setVariable(hoxtest::kTierProbeVariable, nullptr);
    setVariable("HOX_DISABLE", nullptr);
    return output;
}

// Finds `name=` and reads the number behind it; atoi stops at the line's end. For
// "tier-at-first-use=2" it skips 17 characters of name and the equals sign. A missing line gives
// -1.
int printedValue(const std::string &output, const std::string &name) {
    size_t at = output.find(name + "=");
    if (at == std::string::npos) return -1;
    return std::atoi(output.c_str() + at + name.size() + 1);
}

TEST(CodeTierChoice, ChildProcessHonoursHoxDisable) {
    const hoxCodeTier supported = hox::supportedCodeTier();
    auto capped = [supported](hoxCodeTier t) { return hox::narrowerTier(t, supported); };
    constexpr int kSse41AndAbove = (1 << hoxTier_SSE41) | (1 << hoxTier_AVX2);
    constexpr int kSse2AndAbove = (1 << hoxTier_SSE2) | kSse41AndAbove;
    struct Case {
        const char *setting;
        hoxCodeTier cap;
        int tiersOff, unknownWords;  // as hoxLibrary_GetInfo reports them
    } const cases[] = {
        {"", hoxTier_AVX2, 0, 0},
        {"avx2", hoxTier_SSE41, 1 << hoxTier_AVX2, 0},
        {"sse41", hoxTier_SSE2, kSse41AndAbove, 0},
        {"sse2", kBelowSse2, kSse2AndAbove, 0},
        {"MMX", hoxTier_Portable, (1 << hoxTier_MMX) | kSse2AndAbove, 0},
        {"avx2,sse2", kBelowSse2, kSse2AndAbove, 0},
        {"avx,sse2,foo", kBelowSse2, kSse2AndAbove, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        std::string output = runProbe(c.setting);
        EXPECT_EQ(printedValue(output, "tier-at-first-use"), static_cast<int>(capped(c.cap)))
            << output;
        EXPECT_EQ(printedValue(output, "tier-after-change"), static_cast<int>(capped(c.cap)))
            << output;
        EXPECT_EQ(printedValue(output, "info-tiers-off"), c.tiersOff) << output;
        EXPECT_EQ(printedValue(output, "info-unknown-words"), c.unknownWords) << output;
    }
}

}  // namespace
