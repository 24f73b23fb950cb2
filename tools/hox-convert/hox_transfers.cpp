/*
 * Moves pixels between images and surfaces through the library and judges each checked transfer by
 * the bytes it leaves in the target. A session from openSession supplies the library context until
 * closeSession. transferChecked fills a Surface, sends the job through transferOnce up to two
 * times and sorts the result into an outcome. transferOnce chooses between a single library call
 * and a run of bands, and transferWhole builds the request for both. pixelsFromSurface chains
 * these steps: target, job, checked transfer, then a copy into an Image or an error text from
 * describeOutcome.
 */
#include "hox_transfers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace hoxconvert {

namespace {

// The two fills must differ, or an untouched byte would look the same after both runs; these two
// differ in every bit.
constexpr uint8_t firstFill = 0xA5;
constexpr uint8_t secondFill = 0x5A;

// Needs storage to be exactly size() plus two guard areas, as makeSurface allocates it. Changing
// pitch or height afterwards would move the back guard away from where this looks.
bool guardsHold(const Surface &target, uint8_t fill) {
    const uint8_t *front = target.storage.data();
    const uint8_t *back = target.base() + target.size();
    for (size_t i = 0; i < guardBytes; ++i)
        if (front[i] != fill || back[i] != fill) return false;
    return true;
}

bool anyByteEquals(const uint8_t *bytes, size_t size, uint8_t value) {
    return std::memchr(bytes, value, size) != nullptr;
}

}  // namespace

bool openSession(HoxSession &session, std::string &error) {
    const hoxStatus created = hoxContext_Create(0, &session.context);
    if (created != hoxStatus_Ok) {
        char text[96];
        std::snprintf(text, sizeof text, "the library gave no context (status %d)", int(created));
        error = text;
        // A null context lets closeSession be called after a failed open, where it does nothing.
        session.context = nullptr;
        return false;
    }
    // The surface component is set up on a live context, so closeSession undoes the two steps in
    // reverse order.
    hoxSurface_Component_Initialise(session.context);
    return true;
}

void closeSession(HoxSession &session) {
    if (session.context == nullptr) return;
    hoxSurface_Component_Terminate(session.context);
    hoxContext_Destroy(session.context);
    // Cleared so that a second close returns at once instead of destroying the context twice.
    session.context = nullptr;
}

uint8_t *Surface::base() { return storage.data() + guardBytes; }
const uint8_t *Surface::base() const { return storage.data() + guardBytes; }

Surface makeSurface(const FormatInfo &format, const LayoutInfo &layout, uint32_t pitch,
                    uint32_t height) {
    Surface surface;
    surface.format = &format;
    surface.layout = &layout;
    surface.pitch = pitch;
    surface.height = height;
    // size() reads pitch and height, so both are set before this line. The extra two guard areas
    // sit before base() and after the last row.
    surface.storage.assign(surface.size() + 2 * guardBytes, 0);
    return surface;
}

SurfaceDesc describeBytes(const FormatInfo &format, const LayoutInfo &layout, uint32_t pitch,
                          uint32_t height, uint8_t *bytes) {
    SurfaceDesc desc{};
    desc.format = format.code;
    desc.tiling = layout.tiling;
    desc.base = bytes;
    desc.height = height;
    desc.pitch = pitch;
    return desc;
}

// The descriptor carries a raw pointer into the surface's storage, so it is valid only while that
// storage is neither resized nor destroyed.
SurfaceDesc describeSurface(Surface &surface) {
    return describeBytes(*surface.format, *surface.layout, surface.pitch, surface.height,
                         surface.base());
}

SurfaceDesc describeImage(Image &image) {
    // Image rows have no padding, so the pitch is the width times the pixel size: a 100-pixel row
    // is 100 bytes as L8 and 400 as A8R8G8B8.
    if (image.grey())
        return describeBytes(formatByCode(hoxFormat_L8), layoutTable[hoxTiling_Linear], image.width,
                             image.height, image.levels.data());
    return describeBytes(formatByCode(hoxFormat_A8R8G8B8), layoutTable[hoxTiling_Linear],
                         image.width * 4, image.height,
                         reinterpret_cast<uint8_t *>(image.pixels.data()));
}

