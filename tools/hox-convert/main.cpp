// hox-convert: images to library surfaces and back, through libhox.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "commands.h"
#include "format_catalogue.h"

using namespace hoxconvert;

namespace {

// Goes to standard output ahead of helpText for --help, and alone to standard error when the tool
// is started without arguments.
const char usageText[] =
    "usage: hox-convert IN.png --to FORMAT [--tiling LAYOUT] [--pitch N] [--height H]\n"
    "                   [--scale SX,SY] [--portable] -o OUT.raw\n"
    "       hox-convert IN.raw --from FORMAT [--tiling LAYOUT] --width W --height H\n"
    "                   [--pitch N] [--scale SX,SY] [--portable] -o OUT.png\n"
    "       hox-convert IN ... --explain     (what the library will do; writes nothing)\n"
    "       hox-convert --list | --help | --version | --demo OUTDIR\n";

// Begins with an empty line because main prints it directly after usageText.
const char helpText[] =
    "\n"
    "Converts a PNG into a surface of the HOX library (raw surface bytes, in any pixel\n"
    "format and memory layout the library writes), and a surface back into a PNG, through\n"
    "libhox's own conversions (hoxSurface_RawTransfer).\n"
    "\n"
    "  --to FORMAT       write the PNG as a FORMAT surface (names as in --list, any case)\n"
    "  --from FORMAT     read IN as a FORMAT surface and write it as a PNG\n"
    "  --tiling LAYOUT   LINEAR (the default), TILED_2K or TILED_4K\n"
    "  --width W         width in pixels of the image in a raw input\n"
    "  --height H        with --from, the height in rows of the image in a raw input;\n"
    "                    with --to, the surface's height (by default the image's, rounded\n"
    "                    up to whole tiles)\n"
    "  --pitch N         bytes per surface row; by default the image's width rounded up to\n"
    "                    whole tiles. A raw file is pitch x height bytes; in the tiled\n"
    "                    layouts pitch and height are whole tiles, and the image is padded\n"
    "                    with transparent black to fill them. Tiled surfaces reach at most\n"
    "                    2048 pixels in x and y\n"
    "  --scale SX,SY     shrink by sampling, factors in (0, 1] (0.5 keeps every second\n"
    "                    pixel); with --to the image is scaled before it is converted\n"
    "  --portable        use only the library's portable path (no generated routines)\n"
    "  --explain         print what the library will do with each transfer of the\n"
    "                    conversion (a generated routine and its code tier, the portable\n"
    "                    path, or a refusal and its reason) and write nothing; -o is not\n"
    "                    needed\n"
    "  -o PATH           the output; a file is written to a temporary file beside it and\n"
    "                    renamed at the end, so a failed run leaves no partial output; a\n"
    "                    device or a pipe is written straight to. An output that is the\n"
    "                    input file is refused\n"
    "  -                 as IN, standard input; as -o, standard output (the geometry line\n"
    "                    then goes to standard error)\n"
    "  --list            the formats and layouts, and what each path of the library serves\n"
    "  --version         the library's version and the code tier it uses\n"
    "  --demo OUTDIR     the showcase: every format the generated path writes, in each\n"
    "                    layout, through both paths, with timings and a contact sheet\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the library refused the work\n"
    "  2  bad arguments, a bad input, or a file that cannot be read or written\n";

// The two failures are kept apart so that parseArguments can give each its own message.
enum CountParse { countRead, countNotANumber, countTooLarge };

// Reads an unsigned decimal number of at most 32 bits. The digit check comes first because
// strtoull alone would accept leading spaces and signs, and would turn "-1" into a huge positive
// number. "4294967295" is read, "4294967296" is too large, and "0" is a valid count. The value is
// left as it was unless the result is countRead.
CountParse parseCount(const std::string &text, uint32_t &value) {
    if (text.empty()) return countNotANumber;
    for (char c : text)
        if (c < '0' || c > '9') return countNotANumber;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look too large. The test for ERANGE catches numbers beyond unsigned long
    // long, the comparison those between 32 bits and that limit.
    errno = 0;
    char *end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno == ERANGE || parsed > 0xFFFFFFFFull) return countTooLarge;
    value = static_cast<uint32_t>(parsed);
    return countRead;
}

