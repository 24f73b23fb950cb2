// hox-convert's --version and --explain, which ask the library about itself
// and about a conversion (hoxLibrary_GetInfo, hoxSurface_ExplainTarget).
#if !defined(_WIN32) && defined(HOX_CONVERT_PATH)

#include "format/code_tier_order.h"
#include "hox.h"
#include "platform/cpu_features.h"
#include "support/code_tier.h"
#include "tools/convert_test_support.h"

namespace {

using namespace converttest;

// Checks what the tool reports about the library against values the test obtains separately: the
// version from the macros of hox.h, the processor's tier from hox::supportedCodeTier. The first
// test takes the tier out of the --version text and expects --explain to name the same one. The
// second runs --explain over a table of conversions, looks for the expected pieces of text in
// order, and confirms that the directory is unchanged.
std::string versionOf(int major, int minor, int patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The code tier named after "code tier " in --version.
std::string tierIn(const std::string &versionText) {
    const std::string marker = ", code tier ";
    const size_t at = versionText.find(marker);
    // The empty result is not one of the known tiers, so a missing marker also fails the check on
    // the tier name.
    if (at == std::string::npos) return std::string();
    const size_t end = versionText.find('\n', at);
    // With the marker at 20, its 12 characters put the name at 32. If the line ends at 36, the
    // length is 36 - 20 - 12 = 4, as for SSE2. Without a newline the length is huge and substr
    // stops at the end of the text.
    return versionText.substr(at + marker.size(), end - at - marker.size());
}

TEST(HoxConvertLibrary, VersionNamesTheLibraryAndItsCodeTier) {
    const ToolRun run = runTool({"--version"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string version = versionOf(HOX_VERSION_MAJOR, HOX_VERSION_MINOR, HOX_VERSION_PATCH);
    EXPECT_NE(run.out.find("built with hox.h " + version + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("libhox " + version + ", code tier "), std::string::npos) << run.out;
    const std::string tier = tierIn(run.out);
    const char *const tiers[] = {"Portable", "MMX", "SSE2", "AVX2"};
    EXPECT_NE(std::find(std::begin(tiers), std::end(tiers), tier), std::end(tiers)) << tier;
    EXPECT_NE(run.out.find("\nHOX_DISABLE: "), std::string::npos) << run.out;

    // The tier --version names is the one a generated routine runs in.
    TempDirectory dir;
    ASSERT_TRUE(writePngFile(dir.file("in.png"), randomPicture(128, 64, true, 9u)));
    const ToolRun explain = runTool({dir.file("in.png"), "--to", "A1R5G5B5", "--explain"});
    ASSERT_EQ(explain.status, 0) << explain.err;
    if (tier != tiers[0]) {
        EXPECT_NE(explain.out.find("a generated routine (" + tier + " tier)"), std::string::npos)
            << explain.out;
    }
}

// What HOX_DISABLE switched off, as --version says it; the tool reads the
// variable through the library in a process of its own.
TEST(HoxConvertLibrary, VersionSaysWhatHoxDisableSwitchedOff) {
    const struct {
        const char *setting;
        const char *line;
    } cases[] = {
        {"", "HOX_DISABLE: no tier switched off\n"},
        {"avx2", "HOX_DISABLE: AVX2 switched off\n"},
        {"sse41", "HOX_DISABLE: SSE41, AVX2 switched off\n"},
        {" SSE2 ", "HOX_DISABLE: SSE2, SSE41, AVX2 switched off\n"},
        {"avx,mmx,all", "HOX_DISABLE: MMX, SSE2, SSE41, AVX2 switched off; 2 words name no tier (ignored)\n"},
        {"foo", "HOX_DISABLE: no tier switched off; 1 word names no tier (ignored)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        RunSetting setting;
        setting.environment = {std::string("HOX_DISABLE=") + c.setting};
        const ToolRun run = runTool({"--version"}, setting);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    }
}

struct ExplainCase {
    const char *name;
    std::vector<std::string> arguments;  // after the input; "@RAW" input is a raw surface
    std::vector<const char *> lines;  // parts of the lines printed, in order
    int status;                       // 1 when the transfer would be refused
};

TEST(HoxConvertLibrary, ExplainSaysWhatTheLibraryWillDoAndWritesNothing) {
    // The tool runs on the tier the processor offers: on the SSE2 and AVX2
    // tiers a LINEAR target that is not whole tiles wide gets its whole tiles
    // by routine. A1R5G5B5: a pair whose routines are faster than the row
    // functions on every tier (for some pairs they are not, and the plan
    // gives those the rows).
    const bool wideTier = hox::isWideTier(hox::supportedCodeTier());
    const char *const notWholeTiles =
        wideTier ? "converting: A8R8G8B8 LINEAR 100x64 -> A1R5G5B5 LINEAR 100x64: a generated routine ("
                 : "converting: A8R8G8B8 LINEAR 100x64 -> A1R5G5B5 LINEAR 100x64: the portable same-size "
                   "path writes it\n";
    const char *const notWholeTilesRest =
        wideTier ? " tier) writes the whole tiles, the portable path the rest\n" : "";
    const ExplainCase cases[] = {
        {"a routine writes all of it", {"--to", "A1R5G5B5"},
         {"converting: A8R8G8B8 LINEAR 128x64 -> A1R5G5B5 LINEAR 128x64: a generated routine (",
          " tier) writes all of it\n  path Routine, tier ", ", refusal None, routine miss None\n  routine key 0x",
          ": formats 15 (A8R8G8B8) -> 11 (A1R5G5B5), variants 0 -> 0, tilings LINEAR -> LINEAR, whole tiles in x "
          "yes and in y yes, repeats 1 x 1\n"},
         0},
        {"not whole tiles", {"--to", "A1R5G5B5", "--pitch", "200"},
         {notWholeTiles, notWholeTilesRest, "whole tiles in x no and in y yes"}, 0},
        {"portable only", {"--to", "A8B8G8R8", "--tiling", "TILED_4K", "--portable"},
         {"converting: A8R8G8B8 LINEAR 128x64 -> A8B8G8R8 TILED_4K 128x64, portable only: the "
          "portable same-size path writes it\n  path PortableUnscaled, tier Portable, refusal None, routine miss ",
          "tilings LINEAR -> TILED_4K"},
         0},
        {"X8B8G8R8 portable only", {"--to", "X8B8G8R8", "--portable"},
         {"converting: A8R8G8B8 LINEAR 128x64 -> X8B8G8R8 LINEAR 128x64, portable only: the "
          "portable same-size path writes it\n  path PortableUnscaled, tier Portable, refusal None, routine miss ",
          "formats 15 (A8R8G8B8) -> 20 (X8B8G8R8)"},
         0},
        {"scaled, two steps", {"--to", "A4R4G4B4", "--scale", "0.5"},
         {"scaling: A8R8G8B8 LINEAR 128x64 -> A8R8G8B8 LINEAR 64x32, scaled: the portable "
          "general path (scaling, repeats, wrap-around) writes it\n  path PortableGeneral, ",
          "converting: A8R8G8B8 LINEAR 64x32 -> A4R4G4B4 LINEAR 64x32: a generated routine ("},
         0},
        {"a surface read back",
         {"@RAW", "--from", "R5G6B5", "--tiling", "TILED_2K", "--width", "128", "--height", "64"},
         {"converting: R5G6B5 TILED_2K 128x64 -> A8R8G8B8 LINEAR 128x64: ",
          " writes it\n  path ", "routine key 0x", ": formats 10 (R5G6B5) -> 15 (A8R8G8B8), variants 0 -> 0, "
          "tilings TILED_2K -> LINEAR"},
         0},
    };
    for (const ExplainCase &c : cases) {
        SCOPED_TRACE(c.name);
        const bool namesARoutine = std::any_of(c.lines.begin(), c.lines.end(), [](const char *line) {
            return std::strstr(line, "a generated routine (") != nullptr;
        });
        if (namesARoutine && !hoxtest::kBuildMakesRoutines) continue;
        TempDirectory dir;
        // 100 pixels wide for a pitch of 200 bytes of R5G6B5, else 128.
        const bool narrow = std::find(c.arguments.begin(), c.arguments.end(), "200") != c.arguments.end();
        ASSERT_TRUE(writePngFile(dir.file("in.png"), randomPicture(narrow ? 100 : 128, 64, true, 9u)));
        writeFile(dir.file("in.raw"), std::string(128 * 64 * 2, '\x42'));
        std::vector<std::string> arguments;
        if (c.arguments.empty() || c.arguments[0] != "@RAW") arguments.push_back(dir.file("in.png"));
        for (const std::string &argument : c.arguments)
            arguments.push_back(argument == "@RAW" ? dir.file("in.raw") : argument);
        arguments.push_back("--explain");
        const std::vector<std::string> before = filesIn(dir.path);
        const ToolRun run = runTool(arguments);
        ASSERT_EQ(run.status, c.status) << run.err;
        size_t at = 0;
        for (const char *line : c.lines) {
            const size_t found = run.out.find(line, at);
            EXPECT_NE(found, std::string::npos) << "'" << line << "' not in " << run.out;
            if (found != std::string::npos) at = found + std::strlen(line);
        }
        EXPECT_EQ(filesIn(dir.path), before) << "--explain writes nothing";
    }
}

}  // namespace

#endif