namespace {

// The row counts come as parameters rather than from the job, so the same job can serve a whole
// transfer or one band of it. Widths, factors and flags do come from the job.
void transferWhole(HoxSession &session, const TransferJob &job, const SurfaceDesc &source,
                   const SurfaceDesc &target, uint32_t sourceRows, uint32_t rows) {
    const TargetRect rect{0, 0, int32_t(job.targetWidth), int32_t(rows)};
    // The request takes the rectangle, factors and flags by address, so these locals must live
    // until the library call returns.
    const float scaleX = job.scaleX;
    const float scaleY = job.scaleY;
    const uint32_t flags = job.flags;
    RawTransferRequest request{};
    request.source = source;
    request.srcX = 0;
    request.srcY = 0;
    request.srcWidth = job.srcWidth;
    request.srcHeight = sourceRows;
    request.targetCount = 1;
    request.targets = &target;
    request.targetRects = &rect;
    request.scaleX = &scaleX;
    request.scaleY = &scaleY;
    request.targetFlags = &flags;
    hoxSurface_RawTransfer(session.context, &request);
}

// The rows [y, y + rows) of a LINEAR surface, as a surface of their own.
SurfaceDesc linearRows(const SurfaceDesc &surface, uint32_t y, uint32_t rows) {
    SurfaceDesc band = surface;
    // The cast makes the multiplication size_t wide, so on 64-bit builds the offset of a row far
    // down a large surface does not wrap at 32 bits.
    band.base = surface.base + size_t(y) * surface.pitch;
    band.height = rows;
    return band;
}

// Source rows per target row when a job may run in bands: 1 unscaled, and
// 2^n for a vertical factor of exactly 1/2^n, under which target row t is
// source row t * 2^n whatever the band (the library's arithmetic on such a
// factor is exact); 0 for any other factor.
uint32_t sourceRowsPerTargetRow(const TransferJob &job) {
    if (job.scaleY == 1.0f) return job.srcHeight == job.targetHeight ? 1 : 0;
    // Reciprocals of powers of two are exact in float, so plain equality is enough. A factor of
    // 0.25 fails against 1/2, matches 1/4 and gives 4; a factor of 0.3 matches nothing and gives
    // 0.
    for (uint32_t rows = 2; rows <= (1u << 16); rows *= 2)
        if (job.scaleY == 1.0f / float(rows)) return rows;
    return 0;
}

// Bands are cut from the surfaces themselves (a band's base is its first
// row), since the generated path reads and writes from the surfaces' origins
// whatever the rectangles' positions; so only LINEAR surfaces, whose rows
// stand alone, run in bands.
bool runsInBands(const TransferJob &job) {
    // Zero rows must be turned away here, since transferOnce steps its loop by this value. A
    // target that fits in one band gains nothing from being split.
    if (job.bands.rows == 0 || job.targetHeight <= job.bands.rows) return false;
    if (job.source.tiling != hoxTiling_Linear || job.source.height != job.srcHeight) return false;
    const bool unscaled = job.scaleX == 1.0f && job.scaleY == 1.0f;
    if (unscaled && job.srcWidth != job.targetWidth) return false;
    return sourceRowsPerTargetRow(job) != 0;
}

}  // namespace

// Divides the height into about bandsPerTransfer parts, rounding up, then rounds up again to a
// multiple of bandRowUnit, so there are never more than bandsPerTransfer bands. A height of 10000
// gives 200 rows, rounded to 256, hence 40 bands; a height of 1000 gives 20, rounded to 64, hence
// 16 bands. Height 0 gives 0, which means one call.
uint32_t bandRowsFor(uint32_t height) {
    const uint32_t rows = (height + bandsPerTransfer - 1) / bandsPerTransfer;
    return (rows + bandRowUnit - 1) / bandRowUnit * bandRowUnit;
}

void transferOnce(HoxSession &session, const TransferJob &job, Surface &target, uint32_t pass) {
    const SurfaceDesc whole = describeSurface(target);
    // runsInBands sees only the job, so the target's layout and height are tested here. The
    // single-call path returns without calling report.
    if (!runsInBands(job) || whole.tiling != hoxTiling_Linear || whole.height != job.targetHeight) {
        transferWhole(session, job, job.source, whole, job.srcHeight, job.targetHeight);
        return;
    }
    const uint32_t step = sourceRowsPerTargetRow(job);
    for (uint32_t y = 0; y < job.targetHeight; y += job.bands.rows) {
        if (job.bands.report != nullptr)
            job.bands.report(job.bands.context, pass, y, job.targetHeight);
        const uint32_t rows = std::min(job.bands.rows, job.targetHeight - y);
        // The last band may have fewer source rows than rows * step. With 1001 source rows at 1/2,
        // the target has 501 rows; in bands of 64 the last starts at 448 with 53 rows, and takes
        // min(106, 1001 - 896) = 105 source rows. The unsigned subtraction relies on y * step
        // staying below srcHeight, which holds for a target height from scaledExtent.
        const uint32_t sourceRows = std::min(rows * step, job.srcHeight - y * step);
        transferWhole(session, job, linearRows(job.source, y * step, sourceRows), linearRows(whole, y, rows),
                      sourceRows, rows);
    }
    if (job.bands.report != nullptr)
        job.bands.report(job.bands.context, pass, job.targetHeight, job.targetHeight);
}