// Accepts a text only if strtof uses it up to its end: "0.5x" stops at the x and fails, and "abc"
// fails because nothing is consumed. "1e99" fails through errno, "inf" and "nan" through isfinite.
// The range is not checked here, so "2" and "-1" pass. The value may be overwritten even when the
// result is false.
bool parseFactor(const std::string &text, float &value) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// One factor serves both axes: "0.5" gives 0.5 and 0.5, while "0.5,0.25" sets them separately.
// Only the first comma splits, so "1,1,1" leaves "1,1" for the second factor and fails, as does
// the empty second part of "0.5,". A failure there leaves scaleX already changed.
bool parseScale(const std::string &text, float &scaleX, float &scaleY) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
        if (!parseFactor(text, scaleX)) return false;
        scaleY = scaleX;
        return true;
    }
    return parseFactor(text.substr(0, comma), scaleX) && parseFactor(text.substr(comma + 1), scaleY);
}

// Parses the command line; on a bad argument returns false with a message.
bool parseArguments(int argc, char **argv, Options &options, std::string &error) {
    // After a bare "--" each argument is an input name, which lets a file whose name starts with a
    // dash be given. A second "--" is then itself taken as a name.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded) {
            if (!options.input.empty()) {
                error = "more than one input ('" + options.input + "' and '" + argument + "')";
                return false;
            }
            options.input = argument;
            continue;
        }
        // Splits "--to=NAME" into option and value at the first equals sign, so a value may
        // contain further ones. The option name is cut before the comparisons and messages below
        // use it. Short options are not split: "-o=x" ends up as an unknown option.
        std::string value;
        bool hasInlineValue = false;
        if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            const size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
                argument = argument.substr(0, equals);
                hasInlineValue = true;
            }
        }
        // Uses the inline value if there is one, otherwise moves the loop's own index on to the
        // next argument, so the loop does not see that argument again. It is taken whatever it
        // looks like: "-o -" needs this, and it also means that "--to --list" looks for a format
        // called "--list".
        auto takeValue = [&](const char *what) {
            if (hasInlineValue) return true;
            if (i + 1 >= argc) {
                error = argument + " needs " + what;
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Without this check "--portable=no" would switch the option on.
        auto refuseInlineValue = [&]() {
            if (!hasInlineValue) return true;
            error = argument + " takes no value";
            return false;
        };

        // An option given twice would leave one of the two silently unused.
        auto refuseRepeat = [&](bool alreadyGiven) {
            if (!alreadyGiven) return true;
            error = argument + " is given more than once";
            return false;
        };

        if (argument == "--to" || argument == "--from") {
            // A null format pointer means that the option has not been given. The repeat is
            // refused before takeValue, so the message concerns the repetition even when the
            // second value is missing.
            if (!refuseRepeat((argument == "--to" ? options.to : options.from) != nullptr)) return false;
            if (!takeValue("a format name")) return false;
            const FormatInfo *format = findFormat(value);
            if (format == nullptr) {
                error = "unknown format '" + value + "' (hox-convert --list names them)";
                return false;
            }
            (argument == "--to" ? options.to : options.from) = format;
        } else if (argument == "--tiling") {
            if (!refuseRepeat(options.layout != nullptr)) return false;
            if (!takeValue("a layout name")) return false;
            options.layout = findLayout(value);
            if (options.layout == nullptr) {
                error = "unknown layout '" + value + "' (LINEAR, TILED_2K or TILED_4K)";
                return false;
            }
        } else if (argument == "--pitch" || argument == "--width" || argument == "--height") {
            if (!refuseRepeat(argument == "--pitch"   ? options.hasPitch
                              : argument == "--width" ? options.hasWidth
                                                      : options.hasHeight))
                return false;
            if (!takeValue("a number")) return false;
            uint32_t number = 0;
            switch (parseCount(value, number)) {
            case countRead: break;
            case countNotANumber:
                error = argument + " needs a whole number, not '" + value + "'";
                return false;
            case countTooLarge:
                error = argument + " " + value + " is too large (at most 4294967295)";
                return false;
            }
            if (argument == "--pitch") {
                // A separate flag marks the option as given, because 0 is a number parseCount
                // accepts: "--pitch 0" must differ from no --pitch, and must count for the repeat
                // check.
                options.hasPitch = true;
                options.pitch = number;
            } else if (argument == "--width") {
                options.hasWidth = true;
                options.width = number;
            } else {
                options.hasHeight = true;
                options.height = number;
            }
        } else if (argument == "--scale") {
            if (!takeValue("factors SX,SY")) return false;
            if (!parseScale(value, options.scaleX, options.scaleY)) {
                error = "--scale needs two factors SX,SY such as 0.5,0.5, not '" + value + "'";
                return false;
            }
        } else if (argument == "-o" || argument == "--output") {
            if (!refuseRepeat(!options.output.empty())) return false;
            if (!takeValue("an output path")) return false;
            options.output = value;
        } else if (argument == "--portable") {
            if (!refuseInlineValue()) return false;
            options.portableOnly = true;
        } else if (argument == "--explain") {
            if (!refuseInlineValue()) return false;
            options.explain = true;
        } else if (argument == "--version") {
            if (!refuseInlineValue()) return false;
            options.version = true;
        } else if (argument == "--list") {
            if (!refuseInlineValue()) return false;
            options.list = true;
        } else if (argument == "--help" || argument == "-h") {
            if (!refuseInlineValue()) return false;
            options.help = true;
        } else if (argument == "--demo") {
            if (!takeValue("an output directory")) return false;
            options.demo = true;
            options.demoDirectory = value;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" is only one character long, so it passes this branch by and becomes the
            // input, meaning standard input.
            error = "unknown option '" + argument + "'";
            return false;
        } else if (options.input.empty()) {
            options.input = argument;
        } else {
            error = "more than one input ('" + options.input + "' and '" + argument + "')";
            return false;
        }
    }
    return true;
}

