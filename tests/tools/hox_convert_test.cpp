// Runs the built hox-convert binary: PNG to surface and back in every layout,
// through both paths, against values computed here from the channel formulas;
// and every kind of bad input, which must fail with status 2 and leave no
// output behind.
#if !defined(_WIN32) && defined(HOX_CONVERT_PATH)

#include "tools/convert_test_support.h"

namespace {

using namespace converttest;

// ---- Round trips ------------------------------------------------------------

struct RoundTripCase {
    std::string format;
    std::string layout;
    // Adds --portable to both commands of the trip, to surface and back.
    bool portable;
    bool opaqueImage;  // formats without alpha round-trip only opaque pixels
};

// googletest finds this by argument-dependent lookup and uses it to describe the parameter;
// without it a failure would show the struct's raw bytes.
void PrintTo(const RoundTripCase &c, std::ostream *out) {
    *out << c.format << " " << c.layout << (c.portable ? " portable-only" : " default path");
}

// Builds names such as R5G6B5_TILED_2K_portable. Format, layout and path together make each case's
// name unique, which googletest requires.
std::string caseName(const ::testing::TestParamInfo<RoundTripCase> &info) {
    return info.param.format + "_" + info.param.layout + (info.param.portable ? "_portable" : "_default");
}

class HoxConvertRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Being whole tiles, the image needs no padding, so the surface is exactly pitch times height and
// the size check below holds in tiled layouts as well.
constexpr uint32_t imageWidth = 128;  // whole tiles of every format in every layout
constexpr uint32_t imageHeight = 64;

// Converts a random image to a surface and back and compares the result with what the format can
// keep. The surface's bytes are checked only in LINEAR, where a pixel's place follows from its
// coordinates; in tiled layouts the size and the way back are the evidence.
TEST_P(HoxConvertRoundTrip, GivesTheFormatsValuesBack) {
    const RoundTripCase &c = GetParam();
    TempDirectory dir;
    const Picture original = randomPicture(imageWidth, imageHeight, c.opaqueImage, 12345u);
    ASSERT_TRUE(writePngFile(dir.file("in.png"), original));

    std::vector<std::string> toArgs = {dir.file("in.png"), "--to", c.format, "--tiling", c.layout,
                                       "-o", dir.file("surface.raw")};
    std::vector<std::string> fromArgs = {dir.file("surface.raw"), "--from", c.format, "--tiling",
                                         c.layout, "--width", std::to_string(imageWidth),
                                         "--height", std::to_string(imageHeight), "-o",
                                         dir.file("back.png")};
    if (c.portable) {
        toArgs.push_back("--portable");
        fromArgs.push_back("--portable");
    }

    const ToolRun to = runTool(toArgs);
    ASSERT_EQ(to.status, 0) << to.err;
    // No --pitch is passed, so the tool must choose the tightest one. For R5G6B5 that is 128 * 2 =
    // 256 bytes, and the surface is 256 * 64 = 16384 bytes.
    const uint32_t pitch = imageWidth * bytesPerPixelOf(c.format);
    const size_t size = size_t(pitch) * imageHeight;
    EXPECT_NE(to.out.find("width 128, height 64, pitch " + std::to_string(pitch) + ", size " +
                          std::to_string(size) + " bytes"),
              std::string::npos)
        << to.out;
    const std::string surface = readFile(dir.file("surface.raw"));
    ASSERT_EQ(surface.size(), size);

    // In LINEAR the bytes themselves are checked against the formulas.
    if (c.layout == "LINEAR") {
        const uint32_t pixelBytes = bytesPerPixelOf(c.format);
        size_t wrong = 0;
        bool alphaHigh = false;
        for (uint32_t y = 0; y < imageHeight; ++y)
            for (uint32_t x = 0; x < imageWidth; ++x) {
                const uint32_t source = original.at(x, y);
                const uint32_t value = pixelAt(surface, size_t(y) * pitch + x * pixelBytes, pixelBytes);
                if (c.format == "LUM_ALPHA16") {
                    // One byte is the alpha, the other the luminance, in the
                    // same order in every pixel.
                    const uint32_t l = lumOf(source), a = alphaOf(source);
                    const bool high = value == ((a << 8) | l);
                    const bool low = value == ((l << 8) | a);
                    // The first pixel settles the byte order and the others must follow it. If it
                    // matches neither order, alphaHigh stays false and the low test fails too, so
                    // the pixel is counted as wrong.
                    if (x == 0 && y == 0) alphaHigh = high;
                    if (!(alphaHigh ? high : low)) ++wrong;
                } else if (value != reduce(c.format, source)) {
                    // Only the first wrong pixel is described; the total is reported after the
                    // loop.
                    if (wrong == 0)
                        ADD_FAILURE() << "pixel (" << x << "," << y << ") of 0x" << std::hex
                                      << source << " written as 0x" << value << ", expected 0x"
                                      << reduce(c.format, source);
                    ++wrong;
                }
            }
        EXPECT_EQ(wrong, 0u) << "pixels written wrongly";
    }

    const ToolRun from = runTool(fromArgs);
    ASSERT_EQ(from.status, 0) << from.err;
    Picture back;
    ASSERT_TRUE(readPngFile(dir.file("back.png"), back));
    Picture expected = original;
    // The expected picture is the original after the format's loss of precision, not the original
    // itself: R5G6B5, for example, cannot return all 8 bits of a channel.
    for (uint32_t &pixel : expected.pixels) pixel = roundTrip(c.format, pixel);
    EXPECT_TRUE(samePixels(expected, back));
}

// Crosses each format that exists in every layout with all layouts and both paths, then adds the
// formats that exist in LINEAR only. Those have no alpha to store, so their images are opaque and
// can come back unchanged.
std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    const char *const everyLayout[] = {"A8R8G8B8", "A8B8G8R8", "R8G8B8A8", "R5G6B5",
                                       "A1R5G5B5", "A4R4G4B4", "L8",       "L8_B",
                                       "L4A4",     "A8",       "LUM_ALPHA16"};
    for (const char *format : everyLayout)
        for (const char *layout : allLayouts)
            for (bool portable : {false, true}) cases.push_back({format, layout, portable, false});
    // Held only in LINEAR and without alpha; X8B8G8R8 is written by the
    // generated path only.
    for (bool portable : {false, true}) cases.push_back({"B8G8R8", "LINEAR", portable, true});
    cases.push_back({"X8B8G8R8", "LINEAR", false, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, HoxConvertRoundTrip, ::testing::ValuesIn(roundTripCases()), caseName);

// ---- Geometry, scaling, names ----------------------------------------------

struct PaddingCase {
    const char *format;
    const char *layout;
    uint32_t width, height;
    // When given, it fixes the surface's height instead of rounding the image's height up to whole
    // tiles.
    const char *heightArgument;  // --height for the surface, or null
    // Size in pixels after padding. The expected pitch and file size are computed from these two,
    // not from the image's size.
    uint32_t surfaceWidth, surfaceHeight;
};

// An image that is not whole tiles is padded to whole tiles in both
// directions (or to the height asked), and decodes back to itself.
TEST(HoxConvert, ImageIsPaddedToWholeTilesAndDecodesBack) {
    // In the second case the width 100 goes up to 4 tiles of 32, or 128, and the height 40 to 3
    // tiles of 16, or 48. In LINEAR there are no tiles, so the width stays 100 and a height of 45
    // is allowed.
    const PaddingCase cases[] = {
        // A8R8G8B8 tiles of TILED_2K are 32 x 16 pixels, of TILED_4K 32 x 32.
        {"A8R8G8B8", "TILED_2K", 100, 32, nullptr, 128, 32},
        {"A8R8G8B8", "TILED_2K", 100, 40, nullptr, 128, 48},
        {"A8R8G8B8", "TILED_4K", 333, 77, nullptr, 352, 96},
        {"A8R8G8B8", "TILED_2K", 100, 40, "64", 128, 64},
        {"R5G6B5", "TILED_4K", 64, 1, nullptr, 64, 32},
        {"L8", "TILED_2K", 1, 1, nullptr, 64, 32},
        {"A8R8G8B8", "LINEAR", 100, 40, "45", 100, 45},
        // The whole reach of the tiled layouts.
        {"A8R8G8B8", "TILED_2K", 2048, 20, nullptr, 2048, 32},
    };
    for (const PaddingCase &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.layout + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        TempDirectory dir;
        const Picture original = randomPicture(c.width, c.height, false, 777u);
        ASSERT_TRUE(writePngFile(dir.file("in.png"), original));
        std::vector<std::string> arguments = {dir.file("in.png"), "--to", c.format, "--tiling",
                                              c.layout, "-o", dir.file("s.raw")};
        if (c.heightArgument != nullptr) {
            arguments.push_back("--height");
            arguments.push_back(c.heightArgument);
        }
        const ToolRun to = runTool(arguments);
        ASSERT_EQ(to.status, 0) << to.err;
        const uint32_t pixelBytes = bytesPerPixelOf(c.format);
        const uint32_t pitch = c.surfaceWidth * pixelBytes;
        // For 100 x 40 in TILED_2K the pitch is 128 * 4 = 512 and the size is 512 * 48 = 24576
        // bytes.
        const size_t size = size_t(pitch) * c.surfaceHeight;
        // The tool reports the image's size first and the padded surface's size in brackets, with
        // pitch and byte count belonging to the surface. The test needs both, as they differ in
        // most of these cases.
        const std::string line = "width " + std::to_string(c.width) + ", height " +
                                 std::to_string(c.height) + ", pitch " + std::to_string(pitch) +
                                 ", size " + std::to_string(size) + " bytes (surface " +
                                 std::to_string(c.surfaceWidth) + "x" +
                                 std::to_string(c.surfaceHeight) + " pixels)\n";
        EXPECT_NE(to.out.find(line), std::string::npos) << to.out;
        ASSERT_EQ(readFile(dir.file("s.raw")).size(), size);

        // Only the image's size is given here, so the tool has to work out the padded pitch again
        // by itself. In the case with --height 64 the file also holds more rows than the 40 asked
        // for padded to tiles, and must still be accepted.
        const ToolRun narrow = runTool({dir.file("s.raw"), "--from", c.format, "--tiling", c.layout,
                                        "--width", std::to_string(c.width), "--height",
                                        std::to_string(c.height), "-o", dir.file("back.png")});
        ASSERT_EQ(narrow.status, 0) << narrow.err;
        Picture back;
        ASSERT_TRUE(readPngFile(dir.file("back.png"), back));
        Picture expected = original;
        for (uint32_t &pixel : expected.pixels) pixel = roundTrip(c.format, pixel);
        EXPECT_TRUE(samePixels(expected, back));

        // The whole surface shows the padding as transparent black.
        const ToolRun whole = runTool({dir.file("s.raw"), "--from", c.format, "--tiling", c.layout,
                                       "--width", std::to_string(c.surfaceWidth), "--height",
                                       std::to_string(c.surfaceHeight), "-o", dir.file("whole.png")});
        ASSERT_EQ(whole.status, 0) << whole.err;
        Picture surface;
        ASSERT_TRUE(readPngFile(dir.file("whole.png"), surface));
        Picture padded;
        padded.width = c.surfaceWidth;
        padded.height = c.surfaceHeight;
        // The fill is passed through roundTrip as well, because what a zero pixel decodes to
        // depends on the format.
        padded.pixels.assign(size_t(c.surfaceWidth) * c.surfaceHeight, roundTrip(c.format, 0u));
        // Lays the decoded image over the fill at the top left corner, using the surface's width
        // as the row length; the padding is then what remains to the right and below.
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                padded.pixels[size_t(y) * c.surfaceWidth + x] = expected.at(x, y);
        EXPECT_TRUE(samePixels(padded, surface));
    }
}

// X8B8G8R8 gets the tightest pitch, as every format does, and the same bytes
// with and without --portable: both paths convert into it alike.
TEST(HoxConvert, X8B8G8R8IsWrittenAlikeByEitherPath) {
    for (uint32_t width : {333u, 1620u}) {
        SCOPED_TRACE(width);
        TempDirectory dir;
        // The image is opaque because X8B8G8R8 keeps no alpha; that is why the picture read back
        // at the end can be compared with the original directly.
        const Picture original = randomPicture(width, 7, true, 31u);
        ASSERT_TRUE(writePngFile(dir.file("in.png"), original));
        const ToolRun to = runTool({dir.file("in.png"), "--to", "X8B8G8R8", "-o", dir.file("s.raw")});
        ASSERT_EQ(to.status, 0) << to.err;
        const uint32_t pitch = width * 4;
        // The comma ends the number, so that pitch 1332 is not found inside a longer one such as
        // 13320.
        EXPECT_NE(to.out.find("pitch " + std::to_string(pitch) + ","), std::string::npos) << to.out;
        const std::string surface = readFile(dir.file("s.raw"));
        ASSERT_EQ(surface.size(), size_t(pitch) * 7);
        size_t wrong = 0;
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (pixelAt(surface, size_t(y) * pitch + x * 4, 4) !=
                    reduce("X8B8G8R8", original.at(x, y)))
                    ++wrong;
        EXPECT_EQ(wrong, 0u);

        const ToolRun portable = runTool({dir.file("in.png"), "--to", "X8B8G8R8", "--portable", "-o",
                                          dir.file("p.raw")});
        ASSERT_EQ(portable.status, 0) << portable.err;
        // Compared inside EXPECT_TRUE, so a failure does not print two whole binary surfaces.
        EXPECT_TRUE(readFile(dir.file("p.raw")) == surface);

        // Back without --pitch or --tiling: the same default pitch, LINEAR.
        const ToolRun from = runTool({dir.file("s.raw"), "--from", "X8B8G8R8", "--width",
                                      std::to_string(width), "--height", "7", "-o",
                                      dir.file("back.png")});
        ASSERT_EQ(from.status, 0) << from.err;
        Picture back;
        ASSERT_TRUE(readPngFile(dir.file("back.png"), back));
        EXPECT_TRUE(samePixels(original, back));
    }
}

// A row of 64 pixels takes 128 bytes, so a pitch of 160 leaves 32 bytes after each row. Pixel
// (3,2) must therefore lie at 2 * 160 + 3 * 2 = 326. The content of the spare bytes is not
// checked.
TEST(HoxConvert, LinearPitchWiderThanTheImageKeepsRowsApart) {
    TempDirectory dir;
    const Picture original = randomPicture(64, 8, false, 4242u);
    ASSERT_TRUE(writePngFile(dir.file("in.png"), original));
    const ToolRun to = runTool({dir.file("in.png"), "--to", "R5G6B5", "--pitch", "160", "-o",
                                dir.file("s.raw")});
    ASSERT_EQ(to.status, 0) << to.err;
    const std::string surface = readFile(dir.file("s.raw"));
    ASSERT_EQ(surface.size(), 160u * 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(pixelAt(surface, y * 160 + x * 2, 2), reduce("R5G6B5", original.at(x, y)))
                << "pixel " << x << "," << y;
}

struct ScaleCase {
    // Passed to --scale as written. A single factor applies to both directions, as the third case
    // expects.
    const char *factors;
    // Distance in source pixels between two samples, the inverse of the factor: 0.25 gives 4.
    uint32_t stepX, stepY;
};

// Checks that scaling picks single source pixels and does not average neighbours. With factors
// 0.25,1 the result is 32 x 64, and its pixel (5,3) must be source pixel (20,3). Both directions
// are run, since one scales a decoded PNG and the other a raw surface.
TEST(HoxConvert, ScaleSamplesTheSourceInBothDirections) {
    const ScaleCase cases[] = {{"0.5,0.5", 2, 2}, {"0.25,1", 4, 1}, {"0.5", 2, 2}};
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(c.factors);
        TempDirectory dir;
        const Picture original = randomPicture(128, 64, false, 99u);
        ASSERT_TRUE(writePngFile(dir.file("in.png"), original));
        const uint32_t width = 128 / c.stepX, height = 64 / c.stepY;

        // PNG to surface, converting as well: the raw bytes are the reduced
        // samples.
        const ToolRun to = runTool({dir.file("in.png"), "--to", "R5G6B5", "--scale", c.factors,
                                    "-o", dir.file("s.raw")});
        ASSERT_EQ(to.status, 0) << to.err;
        EXPECT_NE(to.out.find("width " + std::to_string(width) + ", height " + std::to_string(height)),
                  std::string::npos)
            << to.out;
        const std::string surface = readFile(dir.file("s.raw"));
        ASSERT_EQ(surface.size(), size_t(width) * 2 * height);
        size_t wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (pixelAt(surface, (size_t(y) * width + x) * 2, 2) !=
                    reduce("R5G6B5", original.at(x * c.stepX, y * c.stepY)))
                    ++wrong;
        EXPECT_EQ(wrong, 0u);

        // Surface to PNG: an A8R8G8B8 surface sampled on the way out.
        std::string argbBytes(size_t(128) * 64 * 4, '\0');
        // The packed pixels are copied as they lie in memory, which makes an A8R8G8B8 surface
        // without running the tool, so the way out is tested independently of the way in.
        std::memcpy(&argbBytes[0], original.pixels.data(), argbBytes.size());
        writeFile(dir.file("argb.raw"), argbBytes);
        // Width and height describe the raw input here, not the scaled result.
        const ToolRun from = runTool({dir.file("argb.raw"), "--from", "A8R8G8B8", "--tiling", "LINEAR",
                                      "--width", "128", "--height", "64", "--scale", c.factors, "-o",
                                      dir.file("small.png")});
        ASSERT_EQ(from.status, 0) << from.err;
        Picture small;
        ASSERT_TRUE(readPngFile(dir.file("small.png"), small));
        Picture expected;
        expected.width = width;
        expected.height = height;
        // The pixels are appended row by row, the order the picture's rows are stored in, so the
        // loops must not be swapped.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                expected.pixels.push_back(original.at(x * c.stepX, y * c.stepY));
        EXPECT_TRUE(samePixels(expected, small));
    }
}

TEST(HoxConvert, NamesAreCaseInsensitive) {
    TempDirectory dir;
    ASSERT_TRUE(writePngFile(dir.file("in.png"), randomPicture(64, 16, false, 5u)));
    const ToolRun to = runTool({dir.file("in.png"), "--to", "r5g6b5", "--tiling", "tiled_2k", "-o",
                                dir.file("s.raw")});
    ASSERT_EQ(to.status, 0) << to.err;
    // The message must show the names in their proper spelling, not as typed.
    EXPECT_NE(to.out.find("R5G6B5 TILED_2K"), std::string::npos) << to.out;
}

TEST(HoxConvert, ListNamesEveryFormatAndLayout) {
    const ToolRun run = runTool({"--list"});
    ASSERT_EQ(run.status, 0) << run.err;
    const char *const names[] = {"BLOCK64_A", "BLOCK64_B", "RAW8", "L8", "L4A4", "L8_B", "A8",
                                 "BLOCK128_A", "BLOCK128_B", "BLOCK128_C", "R5G6B5", "A1R5G5B5",
                                 "A4R4G4B4", "RAW16", "B8G8R8", "A8R8G8B8", "A8B8G8R8", "RAW32_A",
                                 "RAW32_B", "R8G8B8A8", "X8B8G8R8", "LUM_ALPHA16", "LINEAR",
                                 "TILED_2K", "TILED_4K"};
    // The line break and indent before the name and the space after it make this a match of the
    // whole name: without them the L8_B entry would satisfy the search for L8.
    for (const char *name : names)
        EXPECT_NE(run.out.find("\n  " + std::string(name) + " "), std::string::npos) << name;
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: hox-convert"), std::string::npos);
}

// Runs hox-convert with its stderr on a terminal (a pseudo-terminal read
// here); stdout goes to /dev/null, or with stdoutToo to the terminal as well.
// Returns what the terminal received.
std::string runOnTerminal(const std::vector<std::string> &arguments, int &status, bool stdoutToo = false) {
    // Stays -1 if no terminal can be opened, the tool cannot be started or it does not exit
    // normally, so callers can tell these from any exit status of the tool.
    status = -1;
    // Opens the side the test reads from. O_NOCTTY keeps it from becoming the controlling terminal
    // of the test process. The other side can be opened only after grantpt and unlockpt.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
    // Copied into a string because ptsname returns a static buffer that a later call may
    // overwrite.
    const std::string terminal = ptsname(master);
    std::vector<std::string> words = {HOX_CONVERT_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // argv points into the strings of words, so words must not change from here until the tool has
    // been started.
    for (std::string &word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // These opens take place in the child. The test itself never opens the tool's side of the
    // terminal, and so the child's exit closes the last descriptor and lets the read loop end.
    posix_spawn_file_actions_addopen(&actions, 1, stdoutToo ? terminal.c_str() : "/dev/null",
                                     stdoutToo ? O_RDWR | O_NOCTTY : O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    std::string received;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        // The terminal's buffer is small: read while the tool runs, until
        // its last descriptor of the terminal closes.
        char chunk[4096];
        // The loop ends on zero or on an error: on Linux, reading after the other side has closed
        // fails with EIO and does not report an end of file.
        ssize_t got;
        while ((got = read(master, chunk, sizeof chunk)) > 0) received.append(chunk, size_t(got));
        int waitStatus = 0;
        // Waiting comes after reading. The other way round, a tool that filled the terminal's
        // buffer would block on its write while the test waited for it to exit.
        if (waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
            status = WEXITSTATUS(waitStatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(master);
    return received;
}

// A picture over 4 megapixels that compresses well.
Picture largePicture() {
    // 2304 x 2048 is 4718592 pixels, just over the 4194304 of a 2048 x 2048 image, above which
    // progress is shown.
    Picture big;
    big.width = 2304;
    big.height = 2048;
    // Each channel is a simple ramp: pixel (10,5) has red 10, green 5 and blue 10 + 15 = 25.
    // Neighbours differ, so bands written to the wrong place would show in the pixel checks.
    for (uint32_t y = 0; y < big.height; ++y)
        for (uint32_t x = 0; x < big.width; ++x)
            big.pixels.push_back(packArgb(255, x & 0xFF, y & 0xFF, (x + 3 * y) & 0xFF));
    return big;
}

TEST(HoxConvert, ProgressOnATerminalShowsTheStepAndAPercentage) {
    TempDirectory dir;
    const Picture big = largePicture();
    ASSERT_TRUE(writePngFile(dir.file("big.png"), big));
    int status = -1;
    const std::string shown =
        runOnTerminal({dir.file("big.png"), "--to", "R5G6B5", "-o", dir.file("s.raw")}, status);
    ASSERT_EQ(status, 0) << shown;
    // The carriage return goes back to the start of the line and the escape sequence clears what
    // is left of it, so each report replaces the one before. The parts are looked for separately;
    // their order is not checked.
    for (const char *part : {"\rhox-convert: [1/2] converting 0%\033[K",
                             "\rhox-convert: [1/2] converting 50%\033[K",
                             "\rhox-convert: [1/2] converting 100%\033[K",
                             "\rhox-convert: [2/2] writing\033[K"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " not in " << shown;
    // The line is cleared at the end, and the geometry went to stdout.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
    // The conversion ran in bands: every pixel is still right.
    const std::string surface = readFile(dir.file("s.raw"));
    ASSERT_EQ(surface.size(), big.pixels.size() * 2);
    size_t wrong = 0;
    for (size_t i = 0; i < big.pixels.size(); ++i)
        if (pixelAt(surface, i * 2, 2) != reduce("R5G6B5", big.pixels[i])) ++wrong;
    EXPECT_EQ(wrong, 0u);

    // Work of 4 megapixels or less shows nothing.
    Picture four;
    // 2048 x 2048 is exactly the limit, so this checks that the limit itself still counts as
    // small.
    four.width = 2048;
    four.height = 2048;
    four.pixels.assign(size_t(2048) * 2048, 0xFF336699u);
    ASSERT_TRUE(writePngFile(dir.file("four.png"), four));
    // Must be wholly empty: with neither progress nor an error, the tool sends nothing to the
    // terminal, and the normal report goes to /dev/null here.
    EXPECT_EQ(runOnTerminal({dir.file("four.png"), "--to", "R5G6B5", "-o", dir.file("t.raw")}, status), "");
    EXPECT_EQ(status, 0);
}

// The scaling step of a large image runs in bands too, with its percentage;
// the bands give the bytes of one call.
TEST(HoxConvert, ProgressShowsTheScalingStep) {
    // With --scale the work has three steps instead of two, so the counter reads [1/3]. The format
    // stays A8R8G8B8, which lets the surface be compared with the source pixels without any
    // reduction.
    TempDirectory dir;
    const Picture big = largePicture();
    ASSERT_TRUE(writePngFile(dir.file("big.png"), big));
    int status = -1;
    const std::string shown = runOnTerminal(
        {dir.file("big.png"), "--to", "A8R8G8B8", "--scale", "1,0.5", "-o", dir.file("s.raw")}, status);
    ASSERT_EQ(status, 0) << shown;
    for (const char *part : {"\rhox-convert: [1/3] scaling 0%\033[K", "\rhox-convert: [1/3] scaling 50%\033[K",
                             "\rhox-convert: [1/3] scaling 100%\033[K", "\rhox-convert: [2/3] converting"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " not in " << shown;
    const std::string surface = readFile(dir.file("s.raw"));
    ASSERT_EQ(surface.size(), size_t(big.width) * (big.height / 2) * 4);
    // Factor 0.5 in y keeps every second row, so output row y must equal source row 2 * y. A band
    // that started from the wrong source row would make whole groups of rows differ here.
    size_t wrong = 0;
    for (uint32_t y = 0; y < big.height / 2; ++y)
        for (uint32_t x = 0; x < big.width; ++x)
            if (pixelAt(surface, (size_t(y) * big.width + x) * 4, 4) != big.pixels[size_t(2 * y) * big.width + x])
                ++wrong;
    EXPECT_EQ(wrong, 0u);
}

// Binary data is not dumped onto a terminal; standard input with nothing in
// it is called empty.
TEST(HoxConvert, StandardStreamsThatCannotServe) {
    TempDirectory dir;
    ASSERT_TRUE(writePngFile(dir.file("in.png"), randomPicture(16, 8, true, 5u)));
    int status = -1;
    // Both output streams go to the terminal here, because the refusal depends on standard output
    // being one; the message then arrives through the same terminal.
    const std::string shown = runOnTerminal({dir.file("in.png"), "--to", "L8", "-o", "-"}, status, true);
    EXPECT_EQ(status, 2) << shown;
    EXPECT_NE(shown.find("standard output is a terminal"), std::string::npos) << shown;
    // No input is set up for the dash, so the tool finds nothing to read. The whole error text is
    // compared, not a part of it.
    const ToolRun empty = runTool({"-", "--to", "L8", "-o", dir.file("out.raw")});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "hox-convert: empty input: standard input holds no bytes\n");
    // A raw input of 4 x 4 needs 16 bytes, yet the complaint must be that the input is empty, not
    // that its size does not fit.
    const ToolRun emptyRaw = runTool({"-", "--from", "L8", "--width", "4", "--height", "4", "-o", dir.file("o.png")});
    EXPECT_EQ(emptyRaw.status, 2);
    EXPECT_EQ(emptyRaw.err, "hox-convert: empty input: standard input holds no bytes\n");
}

TEST(HoxConvert, NoProgressLineWhenStderrIsNotATerminal) {
    TempDirectory dir;
    // The same picture makes the tool show progress on a terminal, so the silence here comes from
    // stderr not being one and not from the amount of work.
    ASSERT_TRUE(writePngFile(dir.file("big.png"), largePicture()));
    const ToolRun to = runTool({dir.file("big.png"), "--to", "R5G6B5", "-o", dir.file("s.raw")});
    EXPECT_EQ(to.status, 0) << to.err;
    EXPECT_EQ(to.err, "");
    // The way back handles as many pixels and must be just as silent.
    const ToolRun from = runTool({dir.file("s.raw"), "--from", "R5G6B5", "--width", "2304",
                                  "--height", "2048", "-o", dir.file("back.png")});
    EXPECT_EQ(from.status, 0) << from.err;
    EXPECT_EQ(from.err, "");
}

// ---- Bad input ----------------------------------------------------------------

struct BadInputCase {
    const char *name;
    // A placeholder is replaced only when it is the whole argument, so it cannot be joined to an
    // option with an equals sign.
    std::vector<std::string> arguments;  // "@IN" is the input file, "@OUT" the output,
                                         // "@NOWHERE" a path in a missing directory
    const char *input;                   // which input to prepare
    // Looked for anywhere in the error output, so it can leave out the parts that vary, such as
    // the path of the input file.
    const char *message;                 // part of the expected message
};

// The PNG is made in a directory of its own, so the directory under test holds nothing but the
// prepared input.
std::string pngBytes(uint32_t width, uint32_t height) {
    TempDirectory dir;
    writePngFile(dir.file("p.png"), randomPicture(width, height, false, 3u));
    return readFile(dir.file("p.png"));
}

void PrintTo(const BadInputCase &c, std::ostream *out) { *out << c.name; }

// Creates the input a case names at the given path. The truncated file keeps the first 100 bytes,
// so it still begins with a PNG signature and fails later than the text file does, with a
// different message. A name not listed creates nothing, just like "missing", so a misspelt one in
// the table would go unnoticed here.
void prepareInput(const std::string &kind, const std::string &path) {
    if (kind == "png128x64") writeFile(path, pngBytes(128, 64));
    else if (kind == "png128x40") writeFile(path, pngBytes(128, 40));
    else if (kind == "text") writeFile(path, "this is not an image\n");
    else if (kind == "truncated") writeFile(path, pngBytes(128, 64).substr(0, 100));
    else if (kind == "raw1000") writeFile(path, std::string(1000, '\x11'));
    else if (kind == "raw16k") writeFile(path, std::string(128 * 64 * 2, '\x22'));
    else if (kind == "raw10240") writeFile(path, std::string(256 * 40, '\x22'));
    else if (kind == "raw64x2080") writeFile(path, std::string(64 * 2080, '\x22'));
    else if (kind == "png2049x8") writeFile(path, pngBytes(2049, 8));
    else if (kind == "directory") mkdir(path.c_str(), 0700);
    else if (kind == "empty") writeFile(path, "");
    // "missing": nothing is created
}

class HoxConvertBadInput : public ::testing::TestWithParam<BadInputCase> {};

// Runs the same failing command twice, first with no output file and then with one already there.
// The first run must leave the directory as it was, and the second must also leave the existing
// file's contents alone.
TEST_P(HoxConvertBadInput, FailsWithStatus2AndLeavesNoOutput) {
    const BadInputCase &c = GetParam();
    TempDirectory dir;
    const std::string input = dir.file("input");
    const std::string output = dir.file("output");
    prepareInput(c.input, input);
    // Taken after the input is prepared and before the tool runs, so any difference later is the
    // tool's doing.
    const std::vector<std::string> before = filesIn(dir.path);
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments)
        arguments.push_back(argument == "@IN"        ? input
                            : argument == "@OUT"     ? output
                            : argument == "@NOWHERE" ? dir.file("no-such-directory/out.raw")
                                                     : argument);

    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    // rfind with position 0 tests for a prefix: it can match only at the very start.
    EXPECT_EQ(run.err.rfind("hox-convert: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Exactly one line break means one message: neither a second complaint nor a usage text may
    // follow it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    EXPECT_EQ(run.out, "");
    // Comparing the whole listing also catches a temporary file under a name this test does not
    // know.
    EXPECT_EQ(filesIn(dir.path), before) << "no output, no temporary file";

    // An output that exists already is left as it was.
    writeFile(output, "earlier contents");
    const ToolRun again = runTool(arguments);
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(readFile(output), "earlier contents");
    // The expected listing is the earlier one plus the output file, sorted because the vectors are
    // compared position by position.
    std::vector<std::string> expected = before;
    expected.push_back("output");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(dir.path), expected);
    unlink(output.c_str());
    if (std::string(c.input) == "directory") rmdir(input.c_str());
}

// The numbers are chosen to break one rule each. In RawShorterThanTheImage, 16384 bytes are 64
// rows of pitch 256, one row short of the 65 asked for. In PitchNotWholePixels, 257 is wide enough
// for 128 pixels of 2 bytes but odd. In TiledBeyondReach, 2049 is one pixel past the limit and is
// padded to 33 * 64 = 2112. In RawHeightNotWholeTiles, 10240 / 256 gives 40 rows, more than the
// image needs but not whole tiles.
const BadInputCase badInputCases[] = {
    {"UnknownFormat", {"@IN", "--to", "R5G6B4", "-o", "@OUT"}, "png128x64", "unknown format 'R5G6B4'"},
    {"UnknownLayout", {"@IN", "--to", "L8", "--tiling", "TILED_8K", "-o", "@OUT"}, "png128x64",
     "unknown layout 'TILED_8K'"},
    {"HeightNotWholeTiles",
     {"@IN", "--to", "A8R8G8B8", "--tiling", "TILED_2K", "--height", "40", "-o", "@OUT"},
     "png128x40", "height 40 is not a whole number of TILED_2K tiles"},
    {"HeightLessThanTheImage", {"@IN", "--to", "A8R8G8B8", "--height", "39", "-o", "@OUT"},
     "png128x40", "--height 39 is less than the image's 40 rows"},
    {"WidthWithTo", {"@IN", "--to", "A8R8G8B8", "--width", "256", "-o", "@OUT"}, "png128x40",
     "--width describes a raw input"},
    {"TiledBeyondReach", {"@IN", "--to", "R5G6B5", "--tiling", "TILED_4K", "-o", "@OUT"},
     "png2049x8", "a surface of 2112x32 pixels is beyond what TILED_4K addresses: the library "
                  "refuses tiled rectangles that reach x or y 2048 or more"},
    {"RawTiledBeyondReach",
     {"@IN", "--from", "A8", "--tiling", "TILED_2K", "--width", "64", "--height", "2049", "-o",
      "@OUT"},
     "raw64x2080", "an image of 64x2049 pixels is beyond what TILED_2K addresses: the library "
                   "refuses tiled rectangles that reach x or y 2048 or more, so a tiled "
                   "surface holds an image of at most 2048x2048"},
    {"PitchNotWholeTiles", {"@IN", "--to", "L8", "--tiling", "TILED_4K", "--pitch", "160", "-o", "@OUT"},
     "png128x64", "pitch 160 is not a whole number of TILED_4K tiles"},
    {"PitchTooSmall", {"@IN", "--to", "A8R8G8B8", "--pitch", "256", "-o", "@OUT"}, "png128x64",
     "pitch 256 is too small"},
    {"PitchNotWholePixels", {"@IN", "--to", "R5G6B5", "--pitch", "257", "-o", "@OUT"}, "png128x64",
     "not a whole number of R5G6B5 pixels"},
    {"NotAPng", {"@IN", "--to", "L8", "-o", "@OUT"}, "text", "is not a PNG file"},
    {"TruncatedPng", {"@IN", "--to", "L8", "-o", "@OUT"}, "truncated", "is not a valid PNG file"},
    {"MissingInput", {"@IN", "--to", "L8", "-o", "@OUT"}, "missing", "cannot read"},
    {"InputIsADirectory", {"@IN", "--to", "L8", "-o", "@OUT"}, "directory", "cannot read"},
    {"RawSizeDoesNotFit",
     {"@IN", "--from", "R5G6B5", "--tiling", "LINEAR", "--width", "128", "--height", "64", "-o", "@OUT"},
     "raw1000", "holds 1000 bytes"},
    {"RawHeightNotWholeTiles",
     {"@IN", "--from", "R5G6B5", "--tiling", "TILED_2K", "--width", "128", "--height", "20", "-o",
      "@OUT"},
     "raw10240", "holds 40 rows of pitch 256: height 40 is not a whole number of TILED_2K tiles"},
    {"RawShorterThanTheImage",
     {"@IN", "--from", "R5G6B5", "--width", "128", "--height", "65", "-o", "@OUT"}, "raw16k",
     "holds 16384 bytes, but a R5G6B5 LINEAR surface of pitch 256 and height 65 is 16640 bytes"},
    {"BlockFormatCannotBeShown",
     {"@IN", "--from", "BLOCK64_A", "--tiling", "LINEAR", "--width", "128", "--height", "64", "-o",
      "@OUT"},
     "raw16k", "cannot show BLOCK64_A"},
    {"RawFormatCannotBeShown",
     {"@IN", "--from", "RAW16", "--tiling", "LINEAR", "--width", "128", "--height", "64", "-o", "@OUT"},
     "raw16k", "cannot show RAW16"},
    {"BlockFormatCannotBeWritten", {"@IN", "--to", "BLOCK128_C", "-o", "@OUT"}, "png128x64",
     "cannot write BLOCK128_C"},
    {"LayoutWithoutTheFormat", {"@IN", "--to", "B8G8R8", "--tiling", "TILED_4K", "-o", "@OUT"},
     "png128x64", "B8G8R8 has no TILED_4K layout"},
    {"EnlargingScale", {"@IN", "--to", "L8", "--scale", "2,2", "-o", "@OUT"}, "png128x64",
     "scale factor 2"},
    {"MalformedScale", {"@IN", "--to", "L8", "--scale", "half", "-o", "@OUT"}, "png128x64",
     "--scale needs two factors"},
    {"UnknownOption", {"@IN", "--to", "L8", "--frobnicate", "-o", "@OUT"}, "png128x64",
     "unknown option '--frobnicate'"},
    {"OutputDirectoryMissing", {"@IN", "--to", "L8", "-o", "@NOWHERE"}, "png128x64",
     "cannot create a file in"},
    {"FromWithoutSize", {"@IN", "--from", "L8", "--tiling", "LINEAR", "-o", "@OUT"}, "raw16k",
     "--width and --height"},
    {"RawTiledShorterThanItsTiles",
     {"@IN", "--from", "R5G6B5", "--tiling", "TILED_2K", "--width", "128", "--height", "20", "-o", "@OUT"},
     "raw1000", "holds 1000 bytes, but a R5G6B5 TILED_2K surface of pitch 256 and height 32 (20 rows padded "
                "to whole tiles) is 8192 bytes"},
    {"EmptyPng", {"@IN", "--to", "L8", "-o", "@OUT"}, "empty", "empty input: "},
    {"HeightTooLarge", {"@IN", "--to", "L8", "--height", "99999999999", "-o", "@OUT"}, "png128x64",
     "--height 99999999999 is too large"},
    {"RepeatedTo", {"@IN", "--to", "L8", "--to", "R5G6B5", "-o", "@OUT"}, "png128x64",
     "--to is given more than once"},
    {"RepeatedTiling", {"@IN", "--to", "L8", "--tiling", "TILED_2K", "--tiling=LINEAR", "-o", "@OUT"},
     "png128x64", "--tiling is given more than once"},
    {"RepeatedOutput", {"@IN", "--to", "L8", "-o", "@OUT", "-o", "@OUT"}, "png128x64",
     "-o is given more than once"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HoxConvertBadInput, ::testing::ValuesIn(badInputCases),
                         [](const ::testing::TestParamInfo<BadInputCase> &info) {
                             // The case's name becomes the test's name, so it must be unique in
                             // the table and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace

#endif
