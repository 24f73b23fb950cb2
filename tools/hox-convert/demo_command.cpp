// The showcase: the test image into every format the generated path writes,
// in each layout, through the default path and the portable-only path; the
// two results compared byte for byte, decoded back, timed, and laid out on a
// contact sheet.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bitmap_font.h"
#include "commands.h"
#include "hox_transfers.h"
#include "output_file.h"
#include "png_files.h"
#include "progress.h"
#include "test_image.h"

namespace hoxconvert {

namespace {

// Both sizes are whole multiples of the tile sizes in formatTable: the widest tile is 256 pixels
// and the tallest 64 rows. runDemo therefore hands demoHeight to makeSurface without padding it; a
// height such as 500 would no longer be whole tiles in the tiled layouts.
constexpr uint32_t demoWidth = 1024;
constexpr uint32_t demoHeight = 512;
constexpr uint32_t thumbnailStep = 4;  // thumbnails keep every fourth pixel
// The divisions are exact, 1024 / 4 = 256 and 512 / 4 = 128, so drawThumbnail fills exactly the
// box that fillBox paints for a target without pixels.
constexpr uint32_t thumbWidth = demoWidth / thumbnailStep;
constexpr uint32_t thumbHeight = demoHeight / thumbnailStep;

// The report comes from the checked first run. The median and the run count stay 0 unless that run
// was served.
struct PathResult {
    TransferReport report;
    double medianMilliseconds = 0.0;
    uint32_t runs = 0;
};

// Everything the table and the sheet need about one format in one layout, so that both can be
// drawn after the session is closed. The two pointers refer to rows of the constant tables and are
// not owned.
struct DemoTarget {
    const FormatInfo *format = nullptr;
    const LayoutInfo *layout = nullptr;
    PathResult defaultPath;
    PathResult portablePath;
    // Set when both checked runs were served; sameBytes means something only then, because the
    // surfaces are not compared otherwise.
    bool bothServed = false;
    bool sameBytes = false;
    bool shown = false;
    // Starts as true so that a target decoded by one path alone, or not at all, does not count as
    // a disagreement.
    bool decodesAgree = true;
    std::string decodeNote;  // why the tile shows no pixels
    Image decoded;
};

// The steady clock is not moved by changes to the system time, so an interval cannot come out
// negative.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Times repeated runs of the jobs of both paths, alternating between them so
// that a change in the machine's load falls on both alike. The first, checked
// run of each has been made already, so a generated routine is compiled and
// cached. Each path gets the median of its runs.
void timeBothPaths(HoxSession &session, const TransferJob &defaultJob, Surface &defaultTarget,
                   PathResult &defaultResult, const TransferJob &portableJob,
                   Surface &portableTarget, PathResult &portableResult) {
    // One path's timing state. The pointers borrow the caller's objects; only the times and their
    // sum belong to this call.
    struct Timed {
        const TransferJob *job;
        Surface *target;
        PathResult *result;
        std::vector<double> times;
        double total;
    };
    Timed paths[2] = {{&defaultJob, &defaultTarget, &defaultResult, {}, 0.0},
                      {&portableJob, &portableTarget, &portableResult, {}, 0.0}};
    // Both paths run until both have at least 7 samples and 150 ms in total, with 100 rounds as
    // the ceiling. A 10 ms path has enough after 15 rounds and a 30 ms path after 7, while a 1 ms
    // path has reached about 100 ms when the ceiling stops it.
    for (uint32_t round = 0; round < 100; ++round) {
        bool enough = true;
        for (Timed &path : paths) {
            // A path whose checked run was not served is left out and does not hold up the other.
            // If neither was served, enough stays true and the loop ends after its first round.
            if (path.result->report.outcome != transferServed) continue;
            const auto start = std::chrono::steady_clock::now();
            transferOnce(session, *path.job, *path.target);
            const double elapsed = millisecondsSince(start);
            path.times.push_back(elapsed);
            path.total += elapsed;
            enough = enough && path.times.size() >= 7 && path.total >= 150.0;
        }
        if (enough) break;
    }
    // The timed runs write the same bytes again: a transfer's writes depend
    // only on its source.
    for (Timed &path : paths) {
        // A path that was never timed keeps its zeros; without this test the median would index an
        // empty vector.
        if (path.times.empty()) continue;
        std::sort(path.times.begin(), path.times.end());
        // With an even number of runs this takes the upper of the two middle values: for 8 sorted
        // times it is index 4, the fifth smallest.
        path.result->medianMilliseconds = path.times[path.times.size() / 2];
        path.result->runs = uint32_t(path.times.size());
    }
}

// A refusal is a legitimate answer and is not counted here; a partial or overrunning write is.
bool isLibraryFault(const TransferReport &report) {
    return report.outcome == transferPartial || report.outcome == transferOverran;
}

// Turns a written surface back into pixels twice, once with no flags and once with the
// portable-only flag, so that reading is compared across the paths as writing was. The surface may
// come from either path: runDemo passes the default one if it was served.
void decodeTarget(HoxSession &session, Surface &surface, DemoTarget &target) {
    const char *reason = nullptr;
    // The reason has to be received but is not used, since the tile and the table column have room
    // for a short note only.
    if (!canShowAsPixels(*target.format, &reason)) {
        target.decodeNote = "not shown: raw bits";
        return;
    }
    const SurfaceDesc source = describeSurface(surface);
    std::string error;
    Image viaDefault;
    Image viaPortable;
    const TransferReport first = pixelsFromSurface(session, source, demoWidth, demoHeight, demoWidth,
                                                   demoHeight, 1.0f, 1.0f, 0u, viaDefault, error);
    const TransferReport second =
        pixelsFromSurface(session, source, demoWidth, demoHeight, demoWidth, demoHeight, 1.0f,
                          1.0f, hoxTargetFlag_PortableOnly, viaPortable, error);
    // One successful decode is enough to show a tile; the target goes without pixels only when
    // both fail.
    if (first.outcome != transferServed && second.outcome != transferServed) {
        target.decodeNote = "decode refused";
        return;
    }
    // The comparison has to come before the moves below, which leave the moved image's pixels in
    // an unspecified state.
    if (first.outcome == transferServed && second.outcome == transferServed)
        target.decodesAgree = viaDefault.pixels == viaPortable.pixels;
    target.decoded = first.outcome == transferServed ? std::move(viaDefault) : std::move(viaPortable);
    target.shown = true;
}

// Gives the time for a served path and a word for the other outcomes, whose median is still 0 and
// would read as a real measurement.
std::string formatTime(const PathResult &result) {
    char text[32];
    switch (result.report.outcome) {
    case transferServed: std::snprintf(text, sizeof text, "%.3f ms", result.medianMilliseconds); break;
    case transferRefused: std::snprintf(text, sizeof text, "refused"); break;
    case transferPartial: std::snprintf(text, sizeof text, "PARTIAL"); break;
    case transferOverran: std::snprintf(text, sizeof text, "OVERRAN"); break;
    }
    return text;
}

// Portable time over default time, so a value above 1 means the default path is faster: 12 ms
// against 3 ms gives "4.0x". The test for a zero median also guards the division.
std::string speedUp(const DemoTarget &target) {
    if (!target.bothServed || target.defaultPath.medianMilliseconds <= 0.0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx",
                  target.portablePath.medianMilliseconds / target.defaultPath.medianMilliseconds);
    return text;
}

// Faults are tested first because a faulty path also leaves bothServed false, and the row would
// otherwise show a harmless dash.
std::string bytesVerdict(const DemoTarget &target) {
    if (isLibraryFault(target.defaultPath.report) || isLibraryFault(target.portablePath.report))
        return "LIBRARY FAULT";
    if (!target.bothServed) return "-";
    return target.sameBytes ? "identical" : "DIFFER";
}

// Builds the text that runDemo both prints and saves as timings.txt. The headings and the rows use
// the same field widths, so a change to one format string needs the same change in the other.
std::string tableText(const std::vector<DemoTarget> &targets) {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line,
                  "Source: A8R8G8B8 LINEAR, %ux%u. Times are medians of repeated runs after a\n"
                  "first run (which compiles any generated routine); speed-up = portable-only /"
                  " default.\n\n",
                  demoWidth, demoHeight);
    text += line;
    std::snprintf(line, sizeof line, "%-22s %14s %14s %9s  %-10s %s\n", "target", "default path",
                  "portable-only", "speed-up", "bytes", "decoded");
    text += line;
    for (const DemoTarget &target : targets) {
        const std::string name = std::string(target.format->name) + " " + target.layout->name;
        const std::string decoded =
            target.shown ? (target.decodesAgree ? "yes" : "PATHS DIFFER") : target.decodeNote;
        // The temporary strings behind these c_str() calls live until the end of the full
        // expression, which covers the snprintf call. Text beyond the buffer would be cut, not
        // overrun.
        std::snprintf(line, sizeof line, "%-22s %14s %14s %9s  %-10s %s\n", name.c_str(),
                      formatTime(target.defaultPath).c_str(),
                      formatTime(target.portablePath).c_str(), speedUp(target).c_str(),
                      bytesVerdict(target).c_str(), decoded.c_str());
        text += line;
    }
    return text;
}

// ---- The contact sheet --------------------------------------------------

constexpr uint32_t sheetBackground = 0xFF202428u;
// The top byte of these colours is alpha, 0xFF for opaque.
constexpr uint32_t textColour = 0xFFE8E8E8u;
constexpr uint32_t dimTextColour = 0xFF9AA0A6u;
constexpr uint32_t alertColour = 0xFFFF5A4Au;
constexpr uint32_t goodColour = 0xFF7CD67Cu;
constexpr uint32_t margin = 16;
// Room for the two text lines drawCell places under a tile: each takes a glyph height and the
// 4-pixel gap above it, and 4 more pixels are left below the second. Moving the lines in drawCell
// means changing this too.
constexpr uint32_t labelHeight = 2 * (glyphHeight + 4) + 4;
constexpr uint32_t cellWidth = thumbWidth + margin;
constexpr uint32_t cellHeight = thumbHeight + labelHeight + margin;
// A sheet six cells wide measures 16 + 6 * 272 = 1648 pixels.
constexpr uint32_t columns = 6;

// Weighted mean of two channel values from 0 to 255; adding 127 rounds to nearest instead of down.
// Colour 200 over backdrop 100 at alpha 128 gives (25600 + 12700 + 127) / 255 = 150. Alpha 255
// returns the colour unchanged and alpha 0 the backdrop.
uint32_t blendChannel(uint32_t colour, uint32_t backdrop, uint32_t alpha) {
    return (colour * alpha + backdrop * (255 - alpha) + 127) / 255;
}

// Pixel of an image composited over a grey checkerboard, so alpha shows.
uint32_t overCheckerboard(uint32_t pixel, uint32_t x, uint32_t y) {
    // The squares are 8 pixels wide in thumbnail coordinates, so they keep their size whatever the
    // step. At x = 8, y = 0 the sum is 1, which is odd, and picks the darker grey.
    const uint32_t backdrop = ((x / 8 + y / 8) % 2 == 0) ? 0x9A : 0x66;
    const uint32_t alpha = pixel >> 24;
    return argb(255, blendChannel((pixel >> 16) & 0xFF, backdrop, alpha),
                blendChannel((pixel >> 8) & 0xFF, backdrop, alpha),
                blendChannel(pixel & 0xFF, backdrop, alpha));
}

// Takes one source pixel per step without averaging: at step 4 a 1024-pixel row yields columns 0,
// 4, up to 1020. Unlike fillBox it does not clip, so the caller must have made the sheet large
// enough.
void drawThumbnail(Image &sheet, uint32_t left, uint32_t top, const Image &image, uint32_t step) {
    for (uint32_t y = 0; y * step < image.height; ++y)
        for (uint32_t x = 0; x * step < image.width; ++x) {
            const uint32_t pixel = image.pixels[size_t(y * step) * image.width + x * step];
            sheet.pixels[size_t(top + y) * sheet.width + left + x] = overCheckerboard(pixel, x, y);
        }
}

// Clips at the right and bottom edges of the sheet, so a box reaching past them is cut short.
void fillBox(Image &sheet, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
             uint32_t colour) {
    for (uint32_t y = top; y < top + height && y < sheet.height; ++y)
        for (uint32_t x = left; x < left + width && x < sheet.width; ++x)
            sheet.pixels[size_t(y) * sheet.width + x] = colour;
}

void drawCentredText(Image &sheet, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                     const std::string &text, uint32_t colour) {
    // Text wider than the box starts at its left edge, because the unsigned subtraction would wrap
    // round otherwise. The height has no such test, so the box must be at least one glyph high.
    const uint32_t textW = textWidth(text, 1);
    drawText(sheet, int32_t(left + (width > textW ? (width - textW) / 2 : 0)),
             int32_t(top + (height - glyphHeight) / 2), text, colour, 1);
}

// Draws one cell with its top left corner at the given position: the pixels or a grey box with a
// note, then the name, then the status line.
void drawCell(Image &sheet, uint32_t left, uint32_t top, const DemoTarget &target) {
    if (target.shown) {
        drawThumbnail(sheet, left, top, target.decoded, thumbnailStep);
    } else {
        fillBox(sheet, left, top, thumbWidth, thumbHeight, 0xFF34383Du);
        // When both paths refused, the tile says who refused; in the other cases it shows the note
        // left by decodeTarget or runDemo.
        const bool refused = target.defaultPath.report.outcome == transferRefused &&
                             target.portablePath.report.outcome == transferRefused;
        drawCentredText(sheet, left, top, thumbWidth, thumbHeight,
                        refused ? "refused by the library" : target.decodeNote, alertColour);
    }
    const std::string name = std::string(target.format->name) + " " + target.layout->name;
    drawText(sheet, int32_t(left), int32_t(top + thumbHeight + 4), name, textColour, 1);

    std::string status;
    uint32_t colour = dimTextColour;
    const TransferOutcome d = target.defaultPath.report.outcome;
    const TransferOutcome p = target.portablePath.report.outcome;
    // The order of the cases matters. Faults come first, as they leave bothServed false; after the
    // bothServed case at most one path was served, so testing d and p singly is enough.
    if (isLibraryFault(target.defaultPath.report) || isLibraryFault(target.portablePath.report)) {
        status = "LIBRARY FAULT: BAD WRITE";
        colour = alertColour;
    } else if (target.bothServed) {
        status = target.sameBytes ? "BOTH PATHS: SAME BYTES, " + speedUp(target) : "PATHS DIFFER";
        colour = target.sameBytes ? goodColour : alertColour;
    } else if (d == transferServed) {
        // This stays in the dim colour: the format table has a format, X8B8G8R8, that generated
        // routines convert into and the portable path does not.
        status = "PORTABLE-ONLY REFUSED";
    } else if (p == transferServed) {
        status = "DEFAULT PATH REFUSED";
        colour = alertColour;
    } else {
        status = "REFUSED ON BOTH PATHS";
    }
    // Added after the write status, and its alert colour replaces the green of matching bytes,
    // since writing can agree while reading back does not.
    if (target.shown && !target.decodesAgree) {
        status += ", DECODES DIFFER";
        colour = alertColour;
    }
    drawText(sheet, int32_t(left), int32_t(top + thumbHeight + 4 + glyphHeight + 4), status,
             colour, 1);
}

Image drawContactSheet(const Image &source, const std::vector<DemoTarget> &targets) {
    // Rounds up so that a last, partly filled row gets its space: 36 targets need 6 rows, 37 would
    // need 7.
    const uint32_t rows = uint32_t((targets.size() + columns - 1) / columns);
    // The header holds the source at half size, 256 rows, with a margin above and below: 288 rows
    // in all.
    const uint32_t headerHeight = demoHeight / 2 + 2 * margin;
    Image sheet = makeImage(margin + columns * cellWidth, headerHeight + rows * cellHeight + margin);
    std::fill(sheet.pixels.begin(), sheet.pixels.end(), sheetBackground);

    drawThumbnail(sheet, margin, margin, source, 2);
    const int32_t textLeft = int32_t(margin + demoWidth / 2 + 2 * margin);
    drawText(sheet, textLeft, int32_t(margin), "HOX-CONVERT DEMO", textColour, 3);
    char line[128];
    std::snprintf(line, sizeof line, "SOURCE: A8R8G8B8 LINEAR %uX%u (LEFT, HALF SIZE)", demoWidth,
                  demoHeight);
    drawText(sheet, textLeft, int32_t(margin + 40), line, textColour, 1);
    const char *legend[] = {
        "EACH TILE: THE SOURCE CONVERTED BY THE LIBRARY INTO",
        "THE FORMAT AND LAYOUT UNDER IT, THEN DECODED BACK",
        "TO A8R8G8B8 BY THE LIBRARY (QUARTER SIZE).",
        "TRANSPARENCY SHOWS AS A GREY CHECKERBOARD.",
        "",
        "SECOND LINE: WHETHER THE DEFAULT PATH AND THE",
        "PORTABLE-ONLY PATH WROTE THE SAME BYTES, AND",
        "THE SPEED-UP OF THE DEFAULT PATH.",
    };
    int32_t y = int32_t(margin + 64);
    for (const char *text : legend) {
        drawText(sheet, textLeft, y, text, dimTextColour, 1);
        y += int32_t(glyphHeight + 5);
    }

    // Cells fill row by row in the order of targets. Index 7 lands in column 1 of row 1, at left =
    // 16 + 272 = 288.
    for (size_t i = 0; i < targets.size(); ++i) {
        const uint32_t left = margin + uint32_t(i % columns) * cellWidth;
        const uint32_t top = headerHeight + uint32_t(i / columns) * cellHeight;
        drawCell(sheet, left, top, targets[i]);
    }
    return sheet;
}

// Creates the directory and its missing parents, going through the path one slash at a time:
// "out/demo" makes "out" and then "out/demo". On failure it fills error and returns false; parents
// already made are left in place.
bool makeDirectory(const std::string &path, std::string &error) {
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
        // Without a further slash, start moves past the end of the path, which ends the loop after
        // this last component.
        start = slash == std::string::npos ? path.size() + 1 : slash + 1;
        // A leading slash gives an empty first component, which mkdir would reject.
        if (partial.empty()) continue;
        // EEXIST is accepted because parents usually exist already. It is also what a plain file
        // of that name gives, which is why the stat check follows the loop.
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create the directory " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + " is not a directory";
        return false;
    }
    return true;
}

