// Helpers of the hox-convert tests: temporary directories, runs of the built
// binary, PNG files written and read with libpng, and the values a pixel takes
// in each format, computed from the channel formulas.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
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

// Gives the hox-convert tests their surroundings and their expected values. A test makes a
// TempDirectory, puts inputs there with writePngFile or writeFile, starts the binary through
// runTool and reads the results back with readFile or readPngFile. The expected side comes from
// reduce, which gives the stored value of a pixel, and roundTrip, which gives the pixel read back;
// both use luminance and quantise4, so a change there moves both. Decoded pictures are compared by
// samePixels, raw surfaces value by value through pixelAt. The environment declared here is handed
// on to the child process.
extern char **environ;

namespace converttest {

// ---- Files and processes ------------------------------------------------

inline int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    // A nonzero result ends the nftw walk, so the first entry that cannot be removed stops the
    // clean-up.
    return remove(path);
}

// A directory of its own under /tmp, removed with everything in it.
struct TempDirectory {
    std::string path;
    TempDirectory() {
        // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over
        // the X characters.
        char pattern[] = "/tmp/hox-convert-test-XXXXXX";
        const char *made = mkdtemp(pattern);
        // An empty path marks a directory that could not be made, and the destructor then removes
        // nothing.
        path = made != nullptr ? made : "";
    }
    ~TempDirectory() {
        // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
        // FTW_PHYS keeps the walk from following symbolic links, so a link is removed and not what
        // it points to.
        if (!path.empty()) nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// The names are sorted because readdir gives them in no fixed order, and the tests compare whole
// lists. A directory that cannot be opened gives an empty list, the same as an empty one.
inline std::vector<std::string> filesIn(const std::string &directory) {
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


// A file that cannot be opened reads as an empty string, so callers that care check the size or
// the contents afterwards.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

struct ToolRun {
    // Stays -1 when the tool could not be started or was ended by a signal. An exit status lies in
    // 0 to 255, so the two cannot be confused.
    int status = -1;
    std::string out;
    std::string err;
};

// Where a run of the tool reads its standard input and works.
struct RunSetting {
    std::string standardInput = "/dev/null";
    std::string workingDirectory;  // empty: the test's own
    std::vector<std::string> environment;  // NAME=value entries set for the run
};

// The test's environment with the setting's entries in place of any of the
// same name.
inline std::vector<std::string> environmentFor(const RunSetting &setting) {
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string &own : setting.environment)
            replaced = replaced || own.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) entries.push_back(text);
    }
    entries.insert(entries.end(), setting.environment.begin(), setting.environment.end());
    return entries;
}

