// PNG files in and out, as A8R8G8B8 images.
#pragma once

#include <string>

#include "image.h"
#include "output_file.h"

namespace hoxconvert {

enum PngReadResult {
    pngRead,
    pngUnreadable,  // the file cannot be read at all
    pngNotPng,      // the file is not a PNG, or a broken one
    pngTooLarge
};

// Reads any PNG (palette, grey, 16-bit and alpha-less ones are expanded) as
// 8-bit non-premultiplied A8R8G8B8 in the file's own encoding: no gamma
// correction, 16-bit samples rounded to 8 bits. A file without alpha or
// transparency reads as opaque; a grey one without them reads as a grey
// image (L8 levels). "-" reads standard input.
PngReadResult readPng(const std::string &path, Image &image, std::string &error);
PngReadResult decodePng(const std::string &bytes, const std::string &name, Image &image,
                        std::string &error);

// Writes an RGBA PNG (a grey one for a grey image), through a temporary file
// renamed at the end.
bool writePng(const std::string &path, const Image &image, std::string &error);
// Writes the PNG into a begun output and commits it.
bool commitPng(OutputFile &out, const Image &image, std::string &error);

}  // namespace hoxconvert