TransferReport transferChecked(HoxSession &session, const TransferJob &job, Surface &target) {
    TransferReport report;
    // The fill covers the guards as well as the target, so one pass over storage prepares both
    // tests.
    std::memset(target.storage.data(), firstFill, target.storage.size());
    transferOnce(session, job, target);
    // Guards are tested before the target's own bytes, so an overrun is reported even when the
    // target was also fully written.
    if (!guardsHold(target, firstFill)) {
        report.outcome = transferOverran;
        return report;
    }
    // With no fill value left, every byte was written and one run is enough. A hit is not yet
    // proof of a gap, because a pixel byte may truly be 0xA5; the second run settles that.
    if (!anyByteEquals(target.base(), target.size(), firstFill)) {
        report.outcome = transferServed;
        return report;
    }
    // The first result has to be copied out, since the second fill overwrites the same storage.
    const std::vector<uint8_t> first(target.base(), target.base() + target.size());
    std::memset(target.storage.data(), secondFill, target.storage.size());
    transferOnce(session, job, target, 1);
    if (!guardsHold(target, secondFill)) {
        report.outcome = transferOverran;
        return report;
    }
    const uint8_t *second = target.base();
    // A written byte comes out the same in both runs, while an untouched one reads 0xA5 and then
    // 0x5A. When the count is 0, the target holds the second run's result, equal to the first.
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i] != second[i]) ++report.bytesUnwritten;
    if (report.bytesUnwritten == 0)
        report.outcome = transferServed;
    else if (report.bytesUnwritten == first.size())
        report.outcome = transferRefused;
    else
        report.outcome = transferPartial;
    return report;
}

std::string describeOutcome(const TransferReport &report, const SurfaceDesc &source,
                            const Surface &target, bool portableOnly) {
    char text[360];
    char pair[96];
    // The modulo keeps the index inside layoutTable whatever tiling value the descriptor carries.
    std::snprintf(pair, sizeof pair, "%s %s -> %s %s", formatByCode(source.format).name,
                  layoutTable[source.tiling % layoutCount].name, target.format->name,
                  target.layout->name);
    const char *path = portableOnly ? "the portable-only path" : "the default path";
    switch (report.outcome) {
    case transferServed:
        std::snprintf(text, sizeof text, "the library served %s through %s", pair, path);
        break;
    case transferRefused:
        std::snprintf(text, sizeof text,
                      "the library refused %s through %s (it left the target untouched)", pair,
                      path);
        break;
    case transferPartial:
        std::snprintf(text, sizeof text,
                      "the library wrote only part of the target of %s through %s (%zu of %zu "
                      "bytes untouched)",
                      pair, path, report.bytesUnwritten, target.size());
        break;
    case transferOverran:
        std::snprintf(text, sizeof text, "the library wrote outside the target of %s through %s",
                      pair, path);
        break;
    }
    return text;
}

bool checkScaleFactor(float factor, const char *axis, std::string &error) {
    // Written as a positive test so that NaN, which fails both comparisons, is rejected along with
    // zero and negative factors. scaledExtent relies on this before it divides by the factor.
    if (factor > 0.0f && factor <= 1.0f) return true;
    char text[240];
    std::snprintf(text, sizeof text,
                  "scale factor %g (%s) is not served: factors must lie in (0, 1], since the "
                  "library scales by sampling the source",
                  double(factor), axis);
    error = text;
    return false;
}

