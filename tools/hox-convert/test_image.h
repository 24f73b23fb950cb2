// The demo's test image, drawn by the tool itself: colour ramps, colour bars,
// a hue sweep, a checkerboard, a two-way gradient and alpha ramps, so that the
// effect of every conversion shows.
#pragma once

#include <cstdint>

#include "image.h"

namespace hoxconvert {

Image drawTestImage(uint32_t width, uint32_t height);

// A fully saturated colour of hue position t in [0, 1).
uint32_t hueColour(double t, uint32_t alpha);

}  // namespace hoxconvert