// Runs hox-convert with the given arguments (no shell), stdout and stderr
// captured in files of their own directory.
inline ToolRun runTool(const std::vector<std::string> &arguments,
                       const RunSetting &setting = RunSetting()) {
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
    posix_spawn_file_actions_addopen(&actions, 0, setting.standardInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!setting.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, setting.workingDirectory.c_str());
    std::vector<std::string> environment = environmentFor(setting);
    std::vector<char *> envp;
    for (std::string &entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    ToolRun run;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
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
    // Rows lie one after another without padding, top row first. The index is computed as size_t
    // and is not checked against the picture.
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

inline bool writePngFile(const std::string &path, const Picture &picture) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    // libpng rejects a png_image whose version field is not set, and the rest must be zero, hence
    // the memset before it.
    png.version = PNG_IMAGE_VERSION;
    png.width = picture.width;
    png.height = picture.height;
    png.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB
    const bool ok = png_image_write_to_file(&png, path.c_str(), 0, picture.pixels.data(),
                                            int(picture.width * 4), nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// The header is read first, and its width and height size the buffer before the pixels are
// decoded. If the header cannot be read, picture stays as it was; if the decoding fails, it
// already has the new size.
inline bool readPngFile(const std::string &path, Picture &picture) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Set after the header was read, which fills in the format of the file; this asks libpng to
    // deliver 8-bit BGRA whatever the file holds.
    png.format = PNG_FORMAT_BGRA;
    picture.width = png.width;
    picture.height = png.height;
    picture.pixels.assign(size_t(png.width) * png.height, 0);
    const bool ok = png_image_finish_read(&png, nullptr, picture.pixels.data(),
                                          int(png.width * 4), nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// The colour type in a PNG file's header (the byte after the bit depth in
// IHDR, the first chunk), or -1 when the file is too short.
inline int pngColourType(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char header[26];
    if (!in.read(header, sizeof header)) return -1;
    return static_cast<unsigned char>(header[25]);
}

// Pseudo-random pixels over every byte value, with some fixed edge values.
inline Picture randomPicture(uint32_t width, uint32_t height, bool opaque, uint32_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * height);
    uint32_t state = seed;
    for (uint32_t &pixel : picture.pixels) {
        state = state * 1664525u + 1013904223u;
        // The lowest bit of state merely alternates, as multiplier and increment are both odd.
        // Mixing in higher bits hides that from the blue channel.
        pixel = state ^ (state >> 15);
    }
    // Alphas 0x7F and 0x80 lie on either side of the one-bit alpha threshold. Channel values 0x07
    // and 0xF8 test the 4-bit rounding: 7 + 7 = 14 gives 0, 248 + 7 = 255 gives 15.
    const uint32_t edges[] = {0x00000000u, 0xFFFFFFFFu, 0x7F808080u, 0x80FF0000u,
                              0x7F00FF00u, 0x010000FFu, 0xFE070707u, 0x08F8FCF8u};
    for (size_t i = 0; i < sizeof edges / sizeof edges[0] && i < picture.pixels.size(); ++i)
        picture.pixels[i] = edges[i];
    // Done after the edge values are in place, so they become opaque too: 0x00000000 turns into
    // 0xFF000000.
    if (opaque)
        for (uint32_t &pixel : picture.pixels) pixel |= 0xFF000000u;
    return picture;
}

// ---- Expected values, from the channel formulas ---------------------------

inline uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }
// The top bits are repeated at the bottom so that the range ends meet: 63 gives 252 | 3 = 255, and
// 32 gives 128 | 2 = 130.
inline uint32_t expand6(uint32_t c) { return (c << 2) | (c >> 4); }
inline uint32_t expand4(uint32_t c) { return c * 17; }
// 85 / 256 stands in for a third and falls just short of it, so white gives 765 * 85 >> 8 = 254,
// not 255.
inline uint32_t luminance(uint32_t r, uint32_t g, uint32_t b) { return ((r + g + b) * 85) >> 8; }
// Adding 7 moves the step: 8 gives 15 >> 4 = 0 and 9 gives 16 >> 4 = 1. Without the limit, 249
// would become 256 >> 4 = 16, which no longer fits in four bits.
inline uint32_t quantise4(uint32_t c) { return std::min(255u, c + 7) >> 4; }

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }
inline uint32_t redOf(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t greenOf(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t blueOf(uint32_t p) { return p & 0xFF; }
inline uint32_t packArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
inline uint32_t lumOf(uint32_t p) { return luminance(redOf(p), greenOf(p), blueOf(p)); }

// The value of an A8R8G8B8 pixel written into a format (LINEAR bytes, little
// endian). LUM_ALPHA16's byte order is the library's choice and is checked
// separately.
inline uint32_t reduce(const std::string &format, uint32_t p) {
    const uint32_t a = alphaOf(p), r = redOf(p), g = greenOf(p), b = blueOf(p);
    if (format == "L8" || format == "L8_B") return luminance(r, g, b);
    // Luminance keeps its upper four bits and the alpha nibble is set to 15 whatever the pixel's
    // alpha, which is why roundTrip gives an opaque pixel.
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
    // An unknown name fails the test here instead of passing as a wrong pixel. LUM_ALPHA16 also
    // ends here.
    ADD_FAILURE() << "no reduction for " << format;
    return 0;
}

// What a trip through a format keeps of an A8R8G8B8 pixel, told by the
// format's name once: a picture's millions of pixels then cost no name
// comparisons each.
enum class TripKeeps { Luminance, Luminance4, AlphaOnly, LuminanceAlpha, R5G6B5, A1R5G5B5, A4R4G4B4, Colour, Everything };

inline TripKeeps keptByTrip(const std::string &format) {
    if (format == "L8" || format == "L8_B") return TripKeeps::Luminance;
    if (format == "L4A4") return TripKeeps::Luminance4;
    if (format == "A8") return TripKeeps::AlphaOnly;
    if (format == "LUM_ALPHA16") return TripKeeps::LuminanceAlpha;
    if (format == "R5G6B5") return TripKeeps::R5G6B5;
    if (format == "A1R5G5B5") return TripKeeps::A1R5G5B5;
    if (format == "A4R4G4B4") return TripKeeps::A4R4G4B4;
    if (format == "B8G8R8" || format == "X8B8G8R8") return TripKeeps::Colour;
    return TripKeeps::Everything;  // A8R8G8B8, A8B8G8R8, R8G8B8A8 carry every channel
}

// The A8R8G8B8 pixel that a pixel becomes after a trip through a format.
inline uint32_t roundTrip(TripKeeps keeps, uint32_t p) {
    const uint32_t a = alphaOf(p), r = redOf(p), g = greenOf(p), b = blueOf(p);
    switch (keeps) {
    case TripKeeps::Luminance: {
        const uint32_t l = luminance(r, g, b);
        return packArgb(255, l, l, l);
    }
    case TripKeeps::Luminance4: {
        const uint32_t l = expand4(luminance(r, g, b) >> 4);
        return packArgb(255, l, l, l);
    }
    case TripKeeps::AlphaOnly: return packArgb(a, 255, 255, 255);
    case TripKeeps::LuminanceAlpha: {
        const uint32_t l = luminance(r, g, b);
        return packArgb(a, l, l, l);
    }
    case TripKeeps::R5G6B5: return packArgb(255, expand5(r >> 3), expand6(g >> 2), expand5(b >> 3));
    case TripKeeps::A1R5G5B5: return packArgb(a >= 128 ? 255 : 0, expand5(r >> 3), expand5(g >> 3), expand5(b >> 3));
    case TripKeeps::A4R4G4B4:
        return packArgb(expand4(quantise4(a)), expand4(quantise4(r)), expand4(quantise4(g)), expand4(quantise4(b)));
    case TripKeeps::Colour: return p | 0xFF000000u;
    case TripKeeps::Everything: break;
    }
    return p;
}

inline uint32_t roundTrip(const std::string &format, uint32_t p) { return roundTrip(keptByTrip(format), p); }

// A grey PNG without alpha or transparency is an L8 source: its level goes
// into a format by the library's L8 conversions, which keep the level where
// the format holds one, rather than through A8R8G8B8 and the grey weights.
inline uint32_t reduceGrey(const std::string &format, uint32_t level) {
    if (format == "L8" || format == "L8_B") return level;
    if (format == "L4A4") return (level & 0xF0) | 0x0F;
    if (format == "LUM_ALPHA16") return 0xFF00u | level;
    return reduce(format, packArgb(255, level, level, level));
}
inline uint32_t roundTripGrey(TripKeeps keeps, uint32_t level) {
    if (keeps == TripKeeps::Luminance || keeps == TripKeeps::LuminanceAlpha) return packArgb(255, level, level, level);
    if (keeps == TripKeeps::Luminance4) {
        const uint32_t l = expand4(level >> 4);
        return packArgb(255, l, l, l);
    }
    return roundTrip(keeps, packArgb(255, level, level, level));
}

inline uint32_t roundTripGrey(const std::string &format, uint32_t level) {
    return roundTripGrey(keptByTrip(format), level);
}

inline uint32_t bytesPerPixelOf(const std::string &format) {
    if (format == "L8" || format == "L8_B" || format == "L4A4" || format == "A8") return 1;
    if (format == "B8G8R8") return 3;
    if (format == "A8R8G8B8" || format == "A8B8G8R8" || format == "R8G8B8A8" || format == "X8B8G8R8")
        return 4;
    // The 16-bit formats end here, and so does a name that is not known.
    return 2;
}

// The offset is in bytes, not pixels, and is not checked, so the tests assert the size of the
// surface first.
inline uint32_t pixelAt(const std::string &bytes, size_t offset, uint32_t size) {
    return hoxtest::readPixel(reinterpret_cast<const uint8_t *>(bytes.data()) + offset, size);
}

// Compares pictures and reports the first few differing pixels.
inline ::testing::AssertionResult samePixels(const Picture &expected, const Picture &actual) {
    // Checked before the pixels, because at would read beyond a smaller picture.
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
            // Four pixels are written out, while differing goes on counting, so the message stays
            // short and still gives the full extent.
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

}  // namespace converttest
