// hox-convert on PNG files of every kind, written here with libpng's full
// interface (colour types, bit depths, palettes with transparency, interlace,
// gAMA): each must read as its samples in the file's own encoding, at 8 bits.
#if !defined(_WIN32) && defined(HOX_CONVERT_PATH)

#include <csetjmp>

#include "tools/convert_test_support.h"

namespace {

using namespace converttest;

// ---- PNG files of a given kind ----------------------------------------------

struct PngKind {
    const char *name;
    int colourType;  // PNG_COLOR_TYPE_...
    int bitDepth;
    bool interlaced;
    bool transparency;  // a tRNS chunk (palette files)
    bool linearGamma;   // a gAMA chunk of 1.0, which a reader must not apply
    uint32_t width;
    uint32_t height;
    // The default lets the tables above and below leave this field out; the Large kind is the one
    // entry that sets it.
    bool patterned = false;  // samples from a pattern that compresses well, not random
};

// Gives the number of samples stored per pixel. A palette file stores one index per pixel, not
// three colours, so it counts as 1 like grey. The default branch is what RGB with alpha takes.
uint32_t channelsOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

// A sample of the file's depth as 8 bits: 16-bit ones rounded to nearest,
// 1-, 2- and 4-bit ones stretched to the full range.
uint32_t eightBits(uint32_t sample, int depth) {
    // Adding 32767, half the divisor rounded down, turns the truncating division into rounding to
    // nearest: 128 gives 65407 / 65535 = 0, while 129 gives 65662 / 65535 = 1. The largest
    // intermediate value, 65535 * 255 + 32767 = 16744192, fits easily in 32 bits.
    if (depth == 16) return (sample * 255u + 32767u) / 65535u;
    // The division is exact at every depth below 8, because 255 is a multiple of 1, 3 and 15: a
    // 2-bit sample of 2 becomes 510 / 3 = 170. At depth 8 it returns the sample unchanged.
    return sample * 255u / ((1u << depth) - 1u);
}

// The samples of a PNG (one value per channel, at the file's depth) and the
// A8R8G8B8 pixels they stand for.
struct PngContent {
    PngKind kind{};
    std::vector<uint32_t> samples;  // width * height * channels
    std::vector<png_color> palette;
    // May be shorter than the palette, and is empty when the kind has no transparency; an index
    // past its end means an opaque entry.
    std::vector<png_byte> paletteAlpha;
    Picture pixels;
};

// Number of palette entries an index of this depth can reach: 4 at 2 bits, 256 at 8 bits. The cap
// is the most a PNG palette can hold.
uint32_t paletteSize(const PngKind &kind) { return std::min(256u, 1u << kind.bitDepth); }

// Builds the samples first and then derives the pixels from them, so both describe one image. The
// same kind and seed give the same content on every run. The pixels are computed once: a caller
// that overwrites the samples afterwards must recompute them or use its own expected values.
PngContent makeContent(const PngKind &kind, uint32_t seed) {
    PngContent content;
    content.kind = kind;
    const uint32_t channels = channelsOf(kind.colourType);
    // Palette samples are indices, so they are bounded by the last palette entry; this keeps the
    // palette lookup further down in range.
    const uint32_t largest = kind.colourType == PNG_COLOR_TYPE_PALETTE
                                 ? paletteSize(kind) - 1
                                 : (1u << kind.bitDepth) - 1;
    uint32_t state = seed;
    const size_t count = size_t(kind.width) * kind.height * channels;
    content.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // A linear congruential generator; unsigned overflow wraps, as it needs. The sample is
        // taken from bit 8 upwards because the lowest bits of such a generator repeat after very
        // short periods.
        state = state * 1664525u + 1013904223u;
        // The samples are interleaved by channel, so i / channels is the pixel number. In an RGB
        // image 40 wide, i = 125 is pixel 41, which is x = 1, y = 1, and its channel is c = 2.
        const uint32_t x = uint32_t(i / channels % kind.width), y = uint32_t(i / channels / kind.width);
        const uint32_t c = uint32_t(i % channels);
        // The pattern moves by one per column and by two per row, with the channels 85 apart. In
        // 8-bit RGB at x = 10, y = 8, c = 1 it gives (10 + 16 + 85) ^ 1 = 110. The mask works as a
        // range limit because largest is one less than a power of two.
        content.samples[i] = kind.patterned ? ((x + 2 * y + 85 * c) ^ (y >> 3)) & largest
                                            : (state >> 8) % (largest + 1);
    }
    // The ends of the range and a middle value come first.
    const uint32_t edges[] = {0, largest, largest / 2, largest / 2 + 1};
    // At 8 bits these are 0, 255, 127 and 128; at 1 bit they are 0, 1, 0 and 1. The edges go to
    // samples, not pixels, so the single pixel of OnePixel holds all four, one per channel. The
    // count check covers images with fewer than four samples.
    for (size_t i = 0; i < 4 && i < count; ++i) content.samples[i] = edges[i];

    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        // The entries continue the generator's sequence after the samples. With transparency, the
        // first half of the palette plus one entry gets an alpha value: entries 0 to 2 of 4, or 0
        // to 128 of 256. Entry 0 is fully transparent, and the rest of the palette stays without
        // alpha, so both sides of the tRNS end are exercised.
        for (uint32_t i = 0; i < paletteSize(kind); ++i) {
            state = state * 1664525u + 1013904223u;
            content.palette.push_back(
                png_color{png_byte(state >> 24), png_byte(state >> 16), png_byte(state >> 8)});
            // Transparency for the first entries only, as tRNS allows.
            if (kind.transparency && i < paletteSize(kind) / 2 + 1)
                content.paletteAlpha.push_back(png_byte(i == 0 ? 0 : (state >> 4) & 0xFF));
        }
    }

    content.pixels.width = kind.width;
    content.pixels.height = kind.height;
    content.pixels.pixels.resize(size_t(kind.width) * kind.height);
    for (size_t p = 0; p < content.pixels.pixels.size(); ++p) {
        const uint32_t *s = &content.samples[p * channels];
        const int d = kind.bitDepth;
        uint32_t pixel = 0;
        // Grey is repeated in red, green and blue, and kinds without alpha get 255. Each sample is
        // reduced to 8 bits on its own, apart from palette indices, which must not be scaled
        // because they are positions and not intensities.
        switch (kind.colourType) {
        case PNG_COLOR_TYPE_GRAY: {
            const uint32_t g = eightBits(s[0], d);
            pixel = packArgb(255, g, g, g);
            break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
            const uint32_t g = eightBits(s[0], d);
            pixel = packArgb(eightBits(s[1], d), g, g, g);
            break;
        }
        case PNG_COLOR_TYPE_RGB:
            pixel = packArgb(255, eightBits(s[0], d), eightBits(s[1], d), eightBits(s[2], d));
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            // PNG stores alpha last, while packArgb takes it first, hence s[3] ahead of s[0].
            pixel = packArgb(eightBits(s[3], d), eightBits(s[0], d), eightBits(s[1], d),
                             eightBits(s[2], d));
            break;
        case PNG_COLOR_TYPE_PALETTE: {
            const png_color c = content.palette[s[0]];
            // PNG treats palette entries beyond the end of tRNS as opaque. Without the chunk the
            // vector is empty, so every index takes the 255.
            const uint32_t a = s[0] < content.paletteAlpha.size() ? content.paletteAlpha[s[0]] : 255;
            pixel = packArgb(a, c.red, c.green, c.blue);
            break;
        }
        }
        content.pixels.pixels[p] = pixel;
    }
    return content;
}

