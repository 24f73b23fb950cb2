// The hox-convert examples of README.md's tool section and of tools/README.md,
// run as written: every "$ hox-convert ..." line of their sh blocks (with
// NAME=value settings before the command, as a shell takes them) runs in one
// directory per file (in order, so that an example can read what an earlier
// one wrote), on a photo.png of the size the examples name, and must print
// exactly the lines shown, and end with status 0 or the "[exit status N]"
// shown after them.
#if !defined(_WIN32) && defined(HOX_CONVERT_PATH)

#include <cstdlib>

#include "support/code_tier.h"
#include "tools/convert_test_support.h"

namespace {

using namespace converttest;

struct Example {
    std::string command;   // without the "$ "
    std::string expected;  // the lines shown under it, each ending in '\n'
    int status = 0;        // from an "[exit status N]" line
};

std::string toolSection(const std::string &readme) {
    const size_t start = readme.find("\n## The command-line tool: hox-convert\n");
    if (start == std::string::npos) return std::string();
    const size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<Example> examplesIn(const std::string &section) {
    std::vector<Example> examples;
    std::istringstream lines(section);
    std::string line;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        if (line == "```sh") {
            inBlock = true;
        } else if (line == "```") {
            inBlock = false;
        } else if (inBlock && line.compare(0, 2, "$ ") == 0) {
            examples.push_back({line.substr(2), std::string()});
        } else if (inBlock && !examples.empty() && line.compare(0, 13, "[exit status ") == 0) {
            examples.back().status = std::atoi(line.c_str() + 13);
        } else if (inBlock && !examples.empty()) {
            examples.back().expected += line + "\n";
        }
    }
    return examples;
}

std::vector<std::string> wordsOf(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// Runs a command line of hox-convert stages joined by " | " in the
// directory; returns what a terminal would show (each stage's stderr, and
// the last stage's stdout), with the status of the first stage that failed.
std::string runCommandLine(const std::string &command, const std::string &directory, int &status) {
    std::vector<std::string> stages;
    size_t from = 0;
    for (size_t bar; (bar = command.find(" | ", from)) != std::string::npos; from = bar + 3)
        stages.push_back(command.substr(from, bar - from));
    stages.push_back(command.substr(from));
    std::string shown;
    status = 0;
    RunSetting setting;
    setting.workingDirectory = directory;
    TempDirectory pipes;
    for (size_t i = 0; i < stages.size(); ++i) {
        std::vector<std::string> words = wordsOf(stages[i]);
        RunSetting stage = setting;
        while (!words.empty() && words[0].find('=') != std::string::npos && words[0][0] != '-') {
            stage.environment.push_back(words[0]);
            words.erase(words.begin());
        }
        if (words.empty() || words[0] != "hox-convert") {
            status = -1;
            return "not a hox-convert command: " + stages[i];
        }
        words.erase(words.begin());
        const ToolRun run = runTool(words, stage);
        shown += run.err;
        if (i + 1 < stages.size()) {
            const std::string pipe = pipes.file("stage" + std::to_string(i));
            writeFile(pipe, run.out);
            setting.standardInput = pipe;
        } else {
            shown += run.out;
        }
        if (run.status != 0 && status == 0) status = run.status;
    }
    return shown;
}

void runExamples(const std::vector<Example> &examples) {
    TempDirectory dir;
    ASSERT_TRUE(writePngFile(dir.file("photo.png"), randomPicture(300, 208, false, 2024u)));
    for (const Example &example : examples) {
        SCOPED_TRACE(example.command);
        // The examples show a 32-bit build's output: what names a routine is
        // not what a build without routines prints, and what names the MMX
        // tier (HOX_DISABLE=sse2) not what a build without that tier prints:
        // there the same setting leaves the portable path.
        const bool showsRoutines = example.expected.find("generated routine") != std::string::npos;
        const bool showsMmxTier = example.expected.find("MMX") != std::string::npos;
        if (showsRoutines && !hoxtest::kBuildMakesRoutines) continue;
        if (showsMmxTier && !hox::kHasMmxTier) continue;
        int status = -1;
        const std::string shown = runCommandLine(example.command, dir.path, status);
        EXPECT_EQ(status, example.status) << shown;
        EXPECT_EQ(shown, example.expected);
    }
}

TEST(HoxConvertReadme, ExamplesPrintWhatTheReadmeShows) {
    const std::string section = toolSection(readFile(std::string(HOX_SOURCE_DIR) + "/README.md"));
    ASSERT_FALSE(section.empty()) << "no hox-convert section in README.md";
    const std::vector<Example> examples = examplesIn(section);
    ASSERT_GE(examples.size(), 3u) << "the section's examples were not found";
    runExamples(examples);
}

TEST(HoxConvertReadme, ExamplesPrintWhatToolsReadmeShows) {
    const std::vector<Example> examples =
        examplesIn(readFile(std::string(HOX_SOURCE_DIR) + "/tools/README.md"));
    ASSERT_GE(examples.size(), 8u) << "the examples of tools/README.md were not found";
    runExamples(examples);
}

}  // namespace

#endif
