// The two directions of hox-convert: a PNG into a surface, a surface into a PNG.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "hox_transfers.h"
#include "library_report.h"
#include "output_file.h"
#include "png_files.h"
#include "progress.h"

namespace hoxconvert {

// Returning the status lets a caller report and leave in one statement. Nothing is released here,
// so an open session has to be closed and the progress line ended before the call.
int fail(int status, const std::string &message) {
    std::fprintf(stderr, "hox-convert: %s\n", message.c_str());
    return status;
}

// The text goes out just as versionText built it, since fputs adds no newline. A failure is
// reported as a refusal by the library, not as bad input.
int showVersion() {
    std::string text, error;
    if (!versionText(text, error)) return fail(exitRefused, error);
    std::fputs(text.c_str(), stdout);
    return exitOk;
}

namespace {

// An exact comparison suits the default of exactly 1.0f. A factor as near as 1.001 counts as
// scaled, and on the way from a PNG that means a separate scaling transfer.
bool isScaled(const Options &options) { return options.scaleX != 1.0f || options.scaleY != 1.0f; }

// Grey formats without alpha become grey PNGs, so that a grey image comes
// back level for level (through A8R8G8B8 the library's grey weights would
// take white to 254).
bool showsAsGrey(const FormatInfo &format) {
    return format.code == hoxFormat_L8 || format.code == hoxFormat_L8_B;
}

const char convertingStep[] = "converting";
const char scalingStep[] = "scaling";
const char checkingStep[] = "checking";

// The step whose bands report, and the line they draw on.
struct BandProgress {
    Progress *progress = nullptr;
    const char *step = convertingStep;
};

extern "C" void showBandProgress(void *context, uint32_t pass, uint32_t rowsDone,
                                 uint32_t rowsTotal) {
    const BandProgress &band = *static_cast<BandProgress *>(context);
    showPercentage(*band.progress, pass == 0 ? band.step : checkingStep,
                   uint32_t(uint64_t(rowsDone) * 100 / rowsTotal));
}

// Long work runs in bands of rows, with a percentage on `band`'s step; the
// caller keeps `band` alive while the transfer runs.
TransferBands bandsFor(bool longWork, uint32_t height, BandProgress &band) {
    TransferBands bands;
    if (!longWork) return bands;
    bands.rows = bandRowsFor(height);
    bands.report = showBandProgress;
    bands.context = &band;
    return bands;
}

// The geometry line goes to standard output, unless the output itself does.
FILE *reportStream(const Options &options) {
    // A line of text on standard output would end up among the bytes of the surface or the PNG.
    return namesStandardStream(options.output) ? stderr : stdout;
}

// Begins the output once it is known not to be the input; false with the
// reason.
bool beginOutputOtherThanInput(const Options &options, OutputFile &file, std::string &error) {
    // Compared before beginOutput is called, so a refused path has had no output started on it.
    if (isSameFile(options.input, options.output)) {
        error = "the output " + options.output + " is the input file: give another output path";
        return false;
    }
    return beginOutput(options.output, file, error);
}

// The surface a PNG is written into: its pitch and its size in pixels.
struct SurfaceGeometry {
    // The pitch is in bytes and decides the width, which can therefore be larger than the image's.
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The surface for an image of width x height: the pitch given or the
// default one, and the height given (--height, at least the image's) or the
// image's rounded up to whole tiles. Empty when it can be written, else the
// reason.
std::string planTargetSurface(const Options &options, uint32_t width, uint32_t height,
                              SurfaceGeometry &surface) {
    const FormatInfo &format = *options.to;
    const LayoutInfo &layout = *options.layout;
    surface.pitch = options.hasPitch ? options.pitch : defaultPitch(format, layout, width);
    surface.height = options.hasHeight ? options.height : paddedHeight(format, layout, height);
    if (options.hasHeight && options.height < height) {
        char text[160];
        std::snprintf(text, sizeof text, "--height %u is less than the image's %u rows",
                      options.height, height);
        return text;
    }
    std::string error = checkGeometry(format, layout, width, surface.height, surface.pitch);
    if (!error.empty()) return error;
    surface.width = surface.pitch / bytesPerPixel(format);
    return checkTiledReach(layout, surface.width, surface.height, checkTargetSurface);
}

// The rows of a raw surface of `size` bytes: whole rows of the pitch, at
// least the image's height, and whole tiles in a tiled layout. Empty when the
// size fits, else the reason.
std::string surfaceRowsOf(const FormatInfo &format, const LayoutInfo &layout, uint32_t pitch,
                          uint32_t height, const std::string &name, size_t size, uint32_t &rows) {
    char text[400];
    const uint32_t padded = paddedHeight(format, layout, height);
    const uint64_t least = uint64_t(pitch) * padded;
    if (size == 0) return "empty input: " + name + " holds no bytes";
    if (size % pitch != 0 || size < least) {
        char heightText[96];
        if (padded == height)
            std::snprintf(heightText, sizeof heightText, "height %u", height);
        else
            std::snprintf(heightText, sizeof heightText, "height %u (%u rows padded to whole tiles)",
                          padded, height);
        std::snprintf(text, sizeof text,
                      "%s holds %zu bytes, but a %s %s surface of pitch %u and %s is "
                      "%llu bytes (or more whole rows%s)",
                      name.c_str(), size, format.name, layout.name, pitch, heightText,
                      static_cast<unsigned long long>(least),
                      layout.tiling == hoxTiling_Linear ? "" : " of whole tiles");
        return text;
    }
    rows = uint32_t(size / pitch);
    const std::string error = checkGeometry(format, layout, pitch / bytesPerPixel(format), rows, pitch);
    if (error.empty()) return error;
    std::snprintf(text, sizeof text, "%s holds %u rows of pitch %u: %s", name.c_str(), rows, pitch,
                  error.c_str());
    return text;
}

}  // namespace

int convertPngToSurface(const Options &options) {
    const FormatInfo &format = *options.to;
    const LayoutInfo &layout = *options.layout;
    const char *reason = nullptr;
    if (!canWriteFromPixels(format, &reason))
        return fail(exitBadInput, std::string("cannot write ") + format.name + " from a PNG: it is " + reason);
    if (!layoutHoldsFormat(format, layout.tiling))
        return fail(exitBadInput, std::string(format.name) + " has no " + layout.name +
                                      " layout: it is held only in LINEAR");
    std::string error;
    if (!checkScaleFactor(options.scaleX, "x", error) ||
        !checkScaleFactor(options.scaleY, "y", error))
        return fail(exitBadInput, error);

    // The output is begun first, so that a path that cannot be written fails
    // before any work; its temporary file goes when the run fails.
    PendingOutput output;
    if (!options.explain && !beginOutputOtherThanInput(options, output.file, error))
        return fail(exitBadInput, error);

    Image image;
    switch (readPng(options.input, image, error)) {
    case pngRead: break;
    case pngUnreadable:
    case pngNotPng:
    case pngTooLarge: return fail(exitBadInput, error);
    }

    uint32_t scaledWidth = image.width;
    uint32_t scaledHeight = image.height;
    if (!scaledExtent(image.width, options.scaleX, "x", scaledWidth, error) ||
        !scaledExtent(image.height, options.scaleY, "y", scaledHeight, error))
        return fail(exitBadInput, error);

    // The geometry is checked at the size the image will have, before any work.
    SurfaceGeometry surface;
    error = planTargetSurface(options, scaledWidth, scaledHeight, surface);
    if (!error.empty()) return fail(exitBadInput, error);

    const bool longWork = uint64_t(image.width) * image.height > longWorkPixels;
    Progress progress = startProgress(longWork, isScaled(options) ? 3 : 2);
    uint32_t step = 0;
    HoxSession session;
    if (!openSession(session, error)) return fail(exitRefused, error);
    const uint32_t flags = options.portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u;

    bool explainedRefusal = false;
    if (isScaled(options) && options.explain) {
        Surface scaledTarget = pixelsTarget(scaledWidth, scaledHeight, image.grey());
        std::fputs(explainJob(session, "scaling",
                              pixelsJob(describeImage(image), image.width, image.height,
                                        scaledWidth, scaledHeight, options.scaleX,
                                        options.scaleY, flags),
                              scaledTarget, explainedRefusal)
                       .c_str(),
                   stdout);
        // The size and kind of the result are enough.
        image = image.grey() ? makeGreyImage(scaledWidth, scaledHeight) : makeImage(scaledWidth, scaledHeight);
    } else if (isScaled(options)) {
        showProgress(progress, ++step, scalingStep);
        BandProgress scalingBand{&progress, scalingStep};
        Image scaled;
        const TransferReport report =
            pixelsFromSurface(session, describeImage(image), image.width, image.height,
                              scaledWidth, scaledHeight, options.scaleX, options.scaleY, flags,
                              scaled, error, bandsFor(longWork, scaledHeight, scalingBand),
                              image.grey());
        if (report.outcome != transferServed) {
            endProgress(progress);
            closeSession(session);
            return fail(exitRefused, error);
        }
        image = std::move(scaled);
    }

    // The transfer covers the whole surface, so that every byte of it is
    // written: an image narrower or shorter than the surface is padded with
    // transparent black, which a decode with the image's size leaves out.
    const uint32_t imageWidth = image.width;
    const uint32_t imageHeight = image.height;
    image = padImage(image, surface.width, surface.height);
    Surface target = makeSurface(format, layout, surface.pitch, surface.height);
    TransferJob job;
    job.source = describeImage(image);
    job.srcWidth = surface.width;
    job.srcHeight = surface.height;
    job.targetWidth = surface.width;
    job.targetHeight = surface.height;
    job.flags = flags;
    BandProgress convertingBand{&progress, convertingStep};
    job.bands = bandsFor(longWork, surface.height, convertingBand);
    if (options.explain) {
        bool refused = false;
        std::fputs(explainJob(session, convertingStep, job, target, refused).c_str(), stdout);
        closeSession(session);
        // As the conversion itself would end.
        return refused || explainedRefusal ? exitRefused : exitOk;
    }
    showProgress(progress, ++step, convertingStep);
    const TransferReport report = transferChecked(session, job, target);
    closeSession(session);
    if (report.outcome != transferServed) {
        endProgress(progress);
        return fail(exitRefused,
                    describeOutcome(report, job.source, target, options.portableOnly));
    }

    showProgress(progress, ++step, "writing");
    const bool written = commitBytes(output.file, target.base(), target.size(), error);
    endProgress(progress);
    if (!written) return fail(exitBadInput, error);
    FILE *stream = reportStream(options);
    std::fprintf(stream, "%s: %s %s, width %u, height %u, pitch %u, size %zu bytes",
                 output.file.finalPath.c_str(), format.name, layout.name, imageWidth,
                 imageHeight, surface.pitch, target.size());
    if (surface.width != imageWidth || surface.height != imageHeight) {
        std::fprintf(stream, " (surface %ux%u pixels)", surface.width, surface.height);
    }
    std::fprintf(stream, "\n");
    return exitOk;
}

int convertSurfaceToPng(const Options &options) {
    const FormatInfo &format = *options.from;
    const LayoutInfo &layout = *options.layout;
    const char *reason = nullptr;
    if (!canShowAsPixels(format, &reason))
        return fail(exitBadInput, std::string("cannot show ") + format.name + " as a PNG: it is " + reason);
    if (!layoutHoldsFormat(format, layout.tiling))
        return fail(exitBadInput, std::string(format.name) + " has no " + layout.name +
                                      " layout: it is held only in LINEAR");
    const uint32_t pitch =
        options.hasPitch ? options.pitch : defaultPitch(format, layout, options.width);
    std::string error = checkGeometry(format, layout, options.width,
                                      paddedHeight(format, layout, options.height), pitch);
    if (error.empty()) error = checkTiledReach(layout, options.width, options.height, checkSourceImage);
    if (!error.empty()) return fail(exitBadInput, error);
    uint32_t scaledWidth = options.width;
    uint32_t scaledHeight = options.height;
    if (!scaledExtent(options.width, options.scaleX, "x", scaledWidth, error) ||
        !scaledExtent(options.height, options.scaleY, "y", scaledHeight, error))
        return fail(exitBadInput, error);

    PendingOutput output;
    if (!options.explain && !beginOutputOtherThanInput(options, output.file, error))
        return fail(exitBadInput, error);

    const bool longWork = uint64_t(options.width) * options.height > longWorkPixels;
    Progress progress = startProgress(longWork, 3);
    showProgress(progress, 1, "reading");
    std::string bytes;
    if (!readWholeFile(options.input, bytes, error)) {
        endProgress(progress);
        return fail(exitBadInput, error);
    }
    const std::string inputName =
        namesStandardStream(options.input) ? std::string("standard input") : options.input;
    uint32_t rows = 0;
    error = surfaceRowsOf(format, layout, pitch, options.height, inputName, bytes.size(), rows);
    if (!error.empty()) {
        endProgress(progress);
        return fail(exitBadInput, error);
    }

    HoxSession session;
    if (!openSession(session, error)) {
        endProgress(progress);
        return fail(exitRefused, error);
    }
    const SurfaceDesc source = describeBytes(format, layout, pitch, rows,
                                             reinterpret_cast<uint8_t *>(&bytes[0]));
    const uint32_t flags = options.portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u;
    if (options.explain) {
        endProgress(progress);
        Surface target = pixelsTarget(scaledWidth, scaledHeight, showsAsGrey(format));
        bool refused = false;
        std::fputs(explainJob(session, convertingStep,
                              pixelsJob(source, options.width, options.height, scaledWidth,
                                        scaledHeight, options.scaleX, options.scaleY, flags),
                              target, refused)
                       .c_str(),
                   stdout);
        closeSession(session);
        return refused ? exitRefused : exitOk;
    }
    showProgress(progress, 2, convertingStep);
    BandProgress convertingBand{&progress, convertingStep};
    Image image;
    const TransferReport report =
        pixelsFromSurface(session, source, options.width, options.height, scaledWidth,
                          scaledHeight, options.scaleX, options.scaleY, flags, image, error,
                          bandsFor(longWork, scaledHeight, convertingBand), showsAsGrey(format));
    closeSession(session);
    if (report.outcome != transferServed) {
        endProgress(progress);
        return fail(exitRefused, error);
    }
    showProgress(progress, 3, "writing");
    const bool written = commitPng(output.file, image, error);
    endProgress(progress);
    if (!written) return fail(exitBadInput, error);
    FILE *stream = reportStream(options);
    std::fprintf(stream,
                 "%s: %ux%u pixels from %s %s, width %u, height %u, pitch %u, size %zu bytes",
                 output.file.finalPath.c_str(), image.width, image.height, format.name,
                 layout.name, options.width, options.height, pitch, bytes.size());
    const uint32_t surfaceWidth = pitch / bytesPerPixel(format);
    if (surfaceWidth != options.width || rows != options.height)
        std::fprintf(stream, " (surface %ux%u pixels)", surfaceWidth, rows);
    std::fprintf(stream, "\n");
    return exitOk;
}

}  // namespace hoxconvert
