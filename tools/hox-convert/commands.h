// The commands of hox-convert, each returning the process's exit status.
#pragma once

#include <cstdint>
#include <string>

#include "format_catalogue.h"

namespace hoxconvert {

enum ExitStatus {
    exitOk = 0,
    exitRefused = 1,   // the library refused the work (or wrote it wrongly)
    exitBadInput = 2   // bad arguments, a bad input, or a file that cannot be read or written
};

struct Options {
    std::string input;
    std::string output;
    const FormatInfo *to = nullptr;
    const FormatInfo *from = nullptr;
    const LayoutInfo *layout = nullptr;
    bool hasPitch = false;
    uint32_t pitch = 0;
    bool hasWidth = false;
    uint32_t width = 0;
    bool hasHeight = false;
    uint32_t height = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool portableOnly = false;
    bool explain = false;  // say what the library will do, write nothing
    bool version = false;
    bool list = false;
    bool help = false;
    bool demo = false;
    std::string demoDirectory;
};

// Prints "hox-convert: message" on stderr and returns status.
int fail(int status, const std::string &message);

int convertPngToSurface(const Options &options);
int convertSurfaceToPng(const Options &options);
int runDemo(const std::string &directory);
int showVersion();

}  // namespace hoxconvert
