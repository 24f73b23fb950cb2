// README's "Formats and conversion rules": the grid of what each format pair
// becomes and the table of worked conversions are made here from what the
// library writes (portable-only transfers, whose bytes every path shares),
// checked against the converter table, and compared with the README's
// copies, so the documentation cannot drift from the library. On a mismatch
// the failure prints the text the README should hold.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "format/pixel_format.h"
#include "hox.h"
#include "portable/converter_table.h"
#include "support/transfer_request.h"
#include "support/versioned_record.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

// Every surface is 16 x 4 pixels: four 4 x 4 blocks, or 64 single pixels.
constexpr uint32_t kWidth = 16, kHeight = 4;

uint32_t pitchOf(uint32_t code) { return kWidth * hox::bitsPerPixel(code) / 8; }

// What a portable-only transfer of the pair does: '-' refused, '=' the same
// format copied, 'b' blocks copied into another block format, '0' zeros
// written, 'c' converted. Checks each converted pixel against the converter
// table's cell; a disagreement is reported as '?'.
char pairKind(const hox::FormatInfo &from, const hox::FormatInfo &to) {
    GuardedSurface source(from.code, hoxTiling_Linear, pitchOf(from.code), kHeight);
    source.fillRandom(from.code * 31 + to.code);
    GuardedSurface target(to.code, hoxTiling_Linear, pitchOf(to.code), kHeight);
    target.fill(0xEE);
    TransferRequest request(source.desc(), 0, 0, kWidth, kHeight);
    request.addTarget(target.desc(), targetRect(0, 0, kWidth, kHeight), 1.0f, 1.0f, hoxTargetFlag_PortableOnly);
    hoxTargetReport report = hoxtest::sizedRecord<hoxTargetReport>();
    if (hoxSurface_ExplainTarget(nullptr, request.get(), 0, &report) != hoxStatus_Ok) return '?';
    if (report.path == hoxPath_Untouched) return report.refusal == hoxRefusal_FormatPair ? '-' : '?';
    hoxSurface_RawTransfer(nullptr, request.get());
    const std::vector<uint8_t> written = target.snapshot();
    bool allZero = true;
    for (uint8_t b : written) allZero = allZero && b == 0;
    if (from.code == to.code) return written == source.snapshot() ? '=' : '?';
    if (from.blockKind != 0 || to.blockKind != 0) {
        if (allZero) return '0';
        return from.blockKind == to.blockKind && written == source.snapshot() ? 'b' : '?';
    }
    const hox::PixelConverter cell = hox::converterCell(hox::formatIndex(from.code), hox::formatIndex(to.code));
    if (cell == nullptr) return '?';
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (target.pixel(x, y) != cell(source.pixel(x, y))) return '?';
    return allZero || cell == &hox::zeroConverter ? '0' : 'c';
}

std::string conversionGrid() {
    std::string text = "| from \\ to |";
    for (uint32_t i = 0; i < hox::kFormatCount; ++i) text += " " + std::to_string(i) + " |";
    text += "\n|---|";
    for (uint32_t i = 0; i < hox::kFormatCount; ++i) text += "---|";
    text += "\n";
    for (const hox::FormatInfo &from : hox::kFormatCatalogue) {
        text += "| " + std::to_string(hox::formatIndex(from.code)) + " " + from.name + " |";
        for (const hox::FormatInfo &to : hox::kFormatCatalogue) text += std::string(" ") + pairKind(from, to) + " |";
        text += "\n";
    }
    return text;
}

// One pixel of `from` converted into `to` by the library.
uint32_t convertOne(uint32_t from, uint32_t value, uint32_t to) {
    GuardedSurface source(from, hoxTiling_Linear, pitchOf(from), kHeight);
    source.fill(0);
    source.setPixel(0, 0, value);
    GuardedSurface target(to, hoxTiling_Linear, pitchOf(to), kHeight);
    target.fill(0xEE);
    TransferRequest request(source.desc(), 0, 0, kWidth, kHeight);
    request.addTarget(target.desc(), targetRect(0, 0, kWidth, kHeight), 1.0f, 1.0f, hoxTargetFlag_PortableOnly);
    hoxSurface_RawTransfer(nullptr, request.get());
    return target.pixel(0, 0);
}

std::string hex(uint32_t value, uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", int(bits / 4), value);
    return text;
}

// Pixels whose conversions show the rules a host cannot guess.
struct Example {
    uint32_t from;
    uint32_t value;
    std::vector<uint32_t> into;
};

const Example kExamples[] = {
    {hoxFormat_A8R8G8B8, 0xFFFFFFFF,
     {hoxFormat_L8, hoxFormat_L4A4, hoxFormat_LUM_ALPHA16, hoxFormat_A4R4G4B4, hoxFormat_RAW16}},
    {hoxFormat_A8R8G8B8, 0x7F0888F8,
     {hoxFormat_A4R4G4B4, hoxFormat_A1R5G5B5, hoxFormat_R5G6B5, hoxFormat_L4A4, hoxFormat_LUM_ALPHA16}},
    {hoxFormat_R5G6B5, 0x8410, {hoxFormat_A8R8G8B8, hoxFormat_LUM_ALPHA16}},
    {hoxFormat_A1R5G5B5, 0x7C1F, {hoxFormat_A8R8G8B8, hoxFormat_LUM_ALPHA16}},
    {hoxFormat_A4R4G4B4, 0x7A5F, {hoxFormat_A8R8G8B8, hoxFormat_LUM_ALPHA16}},
    {hoxFormat_L8, 0x9C, {hoxFormat_A8R8G8B8, hoxFormat_L4A4, hoxFormat_LUM_ALPHA16}},
    {hoxFormat_A8, 0x9C, {hoxFormat_A8R8G8B8, hoxFormat_L8, hoxFormat_L4A4}},
    {hoxFormat_LUM_ALPHA16, 0x7F40, {hoxFormat_A8R8G8B8, hoxFormat_L8}},
    {hoxFormat_B8G8R8, 0x123456, {hoxFormat_A8R8G8B8}},
};

