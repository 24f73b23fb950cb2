// hox-convert and the files it is given: an output that is the input, outputs
// that are devices or pipes, '-' for the standard streams, and the exit
// statuses its --help promises.
#if !defined(_WIN32) && defined(HOX_CONVERT_PATH)

#include <sys/sysmacros.h>

#include <cctype>
#include <thread>

#include "tools/convert_test_support.h"

namespace {

using namespace converttest;

std::string lowerCase(std::string text) {
    // The cast matters for bytes above 0x7F: where char is signed they would reach std::tolower as
    // negative values, which it does not accept.
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ---- An output that is the input ------------------------------------------

struct SameFileCase {
    const char *name;
    // Joined to the test directory's path with a slash, so "./sub/../in.png" is looked up from
    // there and not from the working directory.
    const char *outputName;  // how the output names the input's file
};

TEST(HoxConvertFiles, OutputThatIsTheInputFileIsRefusedAndTheInputKept) {
    const SameFileCase cases[] = {
        {"the same name", "in.png"},
        {"another spelling of the path", "./sub/../in.png"},
        {"a hard link", "hard.png"},
        {"a symbolic link", "soft.png"},
    };
    for (const SameFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        ASSERT_TRUE(writePngFile(dir.file("in.png"), randomPicture(64, 16, false, 71u)));
        // The "./sub/../in.png" case needs this directory to exist: the path is resolved step by
        // step, so without it the lookup would fail instead of arriving at in.png.
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
        ASSERT_EQ(link(dir.file("in.png").c_str(), dir.file("hard.png").c_str()), 0);
        // A relative link target is resolved from the link's own directory, so this reaches the
        // in.png beside it.
        ASSERT_EQ(symlink("in.png", dir.file("soft.png").c_str()), 0);
        const std::string original = readFile(dir.file("in.png"));
        // Listed after the links are made, so the comparison after the run shows any entry the
        // tool added or removed.
        const std::vector<std::string> before = filesIn(dir.path);

        const ToolRun run = runTool({dir.file("in.png"), "--to", "R5G6B5", "-o",
                                     dir.path + "/" + c.outputName});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
        // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, which would print both binary
        // contents on a failure.
        EXPECT_TRUE(readFile(dir.file("in.png")) == original) << "the input was changed";
        EXPECT_EQ(filesIn(dir.path), before) << "no temporary file left behind";
        struct stat info;
        // lstat looks at the link itself; stat would follow it to in.png and S_ISLNK could not
        // hold.
        ASSERT_EQ(lstat(dir.file("soft.png").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
    }

    // The other direction, a raw surface decoded over itself.
    TempDirectory dir;
    // 2048 bytes, two for each of the 64x16 pixels, so the input's size agrees with the geometry
    // given on the command line.
    writeFile(dir.file("s.raw"), std::string(64 * 16 * 2, '\x5a'));
    const ToolRun run = runTool({dir.file("s.raw"), "--from", "R5G6B5", "--tiling", "LINEAR", "--width", "64",
                                 "--height", "16", "-o", dir.file("s.raw")});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(readFile(dir.file("s.raw")) == std::string(64 * 16 * 2, '\x5a')) << "the input was changed";
}

TEST(HoxConvertFiles, OutputThroughASymbolicLinkReplacesTheFileAndKeepsTheLink) {
    TempDirectory dir;
    const Picture picture = randomPicture(64, 4, false, 72u);
    ASSERT_TRUE(writePngFile(dir.file("in.png"), picture));
    // These 16 bytes are far from the 1024 a 64x4 surface of four-byte pixels takes, so the size
    // check below also shows that the target was rewritten.
    writeFile(dir.file("target.raw"), "earlier contents");
    ASSERT_EQ(symlink("target.raw", dir.file("link.raw").c_str()), 0);
    const ToolRun run = runTool({dir.file("in.png"), "--to", "A8R8G8B8", "-o", dir.file("link.raw")});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat info;
    ASSERT_EQ(lstat(dir.file("link.raw").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    const std::string bytes = readFile(dir.file("target.raw"));
    ASSERT_EQ(bytes.size(), 64u * 4 * 4);
    // Pixel 7 starts at byte 28 and is the last of randomPicture's fixed values, 0x08F8FCF8.
    // A8R8G8B8 keeps every channel, so it is compared without reduce.
    EXPECT_EQ(pixelAt(bytes, 4 * 7, 4), picture.pixels[7]);
    // filesIn returns sorted names, so the expected list has to be in that order too. An exact
    // match also rules out a leftover temporary file.
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"in.png", "link.raw", "target.raw"}));
}

// ---- Outputs that are not regular files ---------------------------------------

TEST(HoxConvertFiles, FullDeviceGetsAWriteErrorAndStaysADevice) {
    // A device node of the full device in the test's own directory, so that
    // a tool that renamed over it could not replace the system's /dev/full;
    // without the right to make one, /dev/full itself (which a tool run
    // without that right cannot replace either).
    TempDirectory dir;
    ASSERT_TRUE(writePngFile(dir.file("in.png"), randomPicture(64, 64, false, 73u)));
    std::string device = dir.file("full");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) device = "/dev/full";
    // "@png" is not a format handed to the tool. It selects the decoding direction, so both kinds
    // of output, a raw surface and a PNG, meet the full device.
    for (const char *format : {"R5G6B5", "@png"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> arguments;
        if (std::string(format) == "@png") {
            writeFile(dir.file("s.raw"), std::string(64 * 64 * 4, '\x33'));
            arguments = {dir.file("s.raw"), "--from", "A8R8G8B8", "--tiling", "LINEAR", "--width", "64", "--height",
                         "64", "-o", device};
        } else {
            arguments = {dir.file("in.png"), "--to", format, "-o", device};
        }
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        // Lower-cased first because the system's text for this error starts with a capital, and
        // the test should not depend on that.
        EXPECT_NE(lowerCase(run.err).find("no space left on device"), std::string::npos) << run.err;
        // One newline means one line of error text, with no geometry line or second message around
        // it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        struct stat info;
        ASSERT_EQ(stat(device.c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << device << " is no longer a device";
        EXPECT_EQ(run.out, "");
    }
    std::vector<std::string> left = filesIn(dir.path);
    // s.raw is written by the "@png" pass as its input, so it is dropped here; anything else the
    // tool left beside the device stays in the list and fails the comparison.
    left.erase(std::remove(left.begin(), left.end(), "s.raw"), left.end());
    const std::vector<std::string> expected =
        device == "/dev/full" ? std::vector<std::string>{"in.png"}
                              : std::vector<std::string>{"full", "in.png"};
    EXPECT_EQ(left, expected);
}

TEST(HoxConvertFiles, PipeOutputIsWrittenStraightThrough) {
    TempDirectory dir;
    const Picture picture = randomPicture(64, 8, false, 74u);
    ASSERT_TRUE(writePngFile(dir.file("in.png"), picture));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::string received;
    // The reader opens the pipe first (non-blocking), so that a tool that
    // never opens it cannot hang the test: the read then just ends.
    const int fd = open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    // Checked before the thread starts: a failing ASSERT returns from the test, and destroying a
    // std::thread that is still joinable ends the whole process. For the same reason no ASSERT may
    // stand between here and the join.
    ASSERT_GE(fd, 0);
    // Drains the pipe while runTool waits for the child. Only this thread touches received until
    // the join, so it needs no lock.
    std::thread reader([&] {
        char chunk[4096];
        bool writerSeen = false;
        // idle counts polls in a row that brought nothing. Each sleeps about a millisecond, so
        // roughly two seconds of silence end the loop, and any data sets the count back to zero.
        for (int idle = 0; idle < 2000;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0) {
                received.append(chunk, size_t(got));
                writerSeen = true;
                idle = 0;
            } else if (got == 0 && writerSeen) {
                break;  // the writer closed the pipe
            } else {
                usleep(1000);
                ++idle;
            }
        }
    });
    const ToolRun run = runTool({dir.file("in.png"), "--to", "A8B8G8R8", "-o", dir.file("pipe")});
    // The join comes before the close because the thread still reads from fd, and before received
    // is examined because the thread appends to it.
    reader.join();
    close(fd);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat info;
    ASSERT_EQ(lstat(dir.file("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";
    // Fatal because the loop below reads four bytes for each of the 512 pixels and would run past
    // the end of a shorter string.
    ASSERT_EQ(received.size(), 64u * 8 * 4);
    size_t wrong = 0;
    for (uint32_t i = 0; i < 64 * 8; ++i)
        if (pixelAt(received, i * 4, 4) != reduce("A8B8G8R8", picture.pixels[i])) ++wrong;
    EXPECT_EQ(wrong, 0u);
}

// ---- '-' for the standard streams ---------------------------------------------

TEST(HoxConvertFiles, DashReadsStandardInputAndWritesStandardOutput) {
    TempDirectory dir;
    const Picture picture = randomPicture(96, 20, false, 75u);
    ASSERT_TRUE(writePngFile(dir.file("in.png"), picture));
    RunSetting fromPng;
    fromPng.standardInput = dir.file("in.png");
    // Running in the test's directory means that a tool taking '-' for a file name would create
    // that file here, where the listing at the end finds it.
    fromPng.workingDirectory = dir.path;
    const ToolRun to = runTool({"-", "--to", "R5G6B5", "-o", "-"}, fromPng);
    ASSERT_EQ(to.status, 0) << to.err;
    ASSERT_EQ(to.out.size(), 96u * 20 * 2) << "stdout holds the surface and nothing else";
    size_t wrong = 0;
    for (uint32_t i = 0; i < 96 * 20; ++i)
        if (pixelAt(to.out, i * 2, 2) != reduce("R5G6B5", picture.pixels[i])) ++wrong;
    EXPECT_EQ(wrong, 0u);
    EXPECT_NE(to.err.find("R5G6B5 LINEAR, width 96, height 20"), std::string::npos)
        << "the geometry goes to stderr: " << to.err;

    // And back: raw bytes on stdin, a PNG on stdout.
    writeFile(dir.file("s.raw"), to.out);
    RunSetting fromRaw;
    fromRaw.standardInput = dir.file("s.raw");
    fromRaw.workingDirectory = dir.path;
    const ToolRun from = runTool({"-", "--from", "R5G6B5", "--tiling", "LINEAR", "--width", "96",
                                  "--height", "20", "-o", "-"},
                                 fromRaw);
    ASSERT_EQ(from.status, 0) << from.err;
    writeFile(dir.file("back.png"), from.out);
    Picture back;
    ASSERT_TRUE(readPngFile(dir.file("back.png"), back));
    Picture expected = picture;
    // R5G6B5 drops alpha and low bits, so the original pixels cannot be expected back. 0xFE070707
    // becomes 0xFF000400: red and blue 7 >> 3 give 0, green 7 >> 2 gives 1, which expands to 4,
    // and alpha reads as 255.
    for (uint32_t &pixel : expected.pixels) pixel = roundTrip("R5G6B5", pixel);
    EXPECT_TRUE(samePixels(expected, back));
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"back.png", "in.png", "s.raw"}))
        << "no file named '-'";
}

// ---- Exit statuses ------------------------------------------------------------

struct StatusCase {
    const char *name;
    std::vector<std::string> arguments;  // "@IN" a 64x64 PNG, "@DIR" the test's directory
    int status;
};

TEST(HoxConvertFiles, ExitStatusesAreTheOnesHelpGives) {
    const ToolRun help = runTool({"--help"});
    ASSERT_EQ(help.status, 0);
    // The newlines on both sides pin the whole line, so longer or reworded help text fails as
    // well.
    EXPECT_NE(help.out.find("\n  1  the library refused the work\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  2  bad arguments, a bad input, or a file that cannot be read or "
                            "written\n"),
              std::string::npos)
        << help.out;

    // The last case differs from the missing-directory one only in its output path, which shows
    // that the other words are acceptable. /proc takes no new files even from root, so the first
    // case does not depend on the user running the test.
    const StatusCase cases[] = {
        {"output directory that cannot hold files", {"@IN", "--to", "L8", "-o", "/proc/hox-convert.raw"}, 2},
        {"output directory missing", {"@IN", "--to", "L8", "-o", "@DIR/none/out.raw"}, 2},
        {"output path naming a directory", {"@IN", "--to", "L8", "-o", "@DIR"}, 2},
        {"unknown format", {"@IN", "--to", "L9", "-o", "@DIR/out.raw"}, 2},
        {"served", {"@IN", "--to", "L8", "-o", "@DIR/out.raw"}, 0},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the output of one from affecting the next.
        TempDirectory dir;
        ASSERT_TRUE(writePngFile(dir.file("in.png"), randomPicture(64, 64, true, 76u)));
        std::vector<std::string> arguments;
        for (const std::string &argument : c.arguments) {
            std::string word = argument;
            if (word == "@IN") word = dir.file("in.png");
            // Only the first four characters are replaced: "@DIR/none/out.raw" keeps
            // "/none/out.raw", and a bare "@DIR" becomes the directory itself.
            if (word.compare(0, 4, "@DIR") == 0) word = dir.path + word.substr(4);
            arguments.push_back(word);
        }
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
    }
}

}  // namespace

#endif
