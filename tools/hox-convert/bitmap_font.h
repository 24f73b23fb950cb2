// A 5 x 7 pixel font for labels on the contact sheet. Lower-case letters are
// drawn as capitals; characters without a glyph are drawn as a box.
#pragma once

#include <cstdint>
#include <string>

#include "image.h"

namespace hoxconvert {

constexpr uint32_t glyphWidth = 5;
constexpr uint32_t glyphHeight = 7;
constexpr uint32_t glyphAdvance = 6;  // one column of space between glyphs

// Draws text with its top-left corner at (x, y), each font pixel as a
// scale x scale square; pixels outside the image are skipped.
void drawText(Image &image, int32_t x, int32_t y, const std::string &text, uint32_t colour,
              uint32_t scale);

inline uint32_t textWidth(const std::string &text, uint32_t scale) {
    return text.empty() ? 0 : uint32_t(text.size() * glyphAdvance - 1) * scale;
}

}  // namespace hoxconvert
