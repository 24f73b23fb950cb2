// Format codes, the catalogue and its name lookup.
#include <gtest/gtest.h>

#include "format/pixel_format.h"
#include "format/tile_geometry.h"

namespace {

using namespace hox;

// The index sits in bits 0 to 7, the bits per pixel in bits 8 to 15 and the block kind in bits 16
// to 23, so 0x20807 decodes to index 7, 8 bits, kind 2. For a block format the size is an average:
// 4 bits over the 16 pixels of a 4 x 4 block make 8 bytes.
TEST(PixelFormatCatalogue, DecodesTheThreeFieldsOfACode) {
    EXPECT_EQ(formatIndex(hoxFormat_BLOCK128_A), 7u);
    EXPECT_EQ(bitsPerPixel(hoxFormat_BLOCK128_A), 8u);
    EXPECT_EQ(blockKind(hoxFormat_BLOCK128_A), 2u);
    EXPECT_EQ(formatIndex(hoxFormat_B8G8R8), 14u);
    EXPECT_EQ(bitsPerPixel(hoxFormat_B8G8R8), 24u);
    EXPECT_EQ(blockKind(hoxFormat_B8G8R8), 0u);
    EXPECT_EQ(bitsPerPixel(hoxFormat_BLOCK64_B), 4u);
    EXPECT_EQ(blockKind(hoxFormat_BLOCK64_B), 1u);
    // The top byte belongs to no field.
    EXPECT_EQ(blockKind(0xFF010400u), 1u);
}

TEST(PixelFormatCatalogue, KnowsIndicesZeroToTwentyOneOnly) {
    for (uint32_t index = 0; index < 256; ++index) {
        // 0x2000 puts 32 in the size field. It matches few of the indices tried, which shows that
        // the lookup does not compare it.
        const PixelFormat code = 0x2000u | index;
        EXPECT_EQ(isKnownFormat(code), index < 22) << index;
        EXPECT_EQ(findFormat(code) != nullptr, index < 22) << index;
    }
    // Upper fields do not make an index unknown.
    ASSERT_NE(findFormat(0x7F2007u), nullptr);
    // The low byte 0x07 selects the entry although the size field says 32 and the block field
    // 0x7F. The result carries the catalogue's code, not the one passed in.
    EXPECT_EQ(findFormat(0x7F2007u)->code, static_cast<PixelFormat>(hoxFormat_BLOCK128_A));
}

// Codes that differ from a catalogue code in one field, or only in the top
// byte, which codeFields drops; and which codes hold pixels of whole bytes.
TEST(PixelFormatCatalogue, TellsCatalogueCodesAndWholeBytePixels) {
    struct Case {
        PixelFormat code;
        bool catalogue, fieldsCatalogue, wholeBytes;
    };
    const Case cases[] = {
        {hoxFormat_L8, true, true, true},
        {hoxFormat_B8G8R8, true, true, true},
        {hoxFormat_LUM_ALPHA16, true, true, true},
        {hoxFormat_BLOCK64_A, true, true, false},    // 4 bits in blocks
        {hoxFormat_BLOCK128_C, true, true, false},   // 8 bits, but blocks
        {0x01000803u, false, true, true},            // L8 with a top byte
        {0x1003u, false, false, true},               // L8's index, 16 bits
        {0x10803u, false, false, false},             // L8's index in 8-byte blocks
        {0x4200Fu, false, false, true},              // a kind no block bit marks
        {0x2016u, false, false, true},               // index 22
        {0x0C0Fu, false, false, false},              // 12 bits
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isCatalogueCode(c.code), c.catalogue) << std::hex << c.code;
        EXPECT_EQ(isCatalogueCode(codeFields(c.code)), c.fieldsCatalogue) << std::hex << c.code;
        EXPECT_EQ(isWholeBytePixel(c.code), c.wholeBytes) << std::hex << c.code;
    }
}

TEST(PixelFormatCatalogue, FindsEveryFormatByNameIgnoringCase) {
    for (const FormatInfo &format : kFormatCatalogue) {
        // Comparing addresses requires the catalogue's own entry rather than a copy, and two
        // entries sharing a name could not both pass.
        EXPECT_EQ(findFormatByName(format.name), &format) << format.name;
    }
    ASSERT_NE(findFormatByName("a8r8g8b8"), nullptr);
    EXPECT_EQ(findFormatByName("a8r8g8b8")->code, static_cast<PixelFormat>(hoxFormat_A8R8G8B8));
    ASSERT_NE(findFormatByName("Lum_Alpha16"), nullptr);
    EXPECT_EQ(findFormatByName("Lum_Alpha16")->code, static_cast<PixelFormat>(hoxFormat_LUM_ALPHA16));
    // Names must match over their whole length: an extra character, a bare prefix, an empty string
    // and a null pointer all find nothing.
    EXPECT_EQ(findFormatByName("L8_"), nullptr);
    EXPECT_EQ(findFormatByName("L"), nullptr);
    EXPECT_EQ(findFormatByName(""), nullptr);
    EXPECT_EQ(findFormatByName("A8R8G8B8X"), nullptr);
    EXPECT_EQ(findFormatByName(nullptr), nullptr);
}

// The catalogue's layout column and the tile geometry table are written
// separately; they must agree on which layouts hold a format.
TEST(PixelFormatCatalogue, LayoutColumnAgreesWithTheTileGeometry) {
    for (const FormatInfo &format : kFormatCatalogue) {
        for (uint32_t tiling = 0; tiling < kTilingCount; ++tiling) {
            const TileExtent tile = surfaceTile(tiling, format.code);
            const bool hasTile = tile.width != 0 && tile.height != 0;
            // The shift binds tighter than the mask, so this picks bit number tiling of the
            // layouts column.
            EXPECT_EQ(hasTile, (format.layouts >> tiling & 1u) != 0)
                << format.name << " in layout " << tiling;
        }
    }
    EXPECT_EQ(findFormat(hoxFormat_B8G8R8)->layouts, kLinearOnly);
    EXPECT_EQ(findFormat(hoxFormat_X8B8G8R8)->layouts, kLinearOnly);
}

TEST(PixelFormatCatalogue, RecordsWhichPathsServeAFormat) {
    const FormatInfo &raw16 = *findFormat(hoxFormat_RAW16);
    EXPECT_FALSE(raw16.generatedFrom);
    EXPECT_TRUE(raw16.generatedInto);
    EXPECT_EQ(raw16.portableFrom, kPortableNone);
    EXPECT_EQ(raw16.portableInto, kPortableZero);
    const FormatInfo &rgba = *findFormat(hoxFormat_R8G8B8A8);
    EXPECT_TRUE(rgba.generatedFrom);
    EXPECT_FALSE(rgba.generatedInto);
    EXPECT_FALSE(rgba.generatedSameFormatCopy);
    const FormatInfo &x8 = *findFormat(hoxFormat_X8B8G8R8);
    EXPECT_EQ(x8.portableInto, kPortableConverts);
    EXPECT_TRUE(x8.generatedInto);
    EXPECT_EQ(findFormat(hoxFormat_BLOCK128_C)->portableFrom, kPortableBlockCopy);
    EXPECT_FALSE(findFormat(hoxFormat_LUM_ALPHA16)->generatedSameFormatCopy);
}

}  // namespace
