// hox-convert keeps its own table of formats and tiles (it sees only hox.h);
// this checks it against the library's own catalogue and tile geometry.
#if !defined(_WIN32) && defined(HOX_CONVERT_CATALOGUE)

#include <gtest/gtest.h>

#include <string>

#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "hox-convert/format_catalogue.h"

namespace {

// Compares the tool's tables with the library's, then tries the tool's name lookups. The first
// test pairs formats by index, so both tables must keep the same order, and toolService turns the
// library's portable support into the tool's Service values before they are compared. The layout
// test instead looks up each entry's name by its tiling value, so the order there does not matter.
hoxconvert::Service toolService(hox::PortableSupport support) {
    switch (support) {
    case hox::kPortableConverts: return hoxconvert::serviceConverts;
    case hox::kPortableZero: return hoxconvert::serviceZeros;
    case hox::kPortableBlockCopy: return hoxconvert::serviceBlocksOnly;
    case hox::kPortableNone: break;
    }
    return hoxconvert::serviceNone;
}

TEST(ConvertCatalogue, AgreesWithTheLibrarysFormatsAndTiles) {
    for (uint32_t i = 0; i < hox::kFormatCount; ++i) {
        const hox::FormatInfo &library = hox::kFormatCatalogue[i];
        const hoxconvert::FormatInfo &tool = hoxconvert::formatTable[i];
        SCOPED_TRACE(library.name);
        // Building a std::string makes this compare the characters, not the addresses of two
        // separate literals.
        EXPECT_EQ(std::string(tool.name), library.name);
        // The names the tool prints are those hosts get from the library.
        EXPECT_STREQ(tool.name, hoxLibrary_ValueName(hoxName_Format, tool.code));
        EXPECT_EQ(tool.code, library.code);
        EXPECT_EQ(tool.bitsPerPixel, library.bitsPerPixel);
        // Only whether the tool's Service differs from serviceNone is compared; which service it
        // names is not checked here.
        EXPECT_EQ(tool.generatedFrom != hoxconvert::serviceNone, library.generatedFrom);
        EXPECT_EQ(tool.generatedInto != hoxconvert::serviceNone, library.generatedInto);
        EXPECT_EQ(tool.portableFrom, toolService(library.portableFrom));
        EXPECT_EQ(tool.portableInto, toolService(library.portableInto));
        EXPECT_EQ(tool.generatedSameFormatCopy, library.generatedSameFormatCopy);
        for (uint32_t layout = 0; layout < hoxconvert::layoutCount; ++layout) {
            const hox::TileExtent tile = hox::surfaceTile(layout, library.code);
            EXPECT_EQ(tool.tiles[layout].width, tile.width) << "layout " << layout;
            EXPECT_EQ(tool.tiles[layout].height, tile.height) << "layout " << layout;
            // The layout number is also the bit number in library.layouts: layout 2 tests mask 4.
            EXPECT_EQ(hoxconvert::layoutHoldsFormat(tool, layout),
                      (library.layouts & (1u << layout)) != 0)
                << "layout " << layout;
        }
    }
}

TEST(ConvertCatalogue, LayoutNamesAreTheLibrarys) {
    for (const hoxconvert::LayoutInfo &layout : hoxconvert::layoutTable)
        EXPECT_STREQ(layout.name, hoxLibrary_ValueName(hoxName_Tiling, layout.tiling));
}

TEST(ConvertCatalogue, NamesAreFoundInAnyCase) {
    // ASSERT_NE ends the test on null, before the next line dereferences the result.
    ASSERT_NE(hoxconvert::findFormat("lum_alpha16"), nullptr);
    EXPECT_EQ(hoxconvert::findFormat("lum_alpha16")->code, uint32_t(hoxFormat_LUM_ALPHA16));
    // The beginning of a name, as "L8_" is of L8_B, must not match.
    EXPECT_EQ(hoxconvert::findFormat("L8_"), nullptr);
    EXPECT_EQ(hoxconvert::findFormat("L"), nullptr);
    ASSERT_NE(hoxconvert::findLayout("Tiled_4k"), nullptr);
    EXPECT_EQ(hoxconvert::findLayout("Tiled_4k")->tiling, uint32_t(hoxTiling_Tiled4K));
    EXPECT_EQ(hoxconvert::findLayout("TILED"), nullptr);
}

}  // namespace

#endif