// One row of samples as PNG bytes: big-endian 16-bit samples, sub-byte
// samples packed from the high bits.
std::vector<png_byte> rowBytes(const PngContent &content, uint32_t y) {
    const PngKind &kind = content.kind;
    const size_t perRow = size_t(kind.width) * channelsOf(kind.colourType);
    const uint32_t *row = &content.samples[y * perRow];
    // Rounds up to whole bytes: 61 one-bit samples need (61 + 7) / 8 = 8 bytes, with 3 unused bits
    // at the end. The bytes must start at zero because sub-byte samples are combined into them
    // with OR.
    std::vector<png_byte> bytes((perRow * kind.bitDepth + 7) / 8, 0);
    for (size_t i = 0; i < perRow; ++i) {
        if (kind.bitDepth == 16) {
            bytes[2 * i] = png_byte(row[i] >> 8);
            bytes[2 * i + 1] = png_byte(row[i]);
        } else if (kind.bitDepth == 8) {
            bytes[i] = png_byte(row[i]);
        } else {
            const size_t bit = i * kind.bitDepth;
            // Moves the sample to its place counted from the top of the byte. For 2-bit sample
            // number 5, bit is 10, so it lands in byte 1 with a shift of 8 - 2 - 2 = 4.
            bytes[bit / 8] |= png_byte(row[i] << (8 - kind.bitDepth - bit % 8));
        }
    }
    return bytes;
}

