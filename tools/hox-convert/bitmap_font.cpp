/*
 * Paints text into an image pixel by pixel, from letter shapes held as strings in a constant
 * table. drawText walks the text, asks glyphFor for the shape of each character and hands every
 * set font pixel to fillSquare, which clips it to the image and writes the colour. Nothing is kept
 * between calls: the table is constant and the pen position is local to drawText. The width of the
 * table's rows is proved at compile time, which lets drawText index them without a length test.
 */
#include "bitmap_font.h"

#include <cctype>

namespace hoxconvert {

namespace {

// Rows run from top to bottom. drawText tests for '#' alone, so a pixel marked otherwise leaves
// the image as it was and text has no background.
struct Glyph {
    char character;
    const char *rows[glyphHeight];  // '#' marks a set pixel
};

// clang-format off
constexpr Glyph glyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
    {'_', {"     ", "     ", "     ", "     ", "     ", "     ", "#####"}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'%', {"##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"}},
    {'>', {" #   ", "  #  ", "   # ", "    #", "   # ", "  #  ", " #   "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
};
// clang-format on

constexpr Glyph missingGlyph = {
    '\0', {"#####", "#   #", "#   #", "#   #", "#   #", "#   #", "#####"}};

// A row left out of an entry would be a null pointer, and reading it during constant evaluation
// does not compile, so a missing row is caught along with a wrong width.
constexpr bool glyphRowsAreFiveWide() {
    for (const Glyph &glyph : glyphs)
        for (const char *row : glyph.rows) {
            // Counted by hand because std::strlen is not constexpr in the standard library.
            uint32_t length = 0;
            while (row[length] != '\0') ++length;
            if (length != glyphWidth) return false;
        }
    return true;
}
static_assert(glyphRowsAreFiveWide(), "every glyph row is five pixels wide");

// The character is made upper-case before the search, so an entry added under a lower-case letter
// would not be found. The first match wins.
const Glyph &glyphFor(char character) {
    // std::toupper is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes above 127, hence the cast.
    const char upper = char(std::toupper(static_cast<unsigned char>(character)));
    for (const Glyph &glyph : glyphs)
        if (glyph.character == upper) return glyph;
    return missingGlyph;
}

void fillSquare(Image &image, int64_t x, int64_t y, uint32_t size, uint32_t colour) {
    for (int64_t dy = 0; dy < size; ++dy)
        for (int64_t dx = 0; dx < size; ++dx) {
            const int64_t px = x + dx;
            const int64_t py = y + dy;
            // The signs are tested before the casts to size_t, which would turn -1 into a huge
            // index. With x = -3 and size 4, three columns are skipped and the fourth lands at px
            // 0.
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            image.pixels[size_t(py) * image.width + size_t(px)] = colour;
        }
}

}  // namespace

void drawText(Image &image, int32_t x, int32_t y, const std::string &text, uint32_t colour,
              uint32_t scale) {
    // 64 bits wide, so that long text at a large scale can run past the right edge without
    // overflowing.
    int64_t penX = x;
    // Goes byte by byte: a UTF-8 character of two bytes gives two boxes, and a newline gives a box
    // rather than a new line.
    for (char character : text) {
        const Glyph &glyph = glyphFor(character);
        for (uint32_t row = 0; row < glyphHeight; ++row)
            for (uint32_t column = 0; column < glyphWidth; ++column)
                if (glyph.rows[row][column] == '#')
                    fillSquare(image, penX + int64_t(column) * scale, int64_t(y) + int64_t(row) * scale,
                               scale, colour);
        // With x = 10 and scale 2, the first glyph covers 10 to 19 and the next starts at 22,
        // leaving two blank columns.
        penX += int64_t(glyphAdvance) * scale;
    }
}

}  // namespace hoxconvert
