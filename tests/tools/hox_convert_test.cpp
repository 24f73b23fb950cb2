// Runs the built hox-convert binary: PNG to surface and back in every layout,
// through both paths, against values computed here from the channel formulas;
// and every kind of bad input, which must fail with status 2 and leave no
// output behind.
#if !defined(_WIN32) && defined(HOX_CONVERT_PATH)

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pixel_bytes.h"

extern char **environ;

namespace {

// ---- Files and processes ------------------------------------------------

struct TempDirectory {
    std::string path;
    TempDirectory() {
        char pattern[] = "/tmp/hox-convert-test-XXXXXX";
        const char *made = mkdtemp(pattern);
        path = made != nullptr ? made : "";
    }
    ~TempDirectory() {
        if (path.empty()) return;
        DIR *dir = opendir(path.c_str());
        if (dir != nullptr) {
            while (dirent *entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") unlink((path + "/" + name).c_str());
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::vector<std::string> filesIn(const std::string &directory) {
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}


std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs hox-convert with the given arguments (no shell), stdout and stderr
// captured in files of their own directory.
ToolRun runTool(const std::vector<std::string> &arguments) {
    TempDirectory captures;
    const std::string outPath = captures.file("stdout");
    const std::string errPath = captures.file("stderr");
    std::vector<std::string> words;
    words.push_back(HOX_CONVERT_PATH);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int waitStatus = 0;
        if (waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
            run.status = WEXITSTATUS(waitStatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// ---- PNG files, written and read here with libpng ------------------------

// Pixels are 0xAARRGGBB values.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

bool writePngFile(const std::string &path, const Picture &picture) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = picture.width;
    png.height = picture.height;
    png.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB
    const bool ok = png_image_write_to_file(&png, path.c_str(), 0, picture.pixels.data(),
                                            int(picture.width * 4), nullptr) != 0;
    png_image_free(&png);
    return ok;
}

bool readPngFile(const std::string &path, Picture &picture) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_BGRA;
    picture.width = png.width;
    picture.height = png.height;
    picture.pixels.assign(size_t(png.width) * png.height, 0);
    const bool ok = png_image_finish_read(&png, nullptr, picture.pixels.data(),
                                          int(png.width * 4), nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// Pseudo-random pixels over every byte value, with some fixed edge values.
Picture randomPicture(uint32_t width, uint32_t height, bool opaque, uint32_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * height);
    uint32_t state = seed;
    for (uint32_t &pixel : picture.pixels) {
        state = state * 1664525u + 1013904223u;
        pixel = state ^ (state >> 15);
    }
    const uint32_t edges[] = {0x00000000u, 0xFFFFFFFFu, 0x7F808080u, 0x80FF0000u,
                              0x7F00FF00u, 0x010000FFu, 0xFE070707u, 0x08F8FCF8u};
    for (size_t i = 0; i < sizeof edges / sizeof edges[0]; ++i) picture.pixels[i] = edges[i];
    if (opaque)
        for (uint32_t &pixel : picture.pixels) pixel |= 0xFF000000u;
    return picture;
}

// ---- Expected values, from the channel formulas ---------------------------

uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }
uint32_t expand6(uint32_t c) { return (c << 2) | (c >> 4); }
uint32_t expand4(uint32_t c) { return c * 17; }
uint32_t luminance(uint32_t r, uint32_t g, uint32_t b) { return ((r + g + b) * 85) >> 8; }
uint32_t quantise4(uint32_t c) { return std::min(255u, c + 7) >> 4; }

uint32_t alphaOf(uint32_t p) { return p >> 24; }
uint32_t redOf(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t greenOf(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t blueOf(uint32_t p) { return p & 0xFF; }
uint32_t packArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
uint32_t lumOf(uint32_t p) { return luminance(redOf(p), greenOf(p), blueOf(p)); }

// The value of an A8R8G8B8 pixel written into a format (LINEAR bytes, little
// endian). LUM_ALPHA16's byte order is the library's choice and is checked
// separately.
uint32_t reduce(const std::string &format, uint32_t p) {
    const uint32_t a = alphaOf(p), r = redOf(p), g = greenOf(p), b = blueOf(p);
    if (format == "L8" || format == "L8_B") return luminance(r, g, b);
    if (format == "L4A4") return (luminance(r, g, b) & 0xF0) | 0x0F;
    if (format == "A8") return a;
    if (format == "R5G6B5") return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    if (format == "A1R5G5B5")
        return (a >= 128 ? 0x8000u : 0u) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    if (format == "A4R4G4B4")
        return (quantise4(a) << 12) | (quantise4(r) << 8) | (quantise4(g) << 4) | quantise4(b);
    if (format == "B8G8R8") return (b << 16) | (g << 8) | r;
    if (format == "A8R8G8B8") return p;
    if (format == "A8B8G8R8") return (a << 24) | (b << 16) | (g << 8) | r;
    if (format == "R8G8B8A8") return (r << 24) | (g << 16) | (b << 8) | a;
    if (format == "X8B8G8R8") return 0xFF000000u | (b << 16) | (g << 8) | r;
    ADD_FAILURE() << "no reduction for " << format;
    return 0;
}

// The A8R8G8B8 pixel that a pixel becomes after a trip through a format.
uint32_t roundTrip(const std::string &format, uint32_t p) {
    const uint32_t a = alphaOf(p), r = redOf(p), g = greenOf(p), b = blueOf(p);
    if (format == "L8" || format == "L8_B") {
        const uint32_t l = luminance(r, g, b);
        return packArgb(255, l, l, l);
    }
    if (format == "L4A4") {
        const uint32_t l = expand4(luminance(r, g, b) >> 4);
        return packArgb(255, l, l, l);
    }
    if (format == "A8") return packArgb(a, 255, 255, 255);
    if (format == "LUM_ALPHA16") {
        const uint32_t l = luminance(r, g, b);
        return packArgb(a, l, l, l);
    }
    if (format == "R5G6B5") return packArgb(255, expand5(r >> 3), expand6(g >> 2), expand5(b >> 3));
    if (format == "A1R5G5B5")
        return packArgb(a >= 128 ? 255 : 0, expand5(r >> 3), expand5(g >> 3), expand5(b >> 3));
    if (format == "A4R4G4B4")
        return packArgb(expand4(quantise4(a)), expand4(quantise4(r)), expand4(quantise4(g)),
                        expand4(quantise4(b)));
    if (format == "B8G8R8" || format == "X8B8G8R8") return p | 0xFF000000u;
    return p;  // A8R8G8B8, A8B8G8R8, R8G8B8A8 carry every channel
}

uint32_t bytesPerPixelOf(const std::string &format) {
    if (format == "L8" || format == "L8_B" || format == "L4A4" || format == "A8") return 1;
    if (format == "B8G8R8") return 3;
    if (format == "A8R8G8B8" || format == "A8B8G8R8" || format == "R8G8B8A8" || format == "X8B8G8R8")
        return 4;
    return 2;
}

uint32_t pixelAt(const std::string &bytes, size_t offset, uint32_t size) {
    return hoxtest::readPixel(reinterpret_cast<const uint8_t *>(bytes.data()) + offset, size);
}

// Compares pictures and reports the first few differing pixels.
::testing::AssertionResult samePixels(const Picture &expected, const Picture &actual) {
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure()
               << "size " << actual.width << "x" << actual.height << ", expected "
               << expected.width << "x" << expected.height;
    uint32_t shown = 0;
    size_t differing = 0;
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x) {
            if (expected.at(x, y) == actual.at(x, y)) continue;
            ++differing;
            if (shown++ < 4) {
                char text[96];
                std::snprintf(text, sizeof text, " (%u,%u): 0x%08X, expected 0x%08X;", x, y,
                              actual.at(x, y), expected.at(x, y));
                result << text;
            }
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    return result << " " << differing << " pixels differ";
}

const char *const allLayouts[] = {"LINEAR", "TILED_2K", "TILED_4K"};

// ---- Round trips ------------------------------------------------------------

struct RoundTripCase {
    std::string format;
    std::string layout;
    bool portable;
    bool opaqueImage;  // formats without alpha round-trip only opaque pixels
};

void PrintTo(const RoundTripCase &c, std::ostream *out) {
    *out << c.format << " " << c.layout << (c.portable ? " portable-only" : " default path");
}

std::string caseName(const ::testing::TestParamInfo<RoundTripCase> &info) {
    return info.param.format + "_" + info.param.layout + (info.param.portable ? "_portable" : "_default");
}

class HoxConvertRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

constexpr uint32_t imageWidth = 128;  // whole tiles of every format in every layout
constexpr uint32_t imageHeight = 64;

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
                    if (x == 0 && y == 0) alphaHigh = high;
                    if (!(alphaHigh ? high : low)) ++wrong;
                } else if (value != reduce(c.format, source)) {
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
    for (uint32_t &pixel : expected.pixels) pixel = roundTrip(c.format, pixel);
    EXPECT_TRUE(samePixels(expected, back));
}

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

TEST(HoxConvert, NarrowImageIsPaddedToWholeTilesAndDecodesBack) {
    TempDirectory dir;
    const Picture original = randomPicture(100, 32, false, 777u);
    ASSERT_TRUE(writePngFile(dir.file("in.png"), original));
    const ToolRun to = runTool({dir.file("in.png"), "--to", "A8R8G8B8", "--tiling", "TILED_2K",
                                "-o", dir.file("s.raw")});
    ASSERT_EQ(to.status, 0) << to.err;
    // A8R8G8B8 tiles of TILED_2K are 32 pixels wide: 100 pixels take 4 tiles.
    EXPECT_NE(to.out.find("width 100, height 32, pitch 512, size 16384 bytes (surface 128 pixels wide)"),
              std::string::npos)
        << to.out;
    ASSERT_EQ(readFile(dir.file("s.raw")).size(), 16384u);

    const ToolRun narrow = runTool({dir.file("s.raw"), "--from", "A8R8G8B8", "--tiling", "TILED_2K",
                                    "--width", "100", "--height", "32", "-o", dir.file("back.png")});
    ASSERT_EQ(narrow.status, 0) << narrow.err;
    Picture back;
    ASSERT_TRUE(readPngFile(dir.file("back.png"), back));
    EXPECT_TRUE(samePixels(original, back));

    // The whole surface shows the padding as transparent black.
    const ToolRun wide = runTool({dir.file("s.raw"), "--from", "A8R8G8B8", "--tiling", "TILED_2K",
                                  "--width", "128", "--height", "32", "--pitch", "512", "-o",
                                  dir.file("wide.png")});
    ASSERT_EQ(wide.status, 0) << wide.err;
    Picture whole;
    ASSERT_TRUE(readPngFile(dir.file("wide.png"), whole));
    Picture expected;
    expected.width = 128;
    expected.height = 32;
    expected.pixels.assign(128 * 32, 0u);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 100; ++x) expected.pixels[y * 128 + x] = original.at(x, y);
    EXPECT_TRUE(samePixels(expected, whole));
}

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
    const char *factors;
    uint32_t stepX, stepY;
};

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
        std::memcpy(&argbBytes[0], original.pixels.data(), argbBytes.size());
        writeFile(dir.file("argb.raw"), argbBytes);
        const ToolRun from = runTool({dir.file("argb.raw"), "--from", "A8R8G8B8", "--tiling", "LINEAR",
                                      "--width", "128", "--height", "64", "--scale", c.factors, "-o",
                                      dir.file("small.png")});
        ASSERT_EQ(from.status, 0) << from.err;
        Picture small;
        ASSERT_TRUE(readPngFile(dir.file("small.png"), small));
        Picture expected;
        expected.width = width;
        expected.height = height;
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
    EXPECT_NE(to.out.find("R5G6B5 TILED_2K"), std::string::npos) << to.out;
}

TEST(HoxConvert, PortableOnlyRefusalOfX8B8G8R8FailsAndWritesNothing) {
    // The portable path has no converter into X8B8G8R8; only generated
    // routines write it.
    TempDirectory dir;
    ASSERT_TRUE(writePngFile(dir.file("in.png"), randomPicture(64, 4, true, 8u)));
    const ToolRun run = runTool({dir.file("in.png"), "--to", "X8B8G8R8", "--portable", "-o",
                                 dir.file("s.raw")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("X8B8G8R8"), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"in.png"});
}

TEST(HoxConvert, ListNamesEveryFormatAndLayout) {
    const ToolRun run = runTool({"--list"});
    ASSERT_EQ(run.status, 0) << run.err;
    const char *const names[] = {"BLOCK64_A", "BLOCK64_B", "RAW8", "L8", "L4A4", "L8_B", "A8",
                                 "BLOCK128_A", "BLOCK128_B", "BLOCK128_C", "R5G6B5", "A1R5G5B5",
                                 "A4R4G4B4", "RAW16", "B8G8R8", "A8R8G8B8", "A8B8G8R8", "RAW32_A",
                                 "RAW32_B", "R8G8B8A8", "X8B8G8R8", "LUM_ALPHA16", "LINEAR",
                                 "TILED_2K", "TILED_4K"};
    for (const char *name : names)
        EXPECT_NE(run.out.find("\n  " + std::string(name) + " "), std::string::npos) << name;
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: hox-convert"), std::string::npos);
}

TEST(HoxConvert, NoProgressLineWhenStderrIsNotATerminal) {
    TempDirectory dir;
    Picture big;
    big.width = 2048;
    big.height = 2048;
    big.pixels.assign(size_t(2048) * 2048, 0xFF336699u);
    ASSERT_TRUE(writePngFile(dir.file("big.png"), big));
    const ToolRun run = runTool({dir.file("big.png"), "--to", "R5G6B5", "-o", dir.file("s.raw")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// ---- Bad input ----------------------------------------------------------------

struct BadInputCase {
    const char *name;
    std::vector<std::string> arguments;  // "@IN" is the input file, "@OUT" the output,
                                         // "@NOWHERE" a path in a missing directory
    const char *input;                   // which input to prepare
    const char *message;                 // part of the expected message
};

std::string pngBytes(uint32_t width, uint32_t height) {
    TempDirectory dir;
    writePngFile(dir.file("p.png"), randomPicture(width, height, false, 3u));
    return readFile(dir.file("p.png"));
}

void PrintTo(const BadInputCase &c, std::ostream *out) { *out << c.name; }

void prepareInput(const std::string &kind, const std::string &path) {
    if (kind == "png128x64") writeFile(path, pngBytes(128, 64));
    else if (kind == "png128x40") writeFile(path, pngBytes(128, 40));
    else if (kind == "text") writeFile(path, "this is not an image\n");
    else if (kind == "truncated") writeFile(path, pngBytes(128, 64).substr(0, 100));
    else if (kind == "raw1000") writeFile(path, std::string(1000, '\x11'));
    else if (kind == "raw16k") writeFile(path, std::string(128 * 64 * 2, '\x22'));
    else if (kind == "directory") mkdir(path.c_str(), 0700);
    // "missing": nothing is created
}

class HoxConvertBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(HoxConvertBadInput, FailsWithStatus2AndLeavesNoOutput) {
    const BadInputCase &c = GetParam();
    TempDirectory dir;
    const std::string input = dir.file("input");
    const std::string output = dir.file("output");
    prepareInput(c.input, input);
    const std::vector<std::string> before = filesIn(dir.path);
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments)
        arguments.push_back(argument == "@IN"        ? input
                            : argument == "@OUT"     ? output
                            : argument == "@NOWHERE" ? dir.file("no-such-directory/out.raw")
                                                     : argument);

    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind("hox-convert: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(filesIn(dir.path), before) << "no output, no temporary file";

    // An output that exists already is left as it was.
    writeFile(output, "earlier contents");
    const ToolRun again = runTool(arguments);
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(readFile(output), "earlier contents");
    std::vector<std::string> expected = before;
    expected.push_back("output");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(dir.path), expected);
    unlink(output.c_str());
    if (std::string(c.input) == "directory") rmdir(input.c_str());
}

const BadInputCase badInputCases[] = {
    {"UnknownFormat", {"@IN", "--to", "R5G6B4", "-o", "@OUT"}, "png128x64", "unknown format 'R5G6B4'"},
    {"UnknownLayout", {"@IN", "--to", "L8", "--tiling", "TILED_8K", "-o", "@OUT"}, "png128x64",
     "unknown layout 'TILED_8K'"},
    {"HeightNotWholeTiles", {"@IN", "--to", "A8R8G8B8", "--tiling", "TILED_2K", "-o", "@OUT"},
     "png128x40", "height 40 is not a whole number of TILED_2K tiles"},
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
     "raw16k", "height 20 is not a whole number of TILED_2K tiles"},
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
};

INSTANTIATE_TEST_SUITE_P(Cases, HoxConvertBadInput, ::testing::ValuesIn(badInputCases),
                         [](const ::testing::TestParamInfo<BadInputCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace

#endif