// Writes the samples at the kind's own depth; the pixels member is not used here. Returns true
// only when libpng finished and the file closed without error.
bool writeKindFile(const std::string &path, const PngContent &content) {
    const PngKind &kind = content.kind;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // With null handlers libpng uses its default error handling, which prints the message and
    // jumps back to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> rowPointers;
    bool ok = false;
    // A libpng error in this block returns here a second time with a nonzero value, so the block
    // is skipped and ok, which is set only after the last libpng call, is still false. Cleanup
    // then follows the same path as on success.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // Level 1 is zlib's fastest. Compression is lossless, so the level has no effect on the
        // samples a reader gets.
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, kind.width, kind.height, kind.bitDepth, kind.colourType,
                     kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The palette must be set before png_write_info, which writes the chunks ahead of the
        // image data. It also comes before the transparency, since tRNS refers to palette entries.
        if (!content.palette.empty())
            png_set_PLTE(png, info, content.palette.data(), int(content.palette.size()));
        if (!content.paletteAlpha.empty())
            png_set_tRNS(png, info, content.paletteAlpha.data(), int(content.paletteAlpha.size()),
                         nullptr);
        // libpng's fixed-point gamma counts in units of 1/100000, so 100000 is 1.0.
        if (kind.linearGamma) png_set_gAMA_fixed(png, info, 100000);
        for (uint32_t y = 0; y < kind.height; ++y) rows.push_back(rowBytes(content, y));
        // The pointers refer to the buffers owned by rows, so rows must stay alive and unchanged
        // until the image is written.
        for (std::vector<png_byte> &row : rows) rowPointers.push_back(row.data());
        png_write_info(png, info);
        // Takes full-width rows even for an interlaced file: png_write_image runs the Adam7 passes
        // itself and picks each pass's pixels from them.
        png_write_image(png, rowPointers.data());
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    // fclose stands first so that the file is closed even when ok is false. Its result counts
    // because buffered data may fail to reach the disk only at this point.
    return std::fclose(file) == 0 && ok;
}

// ---- 16-bit samples ------------------------------------------------------------