std::string examplesTable() {
    std::string text = "| from | pixel | into | pixel |\n|---|---|---|---|\n";
    for (const Example &e : kExamples) {
        for (uint32_t to : e.into) {
            text += std::string("| ") + hoxLibrary_ValueName(hoxName_Format, e.from) + " | " +
                    hex(e.value, hox::bitsPerPixel(e.from)) + " | " + hoxLibrary_ValueName(hoxName_Format, to) +
                    " | " + hex(convertOne(e.from, e.value, to), hox::bitsPerPixel(to)) + " |\n";
        }
    }
    return text;
}

// The text between the README's markers "<!-- begin NAME -->" and
// "<!-- end NAME -->", without the marker lines.
std::string readmeBlock(const std::string &name) {
    std::ifstream in(std::string(HOX_SOURCE_DIR) + "/README.md");
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string readme = whole.str();
    const std::string begin = "<!-- begin " + name + " -->\n", end = "<!-- end " + name + " -->";
    const size_t from = readme.find(begin);
    const size_t to = readme.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) return "(no block " + name + ")";
    return readme.substr(from + begin.size(), to - from - begin.size());
}

// The offset at which a portable-only transfer puts pixel (x, y) of a tiled
// surface: a LINEAR source of the surface's size, zero but for that pixel,
// into the whole surface; the first nonzero byte is the pixel's.
uint32_t tiledOffset(uint32_t format, uint32_t tiling, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y) {
    const uint32_t width = pitch * 8 / hox::bitsPerPixel(format);
    GuardedSurface source(format, hoxTiling_Linear, pitch, height);
    source.fill(0);
    source.setPixel(x, y, 0xFFFFFFFFu >> (32 - hox::bitsPerPixel(format)));
    GuardedSurface target(format, tiling, pitch, height);
    target.fill(0);
    TransferRequest request(source.desc(), 0, 0, width, height);
    request.addTarget(target.desc(), targetRect(0, 0, int32_t(width), int32_t(height)), 1.0f, 1.0f,
                      hoxTargetFlag_PortableOnly);
    hoxSurface_RawTransfer(nullptr, request.get());
    for (uint32_t i = 0; i < target.size(); ++i)
        if (target.bytes()[i] != 0) return i;
    return 0xFFFFFFFFu;
}

std::string tileOffsetTable() {
    const struct {
        uint32_t format, tiling, pitch, height, x, y;
    } cases[] = {
        {hoxFormat_L8, hoxTiling_Tiled2K, 1024, 256, 70, 45},
        {hoxFormat_R5G6B5, hoxTiling_Tiled2K, 2048, 256, 70, 45},
        {hoxFormat_A8R8G8B8, hoxTiling_Tiled2K, 4096, 256, 37, 21},
        {hoxFormat_L8, hoxTiling_Tiled4K, 1024, 256, 70, 100},
        {hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 4096, 256, 37, 13},
        {hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 4096, 256, 37, 45},
        {hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 64, 16, 9, 13},
    };
    std::string text = "| layout | format | pitch | height | pixel | offset |\n|---|---|---|---|---|---|\n";
    for (const auto &c : cases)
        text += std::string("| ") + hoxLibrary_ValueName(hoxName_Tiling, c.tiling) + " | " +
                hoxLibrary_ValueName(hoxName_Format, c.format) + " | " + std::to_string(c.pitch) + " | " +
                std::to_string(c.height) + " | (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") | " +
                std::to_string(tiledOffset(c.format, c.tiling, c.pitch, c.height, c.x, c.y)) + " |\n";
    return text;
}

TEST(ReadmeConversionRules, TileOffsetsAreWhereTheLibraryPutsThePixels) {
    const std::string table = tileOffsetTable();
    EXPECT_EQ(readmeBlock("tile-offsets"), table) << "README.md should hold:\n" << table;
}

TEST(ReadmeConversionRules, TheGridIsWhatTheLibraryWrites) {
    const std::string grid = conversionGrid();
    EXPECT_EQ(grid.find('?'), std::string::npos) << "a cell disagrees with the converter table:\n" << grid;
    EXPECT_EQ(readmeBlock("conversion-grid"), grid) << "README.md should hold:\n" << grid;
}

TEST(ReadmeConversionRules, TheWorkedConversionsAreWhatTheLibraryWrites) {
    const std::string table = examplesTable();
    EXPECT_EQ(readmeBlock("conversion-examples"), table) << "README.md should hold:\n" << table;
}

}  // namespace

#endif
