// An image in memory, row-major, no padding between rows: A8R8G8B8 pixels
// (memory bytes B, G, R, A, the library's own A8R8G8B8 layout), or for a grey
// image without alpha its L8 levels, one byte a pixel, so that grey stays
// grey through the library (its colour-to-grey weights are not lossless).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hoxconvert {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, width * height entries; empty when grey
    std::vector<uint8_t> levels;   // a grey image's levels, width * height entries

    bool grey() const { return !levels.empty(); }
};

inline Image makeImage(uint32_t width, uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height, 0u);
    return image;
}

inline Image makeGreyImage(uint32_t width, uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.levels.assign(size_t(width) * height, uint8_t(0));
    return image;
}

inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace hoxconvert