TEST(HoxConvertPng, SixteenBitSamplesAreReadInTheFilesOwnEncoding) {
    // Grey samples k x 1024 read as 0, 4, 8, 12, ...: linear-light handling
    // brightens them to 0, 37, 52, 62.
    const PngKind grey{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, false, 64, 1};
    PngContent ramp = makeContent(grey, 1u);
    for (uint32_t k = 0; k < 64; ++k) ramp.samples[k] = k * 1024;
    // The pixels made by makeContent belong to the replaced samples, so they are recomputed here,
    // with the formula written out instead of calling eightBits.
    for (uint32_t k = 0; k < 64; ++k) {
        const uint32_t g = (k * 1024 * 255 + 32767) / 65535;
        ramp.pixels.pixels[k] = packArgb(255, g, g, g);
    }
    ASSERT_EQ(ramp.pixels.pixels[3], 0xFF0C0C0Cu);  // the formula itself: 3072 -> 12

    const PngKind kinds[] = {
        {"RGBA16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, false, 40, 8},
        {"RGB16 with gAMA 1.0", PNG_COLOR_TYPE_RGB, 16, false, false, true, 40, 8},
        {"grey+alpha16 with gAMA 1.0", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false, true, 40, 8},
    };
    std::vector<PngContent> contents = {ramp};
    for (const PngKind &kind : kinds) contents.push_back(makeContent(kind, 2u));

    for (const PngContent &content : contents) {
        SCOPED_TRACE(content.kind.name);
        TempDirectory dir;
        ASSERT_TRUE(writeKindFile(dir.file("in.png"), content));
        for (const char *format : {"A8R8G8B8", "L8"}) {
            SCOPED_TRACE(format);
            const ToolRun run = runTool({dir.file("in.png"), "--to", format, "-o", dir.file("s.raw")});
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string surface = readFile(dir.file("s.raw"));
            const uint32_t pixelBytes = bytesPerPixelOf(format);
            ASSERT_EQ(surface.size(), content.pixels.pixels.size() * pixelBytes);
            size_t wrong = 0;
            // Grey with alpha is not counted here, just the plain grey type. Blue can stand for
            // the grey level because all three colours of such a pixel are equal.
            const bool greySource = content.kind.colourType == PNG_COLOR_TYPE_GRAY;
            for (size_t i = 0; i < content.pixels.pixels.size(); ++i) {
                const uint32_t pixel = content.pixels.pixels[i];
                const uint32_t expected = greySource ? reduceGrey(format, blueOf(pixel)) : reduce(format, pixel);
                const uint32_t actual = pixelAt(surface, i * pixelBytes, pixelBytes);
                // Every mismatch is counted, but only the first four are printed, so a wholly
                // wrong surface does not flood the log.
                if (actual != expected && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << i << ": 0x" << std::hex << actual << ", expected 0x"
                                  << expected;
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// A grey PNG goes into L8 level for level and comes back as a grey PNG of the
// same levels, however often: every level of 8-bit grey, and 16-bit grey
// rounded to 8 bits once, on the first trip.
TEST(HoxConvertPng, GreyRoundTripsThroughL8Losslessly) {
    const PngKind grey8{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false, false, 256, 2};
    const PngKind grey16{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, false, 256, 2};
    // makeContent supplies the kind and the sizes here. All 512 samples are replaced below, and
    // its pixels no longer match them, so the comparison uses the separate level vectors.
    PngContent levels8 = makeContent(grey8, 1u);
    PngContent levels16 = makeContent(grey16, 1u);
    std::vector<uint8_t> expected8(512), expected16(512);
    for (uint32_t i = 0; i < 512; ++i) {
        levels8.samples[i] = i & 0xFF;
        expected8[i] = uint8_t(i & 0xFF);
        levels16.samples[i] = (i * 131u + 7u) & 0xFFFF;  // high and low bytes of every kind
        // For i = 1 the sample is 138, which rounds to 67957 / 65535 = 1, whereas taking just its
        // high byte would give 0. The two ways of reducing 16 bits can therefore be told apart.
        expected16[i] = uint8_t((levels16.samples[i] * 255 + 32767) / 65535);
    }
    const struct {
        PngContent content;
        std::vector<uint8_t> levels;
    } cases[] = {{levels8, expected8}, {levels16, expected16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.kind.name);
        TempDirectory dir;
        ASSERT_TRUE(writeKindFile(dir.file("in.png"), c.content));
        std::string input = dir.file("in.png");
        // The levels are compared with the same expected values on every trip, so a drift of one
        // level per trip would show. From the second trip on, the input is the PNG the tool wrote
        // itself.
        for (int trip = 0; trip < 3; ++trip) {
            SCOPED_TRACE(testing::Message() << "trip " << trip);
            const ToolRun to = runTool({input, "--to", "L8", "-o", dir.file("s.raw")});
            ASSERT_EQ(to.status, 0) << to.err;
            const std::string surface = readFile(dir.file("s.raw"));
            ASSERT_EQ(surface.size(), c.levels.size());
            EXPECT_EQ(std::vector<uint8_t>(surface.begin(), surface.end()), c.levels);
            // A raw surface carries no description of itself, so the format and the size have to
            // be given again.
            const ToolRun from = runTool({dir.file("s.raw"), "--from", "L8", "--width", "256", "--height", "2",
                                          "-o", dir.file("back.png")});
            ASSERT_EQ(from.status, 0) << from.err;
            EXPECT_EQ(pngColourType(dir.file("back.png")), PNG_COLOR_TYPE_GRAY);
            // The next trip reads this file first and overwrites it in its second command.
            input = dir.file("back.png");
        }
    }
}

// ---- Every kind of PNG, to surfaces and back --------------------------------------

struct Conversion {
    const char *format;
    const char *layout;
};

// Formats of every width and channel set, in every layout that holds them.
const Conversion everyConversion[] = {
    {"A8R8G8B8", "LINEAR"},   {"A8R8G8B8", "TILED_4K"}, {"A8B8G8R8", "TILED_2K"},
    {"R5G6B5", "TILED_2K"},   {"A1R5G5B5", "LINEAR"},   {"A4R4G4B4", "TILED_4K"},
    {"L8", "LINEAR"},         {"L4A4", "TILED_2K"},     {"A8", "TILED_4K"},
    {"LUM_ALPHA16", "LINEAR"}, {"B8G8R8", "LINEAR"},    {"X8B8G8R8", "LINEAR"},
};

// For the 4096 x 4096 image, beyond what the tiled layouts reach.
const Conversion largeConversions[] = {{"A8R8G8B8", "LINEAR"}, {"R5G6B5", "LINEAR"}};

// The names become part of the test names. The sizes 333 x 77 and 61 x 45 are not whole tiles, so
// the tiled conversions must pad; 61 also leaves a partly used last byte in rows of 1-bit and
// 2-bit samples.
const PngKind pngKinds[] = {
    {"RGB", PNG_COLOR_TYPE_RGB, 8, false, false, false, 333, 77},
    {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false, 333, 77},
    {"Grey", PNG_COLOR_TYPE_GRAY, 8, false, false, false, 61, 45},
    {"GreyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false, 61, 45},
    {"PaletteWithTransparency", PNG_COLOR_TYPE_PALETTE, 8, false, true, false, 61, 45},
    {"Palette2BitWithTransparencyInterlaced", PNG_COLOR_TYPE_PALETTE, 2, true, true, false, 61, 45},
    {"InterlacedRGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, false, 61, 45},
    {"OneBitGrey", PNG_COLOR_TYPE_GRAY, 1, false, false, false, 61, 45},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, false, 61, 45},
    {"RGBA16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, false, 61, 45},
    {"RGB16WithGamma", PNG_COLOR_TYPE_RGB, 16, false, false, true, 61, 45},
    {"OnePixel", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false, 1, 1},
    {"Large", PNG_COLOR_TYPE_RGB, 8, false, false, false, 4096, 4096, true},
};

class HoxConvertPngKinds : public ::testing::TestWithParam<PngKind> {};

TEST_P(HoxConvertPngKinds, ConvertToSurfacesAndBackKeepWhatEachFormatHolds) {
    const PngKind &kind = GetParam();
    TempDirectory dir;
    const PngContent content = makeContent(kind, 4321u);
    ASSERT_TRUE(writeKindFile(dir.file("in.png"), content));
    // 2048 is the reach of the tiled layouts in either direction.
    const bool large = kind.width > 2048;
    const Conversion *first = large ? largeConversions : everyConversion;
    // Must choose the same table as the line above, since the loop runs from one pointer to the
    // other.
    const Conversion *end = large ? std::end(largeConversions) : std::end(everyConversion);
    for (const Conversion *conversion = first; conversion != end; ++conversion) {
        const Conversion &c = *conversion;
        SCOPED_TRACE(std::string(c.format) + " " + c.layout);
        const ToolRun to = runTool({dir.file("in.png"), "--to", c.format, "--tiling", c.layout,
                                    "-o", dir.file("s.raw")});
        ASSERT_EQ(to.status, 0) << to.err;
        const ToolRun from = runTool({dir.file("s.raw"), "--from", c.format, "--tiling", c.layout,
                                      "--width", std::to_string(kind.width), "--height",
                                      std::to_string(kind.height), "-o", dir.file("back.png")});
        ASSERT_EQ(from.status, 0) << from.err;
        Picture back;
        ASSERT_TRUE(readPngFile(dir.file("back.png"), back));
        Picture expected = content.pixels;
        // A grey file with a transparent level would not be purely grey, so it would take the
        // colour path.
        const bool greySource = kind.colourType == PNG_COLOR_TYPE_GRAY && !kind.transparency;
        // Looked up once per format and then applied to each pixel; the large image has 16777216
        // of them.
        const TripKeeps keeps = keptByTrip(c.format);
        for (uint32_t &pixel : expected.pixels)
            pixel = greySource ? roundTripGrey(keeps, blueOf(pixel)) : roundTrip(keeps, pixel);
        EXPECT_TRUE(samePixels(expected, back));
    }
    if (large) {
        // The tiled layouts say why they cannot hold it.
        const ToolRun tiled = runTool({dir.file("in.png"), "--to", "A8R8G8B8", "--tiling",
                                       "TILED_2K", "-o", dir.file("t.raw")});
        // The same image that was just converted in LINEAR must be refused in a tiled layout, with
        // an error status and a reason.
        EXPECT_EQ(tiled.status, 2);
        EXPECT_NE(tiled.err.find("4096x4096 pixels is beyond what TILED_2K addresses"),
                  std::string::npos)
            << tiled.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HoxConvertPngKinds, ::testing::ValuesIn(pngKinds),
                         [](const ::testing::TestParamInfo<PngKind> &info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, and they must be unique, which binds the names in the table.
                             return std::string(info.param.name);
                         });

}  // namespace

#endif