// Used for the closing message only, so if the path cannot be resolved the path as given will do.
std::string absolutePath(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

// Writes the test image before opening the session, so an unusable output directory is reported
// before any conversion work. Then it collects the targets, converts, times and decodes each of
// them, closes the session, and writes the table and the sheet from the stored results.
int runDemo(const std::string &directory) {
    std::string error;
    if (directory.empty()) return fail(exitBadInput, "--demo needs an output directory");
    if (!makeDirectory(directory, error)) return fail(exitBadInput, error);

    Image source = drawTestImage(demoWidth, demoHeight);
    if (!writePng(directory + "/test-image.png", source, error)) return fail(exitBadInput, error);

    std::vector<DemoTarget> targets;
    for (const FormatInfo &format : formatTable) {
        // Leaves out formats the generated path cannot write, as there would be nothing to
        // compare. Twelve formats remain, which in three layouts make 36 targets.
        if (format.generatedInto == serviceNone) continue;
        for (const LayoutInfo &layout : layoutTable) {
            DemoTarget target;
            target.format = &format;
            target.layout = &layout;
            targets.push_back(std::move(target));
        }
    }

    HoxSession session;
    if (!openSession(session, error)) return fail(exitRefused, error);
    Progress progress = startProgress(true, uint32_t(targets.size()));
    TransferJob job;
    job.source = describeImage(source);
    job.srcWidth = demoWidth;
    job.srcHeight = demoHeight;
    // The target size equals the source size, so nothing is scaled; the generated routines serve
    // unscaled targets.
    job.targetWidth = demoWidth;
    job.targetHeight = demoHeight;
    for (size_t i = 0; i < targets.size(); ++i) {
        DemoTarget &target = targets[i];
        const std::string name = std::string(target.format->name) + " " + target.layout->name;
        showProgress(progress, uint32_t(i + 1), name.c_str());
        // Layouts without a tile for the format are offered to the library
        // too, at the linear pitch: the sheet shows what the library does.
        const uint32_t pitch = smallestPitch(*target.format, *target.layout, demoWidth);
        // Separate surfaces of the same format, layout, pitch and height, so that neither path
        // sees the other's output and the two can be compared over one common size.
        Surface viaDefault = makeSurface(*target.format, *target.layout, pitch, demoHeight);
        Surface viaPortable = makeSurface(*target.format, *target.layout, pitch, demoHeight);
        TransferJob portableJob = job;
        portableJob.flags = hoxTargetFlag_PortableOnly;
        // The checked runs must come before the timing, which reads their outcomes to decide what
        // to run and counts on the routine being compiled.
        target.defaultPath.report = transferChecked(session, job, viaDefault);
        target.portablePath.report = transferChecked(session, portableJob, viaPortable);
        timeBothPaths(session, job, viaDefault, target.defaultPath, portableJob, viaPortable,
                      target.portablePath);
        target.bothServed = target.defaultPath.report.outcome == transferServed &&
                            target.portablePath.report.outcome == transferServed;
        // The bothServed test short-circuits the memcmp, so a surface that was refused or partly
        // written is not compared.
        target.sameBytes = target.bothServed &&
                           std::memcmp(viaDefault.base(), viaPortable.base(), viaDefault.size()) == 0;
        if (target.defaultPath.report.outcome == transferServed)
            decodeTarget(session, viaDefault, target);
        else if (target.portablePath.report.outcome == transferServed)
            decodeTarget(session, viaPortable, target);
        else
            target.decodeNote = "refused";
    }
    endProgress(progress);
    closeSession(session);

    const std::string table = tableText(targets);
    std::fputs(table.c_str(), stdout);
    // Refusals do not count as faults. Bad writes, differing bytes and differing decodes do; they
    // change the exit code but do not stop the table and the sheet from being written.
    bool faults = false;
    for (const DemoTarget &target : targets)
        faults = faults || isLibraryFault(target.defaultPath.report) ||
                 isLibraryFault(target.portablePath.report) ||
                 (target.bothServed && !target.sameBytes) || (target.shown && !target.decodesAgree);

    const std::string tablePath = directory + "/timings.txt";
    if (!writeWholeFile(tablePath, reinterpret_cast<const uint8_t *>(table.data()), table.size(), error))
        return fail(exitBadInput, error);
    const std::string sheetPath = directory + "/contact-sheet.png";
    if (!writePng(sheetPath, drawContactSheet(source, targets), error)) return fail(exitBadInput, error);
    if (faults)
        std::printf("\nThe library wrote different or incomplete bytes for some targets (see above).\n");
    std::printf("\ncontact sheet: %s\n", absolutePath(sheetPath).c_str());
    return faults ? exitRefused : exitOk;
}

}  // namespace hoxconvert
