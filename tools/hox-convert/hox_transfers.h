// Transfers through the library's public interface, with a check of what the
// library wrote. hoxSurface_RawTransfer reports nothing about its targets, and
// a refused target is left untouched, so the tool runs a transfer into a
// target filled with one byte value and, when the result still holds that
// value anywhere, once more into a target filled with another: bytes that
// keep the fill in the first run and differ between the runs were not written.
// Guard bytes on both sides of every target show writes outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format_catalogue.h"
#include "hox.h"
#include "image.h"

namespace hoxconvert {

struct HoxSession {
    hoxContext *context = nullptr;
};

bool openSession(HoxSession &session, std::string &error);
void closeSession(HoxSession &session);

// A target surface of pitch x height bytes between two guard areas.
struct Surface {
    const FormatInfo *format = nullptr;
    const LayoutInfo *layout = nullptr;
    uint32_t pitch = 0;
    uint32_t height = 0;
    std::vector<uint8_t> storage;

    size_t size() const { return size_t(pitch) * height; }
    uint8_t *base();
    const uint8_t *base() const;
};

constexpr size_t guardBytes = 4096;

Surface makeSurface(const FormatInfo &format, const LayoutInfo &layout, uint32_t pitch,
                    uint32_t height);
SurfaceDesc describeSurface(Surface &surface);
SurfaceDesc describeImage(Image &image);
SurfaceDesc describeBytes(const FormatInfo &format, const LayoutInfo &layout, uint32_t pitch,
                          uint32_t height, uint8_t *bytes);

// A transfer of many LINEAR rows, unscaled or shrunk vertically by exactly
// 1/2, 1/4, ..., can run as bands of rows, one call each, so that the tool
// can show how far it has got; the bytes written are the same. report (when set) is called before each band and at the end, with
// the pass of the check (0 or 1) and the rows done.
struct TransferBands {
    uint32_t rows = 0;  // rows per band; 0: one call
    void (*report)(void *context, uint32_t pass, uint32_t rowsDone, uint32_t rowsTotal) = nullptr;
    void *context = nullptr;
};

// Band heights are whole multiples of the tallest tile (64 rows), so that
// every band but the last is whole tiles of any layout.
constexpr uint32_t bandRowUnit = 64;
constexpr uint32_t bandsPerTransfer = 50;
uint32_t bandRowsFor(uint32_t height);

// One source rectangle at the source's origin into the whole of one target.
struct TransferJob {
    SurfaceDesc source{};
    uint32_t srcWidth = 0;
    uint32_t srcHeight = 0;
    uint32_t targetWidth = 0;   // target rectangle, at the target's origin
    uint32_t targetHeight = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint32_t flags = 0;         // hoxTargetFlag_ bits
    TransferBands bands;
};

enum TransferOutcome {
    transferServed,   // every byte of the target was written
    transferRefused,  // no byte was written
    transferPartial,  // some bytes were not written
    transferOverran   // bytes outside the target changed
};

struct TransferReport {
    TransferOutcome outcome = transferRefused;
    size_t bytesUnwritten = 0;
};

// Runs the job with the check above; on transferServed the target holds the
// result.
TransferReport transferChecked(HoxSession &session, const TransferJob &job, Surface &target);
// Runs the job once, unchecked (for timing repeated runs of a checked job).
void transferOnce(HoxSession &session, const TransferJob &job, Surface &target,
                  uint32_t pass = 0);

// A one-line account of an outcome other than transferServed.
std::string describeOutcome(const TransferReport &report, const SurfaceDesc &source,
                            const Surface &target, bool portableOnly);

// The target size of a scaled transfer of a source extent, for a factor in
// (0, 1]: the library scales by sampling, so a factor of 1/2 keeps every
// second pixel. False with a reason when the factor cannot be served.
bool checkScaleFactor(float factor, const char *axis, std::string &error);
bool scaledExtent(uint32_t sourceExtent, float factor, const char *axis, uint32_t &extent,
                  std::string &error);

// The A8R8G8B8 pixels (with `grey`, the L8 levels) of a source rectangle of
// width x height, through the library, as an image of targetWidth x
// targetHeight (scaled when the factors are not both 1; the target size from
// scaledExtent).
TransferReport pixelsFromSurface(HoxSession &session, const SurfaceDesc &source, uint32_t width,
                                 uint32_t height, uint32_t targetWidth, uint32_t targetHeight,
                                 float scaleX, float scaleY, uint32_t flags, Image &image,
                                 std::string &error, const TransferBands &bands = TransferBands(),
                                 bool grey = false);

// The job and target of pixelsFromSurface, for an account of it without
// running it.
TransferJob pixelsJob(const SurfaceDesc &source, uint32_t width, uint32_t height,
                      uint32_t targetWidth, uint32_t targetHeight, float scaleX, float scaleY,
                      uint32_t flags);
Surface pixelsTarget(uint32_t width, uint32_t height, bool grey = false);

// The image widened and heightened with transparent black (level 0 for a
// grey image) to the surface's width and height (both at least the image's).
Image padImage(const Image &image, uint32_t width, uint32_t height);

}  // namespace hoxconvert
