/*
 * Reads PNG data into an Image and writes an Image as a PNG. Reading goes from readPng through
 * decodePng, which checks the signature, lets beginPngRead take the header and set the transforms,
 * allocates the image, and has finishPngRead decode straight into it. A PngReader carries the
 * libpng state, the read position and the error text between these steps. Writing uses libpng's
 * simplified interface on an already begun output, and ends in either a commit or an abandon.
 */
#include "png_files.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

#include "output_file.h"

namespace hoxconvert {

namespace {

// 67108864 pixels, so 8192 x 8192 is just allowed; at four bytes a pixel that is 256 MiB.
constexpr uint64_t largestPngPixels = 64ull << 20;

// A PNG being read from memory with libpng's full interface. libpng reports
// errors by a long jump back into the function that set it up; the functions
// below that set one up hold nothing that needs destroying, and the reader's
// owner frees libpng's state.
struct PngReader {
    // The bytes are borrowed and must outlive the reader. The offset stays at or below their size,
    // which readPngBytes relies on. libpng is given the reader's address for both its callbacks,
    // so a reader must not be moved once beginPngRead has run.
    const std::string *bytes = nullptr;
    size_t offset = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = "";
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool grey = false;  // read as L8 levels

    ~PngReader() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// libpng does not allow an error handler to return. The message is copied before the jump because
// it may lie in a stack frame that the jump discards.
extern "C" void onPngError(png_structp png, png_const_charp message) {
    PngReader *reader = static_cast<PngReader *>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing its warnings to standard error.
extern "C" void onPngWarning(png_structp, png_const_charp) {}

// Comparing with the bytes left, rather than adding length to the offset, cannot overflow.
// png_error does not return, so the copy runs only when enough bytes remain.
extern "C" void readPngBytes(png_structp png, png_bytep data, png_size_t length) {
    PngReader *reader = static_cast<PngReader *>(png_get_io_ptr(png));
    if (reader->bytes->size() - reader->offset < length) png_error(png, "the file ends early");
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
}

// Reads the header and sets the transforms that give 8-bit B, G, R, A bytes
// (the library's A8R8G8B8) in the file's own encoding: palettes and
// transparency expanded, 16-bit samples scaled to 8 bits as
// (v * 255 + 32767) / 65535, and no gamma correction, whatever gAMA, sRGB or
// iCCP chunks say. A grey file without alpha or transparency gives one 8-bit
// level a pixel instead (the library's L8), scaled the same way.
bool beginPngRead(PngReader &reader) {
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onPngError, onPngWarning);
    if (reader.png == nullptr) return false;
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) return false;
    // Later libpng errors in this function land here, so the calls that can fail must follow it.
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_set_read_fn(reader.png, &reader, readPngBytes);
    png_read_info(reader.png, reader.info);
    reader.width = png_get_image_width(reader.png, reader.info);
    reader.height = png_get_image_height(reader.png, reader.info);
    const png_byte colourType = png_get_color_type(reader.png, reader.info);
    const bool transparency = png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
    png_set_expand(reader.png);
    png_set_scale_16(reader.png);
    reader.grey = colourType == PNG_COLOR_TYPE_GRAY && !transparency;
    if (reader.grey) {
        // Interlace handling and the other transforms must be set before png_read_update_info,
        // which works out the row size from them. The check that follows ensures that a row fits
        // the space decodePng gives it: 100 bytes for a grey image 100 pixels wide, 400 for a
        // colour one.
        png_set_interlace_handling(reader.png);
        png_read_update_info(reader.png, reader.info);
        return png_get_rowbytes(reader.png, reader.info) == size_t(reader.width);
    }
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(reader.png);
    // Only files without any alpha get the filler, which makes them opaque; elsewhere
    // png_set_expand already supplies alpha from the transparency data.
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_filler(reader.png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_bgr(reader.png);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    return png_get_rowbytes(reader.png, reader.info) == size_t(reader.width) * 4;
}

bool finishPngRead(PngReader &reader, png_bytepp rows) {
    // A new jump target is needed because the one set in beginPngRead ended when that function
    // returned. Reading on to the end of the file also makes a file cut off after its pixels fail.
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_read_image(reader.png, rows);
    png_read_end(reader.png, nullptr);
    return true;
}

std::string invalidPng(const std::string &name, const PngReader &reader) {
    return name + " is not a valid PNG file (" +
           (reader.message[0] != '\0' ? reader.message : "libpng cannot read it") + ")";
}

}  // namespace

PngReadResult decodePng(const std::string &bytes, const std::string &name, Image &image,
                        std::string &error) {
    if (bytes.empty()) {
        error = "empty input: " + name + " holds no bytes";
        return pngNotPng;
    }
    // The length test protects png_sig_cmp, which reads eight bytes.
    if (bytes.size() < 8 ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
        error = name + " is not a PNG file";
        return pngNotPng;
    }
    PngReader reader;
    reader.bytes = &bytes;
    if (!beginPngRead(reader)) {
        error = invalidPng(name, reader);
        return pngNotPng;
    }
    // Checked before anything is allocated from the header's numbers. The product is taken in 64
    // bits, since 65536 x 65536 would wrap to 0 in 32.
    if (reader.width == 0 || reader.height == 0 ||
        uint64_t(reader.width) * reader.height > largestPngPixels) {
        error = name + " is too large: hox-convert reads images up to 64 megapixels";
        return pngTooLarge;
    }
    image = reader.grey ? makeGreyImage(reader.width, reader.height) : makeImage(reader.width, reader.height);
    // The vector belongs to this function, and finishPngRead sees only a pointer, so an error jump
    // skips no destructor. The rows point into the image, which must not be resized until decoding
    // ends.
    std::vector<png_bytep> rows(reader.height);
    for (uint32_t y = 0; y < reader.height; ++y)
        rows[y] = reader.grey ? &image.levels[size_t(y) * reader.width]
                              : reinterpret_cast<png_bytep>(&image.pixels[size_t(y) * reader.width]);
    if (!finishPngRead(reader, rows.data())) {
        error = invalidPng(name, reader);
        // Some rows may already be decoded, so the partial image is dropped.
        image = Image{};
        return pngNotPng;
    }
    return pngRead;
}

PngReadResult readPng(const std::string &path, Image &image, std::string &error) {
    std::string bytes;
    if (!readWholeFile(path, bytes, error)) return pngUnreadable;
    return decodePng(bytes, namesStandardStream(path) ? std::string("standard input") : path, image, error);
}

bool writePng(const std::string &path, const Image &image, std::string &error) {
    OutputFile out;
    if (!beginOutput(path, out, error)) return false;
    return commitPng(out, image, error);
}

bool commitPng(OutputFile &out, const Image &image, std::string &error) {
    png_image png;
    // libpng requires the struct zeroed and its version set before use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = image.grey() ? PNG_FORMAT_GRAY : PNG_FORMAT_BGRA;
    const void *data = image.grey() ? static_cast<const void *>(image.levels.data())
                                    : static_cast<const void *>(image.pixels.data());
    if (!png_image_write_to_stdio(&png, out.stream, 0, data, int(image.width * (image.grey() ? 1 : 4)),
                                  nullptr)) {
        // The message lives in png, so it is copied into the error before the cleanup. OutputFile
        // has no destructor of its own, hence the explicit abandon.
        error = "cannot write " + out.finalPath + " (" + png.message + ")";
        png_image_free(&png);
        abandonOutput(out);
        return false;
    }
    png_image_free(&png);
    return commitOutput(out, error);
}

}  // namespace hoxconvert