bool scaledExtent(uint32_t sourceExtent, float factor, const char *axis, uint32_t &extent,
                  std::string &error) {
    char text[240];
    if (!checkScaleFactor(factor, axis, error)) return false;
    // The sampling step in source pixels, and the last source pixel sampled;
    // a step is never more than 1/factor, so every target pixel from 0 to the
    // last one is written.
    const uint32_t step = uint32_t(std::trunc(1.0 / double(factor)));
    // Needs a sourceExtent of at least 1, as the subtraction is unsigned. For 10 pixels at 0.3 the
    // step is 3, the last sampled pixel is 9, and 9 * 0.3 = 2.7 truncates to 2, so the extent is
    // 3.
    const uint32_t lastSampled = (sourceExtent - 1) / step * step;
    extent = uint32_t(std::trunc(double(float(lastSampled)) * double(factor))) + 1;
    // The library repeats the source across a target wider than the source's
    // scaled extent; the tool wants exactly one copy.
    const float reciprocal = 1.0f / factor;
    const double spanned = std::trunc(double(float(extent)) * double(reciprocal));
    // Compares the source span covered by the target with twice the source. For 3 pixels at 0.1
    // the extent is 1, which spans 10 source pixels; 10 is not below 6, so the factor is refused.
    // extent has already been set by then.
    if (spanned >= 2.0 * double(sourceExtent)) {
        std::snprintf(text, sizeof text,
                      "scale factor %g (%s) is too small for an image %u pixels across",
                      double(factor), axis, sourceExtent);
        error = text;
        return false;
    }
    return true;
}

TransferJob pixelsJob(const SurfaceDesc &source, uint32_t width, uint32_t height,
                      uint32_t targetWidth, uint32_t targetHeight, float scaleX, float scaleY,
                      uint32_t flags) {
    TransferJob job;
    job.source = source;
    job.srcWidth = width;
    job.srcHeight = height;
    job.targetWidth = targetWidth;
    job.targetHeight = targetHeight;
    job.scaleX = scaleX;
    job.scaleY = scaleY;
    job.flags = flags;
    // The scaled flag follows from the factors, so callers need not pass it. bands keeps its
    // default of one call until the caller sets it.
    if (scaleX != 1.0f || scaleY != 1.0f) job.flags |= hoxTargetFlag_Scaled;
    return job;
}

Surface pixelsTarget(uint32_t width, uint32_t height, bool grey) {
    if (grey) return makeSurface(formatByCode(hoxFormat_L8), layoutTable[hoxTiling_Linear], width, height);
    return makeSurface(formatByCode(hoxFormat_A8R8G8B8), layoutTable[hoxTiling_Linear], width * 4,
                       height);
}

TransferReport pixelsFromSurface(HoxSession &session, const SurfaceDesc &source, uint32_t width,
                                 uint32_t height, uint32_t targetWidth, uint32_t targetHeight,
                                 float scaleX, float scaleY, uint32_t flags, Image &image,
                                 std::string &error, const TransferBands &bands, bool grey) {
    Surface target = pixelsTarget(targetWidth, targetHeight, grey);
    TransferJob job =
        pixelsJob(source, width, height, targetWidth, targetHeight, scaleX, scaleY, flags);
    job.bands = bands;
    const TransferReport report = transferChecked(session, job, target);
    // On any other outcome image is left as it was and only error is set.
    if (report.outcome != transferServed) {
        error = describeOutcome(report, source, target, (flags & hoxTargetFlag_PortableOnly) != 0);
        return report;
    }
    image = grey ? makeGreyImage(targetWidth, targetHeight) : makeImage(targetWidth, targetHeight);
    // One copy is enough because the target is LINEAR with a pitch of exactly one image row, so
    // its size equals that of the new image's data.
    std::memcpy(grey ? static_cast<void *>(image.levels.data()) : static_cast<void *>(image.pixels.data()),
                target.base(), target.size());
    return report;
}

// Rows are copied one at a time because the row length changes: going from 3 to 4 pixels wide, row
// 1 moves from index 3 to index 4. A width or height below the image's would make the copies run
// past the padded data.
Image padImage(const Image &image, uint32_t width, uint32_t height) {
    if (width == image.width && height == image.height) return image;
    if (image.grey()) {
        Image padded = makeGreyImage(width, height);
        for (uint32_t y = 0; y < image.height; ++y)
            std::memcpy(&padded.levels[size_t(y) * width], &image.levels[size_t(y) * image.width], image.width);
        return padded;
    }
    Image padded = makeImage(width, height);
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(&padded.pixels[size_t(y) * width], &image.pixels[size_t(y) * image.width],
                    size_t(image.width) * 4);
    return padded;
}

}  // namespace hoxconvert
