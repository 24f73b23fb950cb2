#include "png_files.h"

#include <cstring>
#include <png.h>

#include "output_file.h"

namespace hoxconvert {

namespace {

constexpr uint64_t largestPngPixels = 64ull << 20;

}  // namespace

PngReadResult decodePng(const std::string &bytes, const std::string &name, Image &image,
                        std::string &error) {
    if (bytes.size() < 8 ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
        error = name + " is not a PNG file";
        return pngNotPng;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        error = name + " is not a valid PNG file (" + png.message + ")";
        png_image_free(&png);
        return pngNotPng;
    }
    if (png.width == 0 || png.height == 0 ||
        uint64_t(png.width) * png.height > largestPngPixels) {
        error = name + " is too large: hox-convert reads images up to 64 megapixels";
        png_image_free(&png);
        return pngTooLarge;
    }
    // BGRA in memory is the library's A8R8G8B8 layout.
    png.format = PNG_FORMAT_BGRA;
    image = makeImage(png.width, png.height);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), int(png.width * 4), nullptr)) {
        error = name + " is not a valid PNG file (" + png.message + ")";
        png_image_free(&png);
        image = Image{};
        return pngNotPng;
    }
    return pngRead;
}

PngReadResult readPng(const std::string &path, Image &image, std::string &error) {
    std::string bytes;
    if (!readWholeFile(path, bytes, error)) return pngUnreadable;
    return decodePng(bytes, path, image, error);
}

bool writePng(const std::string &path, const Image &image, std::string &error) {
    OutputFile out;
    if (!beginOutput(path, out, error)) return false;
    return commitPng(out, image, error);
}

bool commitPng(OutputFile &out, const Image &image, std::string &error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_stdio(&png, out.stream, 0, image.pixels.data(),
                                  int(image.width * 4), nullptr)) {
        error = "cannot write " + out.finalPath + " (" + png.message + ")";
        png_image_free(&png);
        abandonOutput(out);
        return false;
    }
    png_image_free(&png);
    return commitOutput(out, error);
}

}  // namespace hoxconvert