// Checks the combination of options for a conversion.
bool checkConversionOptions(Options &options, std::string &error) {
    if (options.input.empty()) {
        error = "no input file given";
        return false;
    }
    // The two sides are equal both when neither format is given and when both are, so one
    // comparison covers the two mistakes. From here on exactly one pointer is set, and main picks
    // the direction by it.
    if ((options.to == nullptr) == (options.from == nullptr)) {
        error = "give exactly one of --to FORMAT (PNG to surface) or --from FORMAT (surface to PNG)";
        return false;
    }
    if (options.output.empty() && !options.explain) {
        error = "no output given (-o PATH)";
        return false;
    }
    // An explained conversion writes no image data, so it may name "-" as output even on a
    // terminal.
    if (!options.explain && options.output == "-" && isatty(STDOUT_FILENO) == 1) {
        error = "-o - writes binary data, and standard output is a terminal: redirect it to a "
                "file or a pipe, or give -o PATH";
        return false;
    }
    // The default is filled in only after parsing, because parseArguments takes a non-null layout
    // as a sign that --tiling was already given. The conversion functions therefore get a layout
    // in either direction.
    if (options.layout == nullptr) options.layout = &layoutTable[hoxTiling_Linear];
    if (options.to != nullptr) {
        if (options.hasWidth) {
            error = "--width describes a raw input; with --to the PNG gives the width (and "
                    "--pitch a wider surface)";
            return false;
        }
    } else {
        // Raw bytes carry no dimensions, so both must come from the command line. A pitch stays
        // optional in both directions, and with --to so does a height.
        if (!options.hasWidth || !options.hasHeight) {
            error = "--from needs the surface's --width and --height";
            return false;
        }
    }
    return true;
}

}  // namespace

// Parsing comes first, so a bad argument fails even beside --help. Then help, version, list and
// demo are served in that order, and the first one given wins. They come before
// checkConversionOptions because they need neither an input nor a format.
int main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!parseArguments(argc, argv, options, error)) return fail(exitBadInput, error);
    if (options.help) {
        std::fputs(usageText, stdout);
        std::fputs(helpText, stdout);
        return exitOk;
    }
    if (options.version) return showVersion();
    if (options.list) {
        std::fputs(formatListText().c_str(), stdout);
        return exitOk;
    }
    if (options.demo) return runDemo(options.demoDirectory);
    // Must stand before the option check, which would otherwise answer an empty command line with
    // "no input file given" instead of the usage text.
    if (argc == 1) {
        std::fputs(usageText, stderr);
        return exitBadInput;
    }
    if (!checkConversionOptions(options, error)) return fail(exitBadInput, error);
    return options.to != nullptr ? convertPngToSurface(options) : convertSurfaceToPng(options);
}
