// The two directions of hox-convert: a PNG into a surface, a surface into a PNG.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "hox_transfers.h"
#include "output_file.h"
#include "png_files.h"
#include "progress.h"

namespace hoxconvert {

int fail(int status, const std::string &message) {
    std::fprintf(stderr, "hox-convert: %s\n", message.c_str());
    return status;
}

namespace {

bool isScaled(const Options &options) { return options.scaleX != 1.0f || options.scaleY != 1.0f; }

// The geometry line goes to standard output, unless the output itself does.
FILE *reportStream(const Options &options) {
    return namesStandardStream(options.output) ? stderr : stdout;
}

// Begins the output once it is known not to be the input; false with the
// reason.
bool beginOutputOtherThanInput(const Options &options, OutputFile &file, std::string &error) {
    if (isSameFile(options.input, options.output)) {
        error = "the output " + options.output + " is the input file: give another output path";
        return false;
    }
    return beginOutput(options.output, file, error);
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
    if (!beginOutputOtherThanInput(options, output.file, error)) return fail(exitBadInput, error);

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
    const uint32_t pitch =
        options.hasPitch ? options.pitch : smallestPitch(format, layout, scaledWidth);
    error = checkGeometry(format, layout, scaledWidth, scaledHeight, pitch);
    if (!error.empty()) return fail(exitBadInput, error);

    const bool longWork = uint64_t(image.width) * image.height >= longWorkPixels;
    Progress progress = startProgress(longWork, isScaled(options) ? 3 : 2);
    uint32_t step = 0;
    HoxSession session;
    if (!openSession(session, error)) return fail(exitRefused, error);
    const uint32_t flags = options.portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u;

    if (isScaled(options)) {
        showProgress(progress, ++step, "scaling");
        Image scaled;
        const TransferReport report =
            pixelsFromSurface(session, describeImage(image), image.width, image.height,
                              scaledWidth, scaledHeight, options.scaleX, options.scaleY, flags,
                              scaled, error);
        if (report.outcome != transferServed) {
            endProgress(progress);
            closeSession(session);
            return fail(exitRefused, error);
        }
        image = std::move(scaled);
    }

    // The transfer covers the whole surface, so that every byte of it is
    // written: an image narrower than the surface is padded with transparent
    // black, which a decode with the image's width leaves out again.
    const uint32_t imageWidth = image.width;
    const uint32_t surfaceWidth = pitch / bytesPerPixel(format);
    if (surfaceWidth != image.width) image = padToWidth(image, surfaceWidth);
    Surface target = makeSurface(format, layout, pitch, image.height);
    TransferJob job;
    job.source = describeImage(image);
    job.srcWidth = surfaceWidth;
    job.srcHeight = image.height;
    job.targetWidth = surfaceWidth;
    job.targetHeight = image.height;
    job.flags = flags;
    showProgress(progress, ++step, "converting");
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
                 image.height, pitch, target.size());
    if (surfaceWidth != imageWidth) std::fprintf(stream, " (surface %u pixels wide)", surfaceWidth);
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
    std::string error;
    const uint32_t pitch =
        options.hasPitch ? options.pitch : smallestPitch(format, layout, options.width);
    error = checkGeometry(format, layout, options.width, options.height, pitch);
    if (!error.empty()) return fail(exitBadInput, error);
    uint32_t scaledWidth = options.width;
    uint32_t scaledHeight = options.height;
    if (!scaledExtent(options.width, options.scaleX, "x", scaledWidth, error) ||
        !scaledExtent(options.height, options.scaleY, "y", scaledHeight, error))
        return fail(exitBadInput, error);

    PendingOutput output;
    if (!beginOutputOtherThanInput(options, output.file, error)) return fail(exitBadInput, error);

    const bool longWork = uint64_t(options.width) * options.height >= longWorkPixels;
    Progress progress = startProgress(longWork, 3);
    showProgress(progress, 1, "reading");
    std::string bytes;
    if (!readWholeFile(options.input, bytes, error)) {
        endProgress(progress);
        return fail(exitBadInput, error);
    }
    const uint64_t expected = uint64_t(pitch) * options.height;
    if (bytes.size() != expected) {
        endProgress(progress);
        char text[320];
        std::snprintf(text, sizeof text,
                      "%s holds %zu bytes, but a %s %s surface of pitch %u and height %u is "
                      "%llu bytes",
                      options.input.c_str(), bytes.size(), format.name, layout.name, pitch,
                      options.height, static_cast<unsigned long long>(expected));
        return fail(exitBadInput, text);
    }

    HoxSession session;
    if (!openSession(session, error)) {
        endProgress(progress);
        return fail(exitRefused, error);
    }
    showProgress(progress, 2, "converting");
    const SurfaceDesc source = describeBytes(format, layout, pitch, options.height,
                                             reinterpret_cast<uint8_t *>(&bytes[0]));
    Image image;
    const TransferReport report =
        pixelsFromSurface(session, source, options.width, options.height, scaledWidth,
                          scaledHeight, options.scaleX, options.scaleY, options.portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u,
                          image, error);
    closeSession(session);
    if (report.outcome != transferServed) {
        endProgress(progress);
        return fail(exitRefused, error);
    }
    showProgress(progress, 3, "writing");
    const bool written = commitPng(output.file, image, error);
    endProgress(progress);
    if (!written) return fail(exitBadInput, error);
    std::fprintf(reportStream(options),
                 "%s: %ux%u pixels from %s %s, width %u, height %u, pitch %u, size %zu bytes\n",
                 output.file.finalPath.c_str(), image.width, image.height, format.name, layout.name,
                options.width, options.height, pitch, bytes.size());
    return exitOk;
}

}  // namespace hoxconvert
