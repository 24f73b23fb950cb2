/*
 * Draws a synthetic picture for exercising image conversion, with ramps, hard edges, gradients and
 * varying alpha. drawTestImage splits the height into four bands and computes each pixel from its
 * column and its row within the band, using ramp for linear levels and hueColour for the colour
 * wheel.
 */
#include "test_image.h"

#include <cmath>

namespace hoxconvert {

namespace {

uint32_t ramp(uint32_t position, uint32_t extent) {
    // The last position gives exactly 255, and the division rounds down: position 1 of 5 gives 255
    // / 4 = 63. An extent of 1 would divide by zero, so it gives 255.
    return extent <= 1 ? 255u : position * 255u / (extent - 1);
}

constexpr uint32_t colourBars[8] = {
    0xFFFFFFFFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFF00FF00u,
    0xFFFF00FFu, 0xFFFF0000u, 0xFF0000FFu, 0xFF000000u,
};

}  // namespace

uint32_t hueColour(double t, uint32_t alpha) {
    // Only the fraction of t counts, so hues repeat every 1.0. For t = 0.25, h is 1.5: sector 1,
    // rising 128, falling 127, giving red 127, green 255, blue 0.
    const double h = (t - std::floor(t)) * 6.0;
    const int sector = int(h);
    const uint32_t rising = uint32_t(std::lround((h - sector) * 255.0));
    const uint32_t falling = 255u - rising;
    switch (sector) {
    case 0: return argb(alpha, 255, rising, 0);
    case 1: return argb(alpha, falling, 255, 0);
    case 2: return argb(alpha, 0, 255, rising);
    case 3: return argb(alpha, 0, falling, 255);
    case 4: return argb(alpha, rising, 0, 255);
    default: return argb(alpha, 255, 0, falling);
    }
}

Image drawTestImage(uint32_t width, uint32_t height) {
    Image image = makeImage(width, height);
    // At least 1, so that images under four rows do not divide by zero. Rows left over when the
    // height is not a multiple of 4 get section 4 and fall to the default case: with height 103
    // the band is 25 and rows 100 to 102 do so.
    const uint32_t band = height / 4 == 0 ? 1 : height / 4;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t section = y / band;
        const uint32_t inBand = y % band;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t level = ramp(x, width);
            uint32_t pixel;
            switch (section) {
            case 0: {  // red, green, blue and grey ramps
                const uint32_t stripe = inBand * 4 / band;
                pixel = stripe == 0   ? argb(255, level, 0, 0)
                        : stripe == 1 ? argb(255, 0, level, 0)
                        : stripe == 2 ? argb(255, 0, 0, level)
                                      : argb(255, level, level, level);
                break;
            }
            case 1:  // colour bars over a hue sweep
                pixel = inBand < band * 2 / 3 ? colourBars[x * 8 / width]
                                              : hueColour(double(x) / width, 255);
                break;
            case 2:  // a checkerboard beside a two-way gradient
                if (x < width / 2)
                    pixel = ((x / 16 + inBand / 16) % 2 == 0) ? 0xFFFFFFFFu : 0xFF000000u;
                else {
                    const uint32_t u = ramp(x - width / 2, width - width / 2);
                    const uint32_t v = ramp(inBand, band);
                    pixel = argb(255, u, v, 255 - u);
                }
                break;
            default:  // alpha ramps: a hue sweep, then white
                // The factor 2 takes the hue round the wheel twice across the width, while alpha
                // rises once from 0 to 255.
                pixel = inBand < band / 2 ? hueColour(double(x) / width * 2.0, level)
                                          : argb(level, 255, 255, 255);
                break;
            }
            image.pixels[size_t(y) * width + x] = pixel;
        }
    }
    return image;
}

}  // namespace hoxconvert
