// The portable unscaled path. Every refusal happens before the first write:
// the pair must have a converter, both surfaces must be addressable, and both
// rectangles must lie inside their surfaces' bytes.
#include "portable/portable_unscaled.h"

#include <cstdlib>
#include <cstring>

#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/split_offset.h"
#include "format/surface_addressing.h"
#include "format/surface_extent.h"
#include "format/tile_geometry.h"
#include "portable/converter_table.h"
#include "portable/pixel_values.h"
#include "portable/row_functions.h"

namespace hox {

uint32_t pixelRunLength(uint32_t tiling, uint32_t bitsPerPixel) {
    if (tiling == LINEAR) return 0;
    // TILED_2K keeps x bits 0-1 lowest in every pixel size; TILED_4K keeps
    // x bits 0-3 of 8-bit pixels and x bits 0-2 of 16- and 32-bit pixels.
    if (tiling == TILED_2K && (bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 32)) return 4;
    if (tiling == TILED_4K && bitsPerPixel == 8) return 16;
    if (tiling == TILED_4K && (bitsPerPixel == 16 || bitsPerPixel == 32)) return 8;
    return 1;
}

namespace {

uint32_t copyUnit(uint32_t unit) { return unit; }

// How one surface's unit addresses are found.
enum class Walk {
    RowMajor,  // LINEAR: row r at base + r * pitch, origin ignored
    Tiled      // tiled, from the rectangle's origin, through the addressing record
};

struct SurfaceWalk {
    Walk walk;
    uint8_t *base;
    SurfaceAddressing addressing;
    ByteExtent extent;  // a negative stride walks the rows backwards from the base
    uint32_t originX;
    uint32_t originY;
    uint32_t bytesPerPixel;
    uint32_t runPixels;  // pixels per run of consecutive bytes; 0: a whole row

    // At most `limit` pixels from rectangle column x on, all in one run.
    uint32_t pixelsInRun(uint32_t x, uint32_t limit) const {
        if (runPixels == 0) return limit;
        const uint32_t left = runPixels - (x + originX) % runPixels;
        return left < limit ? left : limit;
    }

    // Offset of rectangle column x of row r from the base.
    uint32_t offset(uint32_t x, uint32_t r) const {
        if (walk == Walk::RowMajor) return r * addressing.pitch + x * bytesPerPixel;
        return pixelOffset(addressing, x + originX, r + originY);
    }

    // Offset of column `toX` of row r, given `from`, the offset of column
    // `fromX` of that row: within a tile column by addition, without the
    // general mapping.
    uint32_t offsetAlong(uint32_t from, uint32_t fromX, uint32_t toX, uint32_t r) const {
        if (walk == Walk::RowMajor) return from + (toX - fromX) * bytesPerPixel;
        return offsetAlongRow(addressing, from, fromX + originX, toX + originX, r + originY);
    }

    uint8_t *address(uint32_t x, uint32_t r) const { return byteAt(base, extent, offset(x, r)); }
    uint8_t *at(uint32_t offsetFromBase) const { return byteAt(base, extent, offsetFromBase); }
};

uint64_t surfaceBytes(const SurfaceAddressing &a) { return uint64_t{a.pitch} * a.height; }

// A rectangle of width x height pixels at (x, y) lies inside the surface's
// pixels; a LINEAR surface ignores the origin.
bool rectangleInsideSurface(const SurfaceAddressing &a, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height) {
    if (a.tiling == LINEAR) x = y = 0;
    return x <= a.widthInPixels && width <= a.widthInPixels - x && y <= a.height &&
           height <= a.height - y;
}

// Every pixel of a rectangle inside a tiled surface's pixels also lies inside
// its height x pitch bytes when the surface is a whole number of tiles in both
// directions. Otherwise the tiles of its last row or column reach past those
// bytes. Below 2048 in both coordinates a pixel's column part grows with its
// column and its row part with its row, so the rectangle's last pixel has the
// largest offset (bit 12 flipped in odd rows of tiles adds at most 4096): one
// computation decides. Only past 2048, or a flipping surface that fails the
// bound, is each pixel checked.
bool tiledRectangleInsideBytes(const SurfaceAddressing &a, uint32_t x, uint32_t y, uint32_t width,
                               uint32_t height) {
    const bool natural = isCatalogueCode(codeFields(a.format));
    if (natural && a.widthInPixels % a.tileWidth == 0 && a.height % a.tileHeight == 0) return true;
    const uint64_t limit = surfaceBytes(a);
    const uint32_t bytes = a.bitsPerPixel / 8;
    const uint64_t lastColumn = uint64_t{x} + width - 1, lastRow = uint64_t{y} + height - 1;
    if (natural && lastColumn < 2048 && lastRow < 2048) {
        const uint64_t last = uint64_t{columnPart(a, static_cast<uint32_t>(lastColumn))} +
                              rowPart(a, static_cast<uint32_t>(lastRow)) + (bankFlips(a) ? 4096 : 0);
        if (last + bytes <= limit) return true;
        if (!bankFlips(a)) return false;
    }
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            if (uint64_t{pixelOffset(a, x + c, y + r)} + bytes > limit) return false;
        }
    }
    return true;
}

bool fitsSurface(const SurfaceAddressing &a, uint32_t x, uint32_t y, uint32_t width,
                 uint32_t height) {
    if (width == 0 || height == 0) return true;
    if (!rectangleInsideSurface(a, x, y, width, height)) return false;
    return a.tiling == LINEAR || tiledRectangleInsideBytes(a, x, y, width, height);
}

// The reference walk: one unit after another, each read, converted and
// written before the next is read, so that surfaces sharing bytes see the
// reads and writes in this order.
void transferUnitByUnit(const SurfaceWalk &src, const SurfaceWalk &dst, bool sameFormat,
                        PixelConverter convert, uint32_t width, uint32_t height) {
    const bool sourceTiled = src.walk != Walk::RowMajor;
    const bool targetTiled = dst.walk != Walk::RowMajor;
    // Same-format 8- and 16-bit pixels move four bytes at a time. A tiled
    // surface keeps such a group in consecutive bytes only from an x that is a
    // multiple of the group, so a tiled origin off that grid moves single pixels.
    uint32_t unitPixels = 1;
    if (sameFormat && src.bytesPerPixel <= 2) unitPixels = 4 / src.bytesPerPixel;
    if ((sourceTiled && src.originX % unitPixels != 0) || (targetTiled && dst.originX % unitPixels != 0))
        unitPixels = 1;
    const uint32_t sourceUnitBytes = unitPixels * src.bytesPerPixel;
    const uint32_t targetUnitBytes = unitPixels * dst.bytesPerPixel;
    // Whole units end at the last multiple of the unit; the row's last pixels
    // go one at a time so nothing past the rectangle is touched.
    const uint32_t wholeUnitsEnd = width - width % unitPixels;

    for (uint32_t r = 0; r < height; ++r) {
        uint32_t x = 0;
        for (; x < wholeUnitsEnd; x += unitPixels) {
            const uint32_t value = convert(readLittleEndian(src.address(x, r), sourceUnitBytes));
            writeLittleEndian(dst.address(x, r), targetUnitBytes, value);
        }
        for (; x < width; ++x) {
            const uint32_t value = convert(readLittleEndian(src.address(x, r), src.bytesPerPixel));
            writeLittleEndian(dst.address(x, r), dst.bytesPerPixel, value);
        }
    }
}

// Converts `count` consecutive pixels of the given sizes, each read,
// converted and written in turn.
template <uint32_t FromBytes, uint32_t ToBytes>
void convertRun(const uint8_t *from, uint8_t *to, uint32_t count, PixelConverter convert) {
    for (uint32_t k = 0; k < count; ++k, from += FromBytes, to += ToBytes)
        writeLittleEndian(to, ToBytes, convert(readLittleEndian(from, FromBytes)));
}

using RunConverter = void (*)(const uint8_t *from, uint8_t *to, uint32_t count, PixelConverter convert);

// Indexed [source bytes - 1][target bytes - 1].
constexpr RunConverter kRunConverters[4][4] = {
    {&convertRun<1, 1>, &convertRun<1, 2>, &convertRun<1, 3>, &convertRun<1, 4>},
    {&convertRun<2, 1>, &convertRun<2, 2>, &convertRun<2, 3>, &convertRun<2, 4>},
    {&convertRun<3, 1>, &convertRun<3, 2>, &convertRun<3, 3>, &convertRun<3, 4>},
    {&convertRun<4, 1>, &convertRun<4, 2>, &convertRun<4, 3>, &convertRun<4, 4>},
};

// Copies a run of bytes. The short runs of a tiled row (4 to 64 bytes) go
// word by word in place, cheaper than a call; longer ones through memcpy.
void copyRun(uint8_t *to, const uint8_t *from, uint32_t bytes) {
    if (bytes > 64) {
        std::memcpy(to, from, bytes);
        return;
    }
    for (; bytes >= 4; bytes -= 4, from += 4, to += 4) {
        uint32_t word;
        std::memcpy(&word, from, 4);
        std::memcpy(to, &word, 4);
    }
    for (; bytes > 0; --bytes) *to++ = *from++;
}

// Row by row, in runs of pixels that lie in consecutive bytes on both
// surfaces: a whole row between LINEAR surfaces, up to the end of the tiled
// surface's run otherwise (the head up to the first run boundary, whole runs,
// then the tail). A row's first run is addressed through the mapping, each
// later one from the run before it. The surfaces must not share bytes: a
// same-format run is copied at once, a converted one goes through the pair's
// row function (or, for codes whose size field is foreign to their index,
// pixel by pixel through the converter).
void transferRunByRun(const SurfaceWalk &src, const SurfaceWalk &dst, bool sameFormat,
                      PixelConverter convert, RowConverter row, uint32_t width, uint32_t height) {
    const RunConverter convertPixels = kRunConverters[src.bytesPerPixel - 1][dst.bytesPerPixel - 1];
    for (uint32_t r = 0; r < height; ++r) {
        uint32_t sourceOffset = src.offset(0, r);
        uint32_t targetOffset = dst.offset(0, r);
        for (uint32_t x = 0; x < width;) {
            uint32_t count = width - x;
            count = src.pixelsInRun(x, count);
            count = dst.pixelsInRun(x, count);
            const uint8_t *from = src.at(sourceOffset);
            uint8_t *to = dst.at(targetOffset);
            if (sameFormat) {
                copyRun(to, from, count * src.bytesPerPixel);
            } else if (row != nullptr) {
                row(from, to, count);
            } else {
                convertPixels(from, to, count, convert);
            }
            const uint32_t next = x + count;
            if (next < width) {
                sourceOffset = src.offsetAlong(sourceOffset, x, next, r);
                targetOffset = dst.offsetAlong(targetOffset, x, next, r);
            }
            x = next;
        }
    }
}

// A run of a row: `count` pixels from rectangle column x, consecutive bytes
// on both surfaces.
struct RowRun {
    uint32_t x;
    uint32_t count;
    uint32_t sourceColumn;  // column parts of the run's first pixel
    uint32_t targetColumn;
};

// A surface's part of a row's addresses: LINEAR rows start at r x pitch and
// ignore the origin; tiled rows use the split offset.
struct RowPart {
    uint32_t part;
    uint32_t flip;
};

RowPart rowPartOf(const SurfaceWalk &w, uint32_t r) {
    if (w.walk == Walk::RowMajor) return {r * w.addressing.pitch, 0};
    return {rowPart(w.addressing, r + w.originY), rowFlip(w.addressing, r + w.originY)};
}

uint32_t columnPartOf(const SurfaceWalk &w, uint32_t x) {
    if (w.walk == Walk::RowMajor) return x * w.bytesPerPixel;
    return columnPart(w.addressing, x + w.originX);
}

// Whether a surface's offsets split into column and row parts over the rectangle.
bool splitsOffsets(const SurfaceWalk &w, uint32_t width, uint32_t height) {
    if (w.walk == Walk::RowMajor) return true;
    return isCatalogueCode(codeFields(w.addressing.format)) && uint64_t{w.originX} + width <= 2048 &&
           uint64_t{w.originY} + height <= 2048;
}

// Row by row over runs listed once for the rectangle: the head up to the first
// run boundary, whole runs, the tail. Each run's address is its column part
// (computed once) plus the row's part (once per row). Returns false, having
// written nothing, when the offsets do not split or there is no memory for
// the list; the caller then goes run by run.
// The row parts of one surface for rows r to r + count - 1. In a group of
// eight rows the tiled layouts keep y bits 0-2 as one field, so the parts of
// an aligned group step evenly from its first row; the last row's part,
// computed too, confirms it, and any other group is computed row by row.
void surfaceRowParts(const SurfaceWalk &w, uint32_t r, uint32_t count, RowPart *parts) {
    const uint32_t first = r + w.originY;
    if (w.walk != Walk::RowMajor && count == kRunCopierRows && first % kRunCopierRows == 0) {
        parts[0] = rowPartOf(w, r);
        parts[1] = rowPartOf(w, r + 1);
        const RowPart last = rowPartOf(w, r + count - 1);
        const uint32_t step = parts[1].part - parts[0].part;
        if (last.part == parts[0].part + (count - 1) * step && last.flip == parts[0].flip && parts[1].flip == parts[0].flip) {
            for (uint32_t i = 2; i < count; ++i) parts[i] = {parts[0].part + i * step, parts[0].flip};
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) parts[i] = rowPartOf(w, r + i);
}

void rowGroupOffsets(const SurfaceWalk &src, const SurfaceWalk &dst, uint32_t r, uint32_t count, RowOffsets *offsets) {
    RowPart s[kRunCopierRows], d[kRunCopierRows];
    surfaceRowParts(src, r, count, s);
    surfaceRowParts(dst, r, count, d);
    for (uint32_t i = 0; i < count; ++i) offsets[i] = {s[i].part, s[i].flip, d[i].part, d[i].flip};
}

bool transferBySplitOffsets(const SurfaceWalk &src, const SurfaceWalk &dst, bool sameFormat, PixelConverter convert,
                            RowConverter row, const RunCopierTable &copiers, uint32_t width, uint32_t height) {
    if (!splitsOffsets(src, width, height) || !splitsOffsets(dst, width, height)) return false;
    // Rows that run backwards from the base (a negative stride) go run by run.
    if (src.extent.first < 0 || dst.extent.first < 0) return false;
    RowRun *runs = static_cast<RowRun *>(std::malloc(sizeof(RowRun) * size_t{width}));
    if (runs == nullptr) return false;
    uint32_t runCount = 0;
    for (uint32_t x = 0; x < width;) {
        uint32_t count = dst.pixelsInRun(x, src.pixelsInRun(x, width - x));
        runs[runCount++] = {x, count, columnPartOf(src, x), columnPartOf(dst, x)};
        x += count;
    }
    const RunConverter convertPixels = kRunConverters[src.bytesPerPixel - 1][dst.bytesPerPixel - 1];
    // Runs [first, last) between a shorter head and tail are whole runs of one
    // length; same-format whole runs of 4 to 64 bytes go through the tier's
    // run copier, over the runs' column parts, eight rows at a time.
    uint32_t first = runCount > 1 && runs[0].count != runs[1].count ? 1 : 0;
    uint32_t last = runCount;
    if (last > first + 1 && runs[last - 1].count != runs[first].count) --last;
    for (uint32_t k = first; k < last; ++k)
        if (runs[k].count != runs[first].count) first = last = 0;  // not one length: no copier
    RunCopier copier = nullptr;
    RunColumns *columns = nullptr;
    if (sameFormat && last > first) {
        const uint32_t runBytes = runs[first].count * src.bytesPerPixel;
        for (uint32_t log2 = 0; log2 < 5; ++log2)
            if (runBytes == 4u << log2) copier = copiers.byLog2Bytes[log2];
        if (copier != nullptr) columns = static_cast<RunColumns *>(std::malloc(sizeof(RunColumns) * size_t{runCount}));
        if (columns == nullptr) copier = nullptr;
        for (uint32_t k = first; copier != nullptr && k < last; ++k)
            columns[k] = {runs[k].sourceColumn, runs[k].targetColumn};
    }
    if (copier == nullptr) first = last = 0;

    // Runs [begin, end) of row r, one at a time.
    auto moveRuns = [&](uint32_t r, uint32_t begin, uint32_t end) {
        const RowPart s = rowPartOf(src, r), d = rowPartOf(dst, r);
        for (uint32_t k = begin; k < end; ++k) {
            const RowRun &run = runs[k];
            const uint8_t *from = src.base + ((run.sourceColumn + s.part) ^ s.flip);
            uint8_t *to = dst.base + ((run.targetColumn + d.part) ^ d.flip);
            if (sameFormat) {
                copyRun(to, from, run.count * src.bytesPerPixel);
            } else if (row != nullptr) {
                row(from, to, run.count);
            } else {
                convertPixels(from, to, run.count, convert);
            }
        }
    };
    // Groups of rows start on a row the target's micro-tiles start on, so
    // that the copier's writes fill them in order. Taking a group's rows run
    // by run changes the order of writes only within eight rows: pixels of a
    // part-tile surface that share bytes lie a tile's height (16 rows or
    // more) apart, so each byte still gets its last write of the row order.
    const uint32_t groupStart =
        dst.walk == Walk::RowMajor ? 0 : (kRunCopierRows - dst.originY % kRunCopierRows) % kRunCopierRows;
    for (uint32_t r = 0; r < height;) {
        uint32_t rowsNow = copier == nullptr ? 1 : r < groupStart ? groupStart - r : kRunCopierRows;
        if (rowsNow > height - r) rowsNow = height - r;
        if (copier != nullptr) {
            RowOffsets offsets[kRunCopierRows];
            rowGroupOffsets(src, dst, r, rowsNow, offsets);
            copier(src.base, dst.base, offsets, rowsNow, columns + first, last - first);
        }
        for (uint32_t i = 0; i < rowsNow; ++i) {
            moveRuns(r + i, 0, first);
            moveRuns(r + i, last, runCount);
        }
        r += rowsNow;
    }
    std::free(columns);
    std::free(runs);
    return true;
}

// A conversion from forward LINEAR rows into a tiled target, through a
// buffer: a group of rows converted whole by the row function into LINEAR
// rows of the target's format, then copied into the tiled rows as a
// same-format transfer (the run copiers). Each pixel gets the bytes the
// conversion run by run would give it, and the target's rows are written in
// the same order, eight rows at a time; calling the row function once a row
// rather than once a run (4 to 16 pixels in a tiled row) is what it saves.
// Returns false, having written nothing, when it does not apply or there is
// no memory for the buffer.
constexpr uint32_t kRowBufferBytes = 64 * 1024;

bool transferThroughRowBuffer(const SurfaceWalk &src, const SurfaceWalk &dst, RowConverter row,
                              const RunCopierTable &copiers, uint32_t width, uint32_t height) {
    if (row == nullptr || src.walk != Walk::RowMajor || dst.walk == Walk::RowMajor || src.extent.first < 0 ||
        !splitsOffsets(dst, width, height))
        return false;
    const uint32_t rowBytes = width * dst.bytesPerPixel;
    // Whole groups of eight rows a buffer, at least one group.
    uint32_t bufferRows = kRowBufferBytes / rowBytes / kRunCopierRows * kRunCopierRows;
    if (bufferRows == 0) bufferRows = kRunCopierRows;
    if (bufferRows > height) bufferRows = height;
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(size_t{rowBytes} * bufferRows));
    if (buffer == nullptr) return false;
    SurfaceWalk rows = dst;
    rows.walk = Walk::RowMajor;
    rows.base = buffer;
    rows.addressing = SurfaceAddressing{};
    rows.addressing.tiling = LINEAR;
    rows.addressing.format = dst.addressing.format;
    rows.addressing.bitsPerPixel = dst.addressing.bitsPerPixel;
    rows.addressing.pitch = rowBytes;
    rows.originX = rows.originY = 0;
    rows.runPixels = 0;
    // Groups start where the target's micro-tiles do, as in the copy.
    const uint32_t lead = (kRunCopierRows - dst.originY % kRunCopierRows) % kRunCopierRows;
    for (uint32_t r = 0; r < height;) {
        uint32_t count = r == 0 && lead != 0 ? lead : bufferRows;
        if (count > height - r) count = height - r;
        for (uint32_t k = 0; k < count; ++k) row(src.address(0, r + k), buffer + size_t{k} * rowBytes, width);
        rows.addressing.height = count;
        rows.extent = ByteExtent{0, uint64_t{rowBytes} * count};
        SurfaceWalk into = dst;
        into.originY += r;
        if (!transferBySplitOffsets(rows, into, true, &copyUnit, nullptr, copiers, width, count))
            transferRunByRun(rows, into, true, &copyUnit, nullptr, width, count);
        r += count;
    }
    std::free(buffer);
    return true;
}

// Between two LINEAR surfaces whose rows run forward from the base, every row
// is one run at r x pitch on each (LINEAR rows ignore the origin): the rows go
// straight to the copy or the row function. The bytes are those of the run
// list's walk over the same rows; this one builds no list, so small
// rectangles pay for the pixels alone.
__attribute__((always_inline)) inline bool linearRowsOf(const SurfaceDesc &source, const SurfaceDesc &target,
                                                        uint32_t sourceBytesPerPixel, uint32_t targetBytesPerPixel,
                                                        bool sameFormat, PixelConverter convert, RowConverter row,
                                                        uint32_t width, uint32_t height, LinearRows *rows) {
    if (source.tiling != LINEAR || target.tiling != LINEAR) return false;
    if (isNegativeStride(source.pitch) || isNegativeStride(target.pitch)) return false;
    // Rows that follow one another without a gap on both surfaces are one
    // run of width x height pixels: every pixel is converted on its own, so
    // one call writes the bytes the rows would.
    if (height > 1 && uint64_t{width} * sourceBytesPerPixel == source.pitch &&
        uint64_t{width} * targetBytesPerPixel == target.pitch &&
        uint64_t{source.pitch} * height < 0x80000000u && uint64_t{target.pitch} * height < 0x80000000u) {
        width *= height;
        height = 1;
    }
    *rows = LinearRows{source.base, target.base, source.pitch, target.pitch, width, height,
                       width * sourceBytesPerPixel, sameFormat, row,
                       kRunConverters[sourceBytesPerPixel - 1][targetBytesPerPixel - 1], convert};
    return true;
}

__attribute__((always_inline)) inline bool transferLinearRows(const SurfaceDesc &source, const SurfaceDesc &target,
                                                              uint32_t sourceBytesPerPixel,
                                                              uint32_t targetBytesPerPixel, bool sameFormat,
                                                              PixelConverter convert, RowConverter row, uint32_t width,
                                                              uint32_t height) {
    LinearRows rows;
    if (!linearRowsOf(source, target, sourceBytesPerPixel, targetBytesPerPixel, sameFormat, convert, row, width,
                      height, &rows))
        return false;
    runLinearRows(rows);
    return true;
}

}  // namespace

void runLinearRows(const LinearRows &rows) {
    for (uint32_t r = 0; r < rows.height; ++r) {
        const uint8_t *from = rows.source + r * rows.sourcePitch;
        uint8_t *to = rows.target + r * rows.targetPitch;
        if (rows.copy) {
            copyRun(to, from, rows.rowBytes);
        } else if (rows.row != nullptr) {
            rows.row(from, to, rows.width);
        } else {
            rows.pixels(from, to, rows.width, rows.convert);
        }
    }
}

LinearRows portableLinearRows(const SurfaceDesc &source, const SurfaceDesc &target, uint32_t width, uint32_t height,
                              RowTier tier) {
    const bool sameFormat = source.format == target.format;
    const uint32_t cell = formatIndex(source.format) * kConverterTableColumns + formatIndex(target.format);
    // Catalogue codes: the cells rowConverterFor would look up.
    const PixelConverter convert = sameFormat ? &copyUnit : converterCell(formatIndex(source.format), formatIndex(target.format));
    const RowConverter row = sameFormat ? nullptr : rowConverters(tier).cells[cell];
    LinearRows rows{};
    (void)linearRowsOf(source, target, bitsPerPixel(source.format) / 8, bitsPerPixel(target.format) / 8, sameFormat,
                       convert, row, width, height, &rows);
    return rows;
}

void portableTransferLinearRows(const SurfaceDesc &source, const SurfaceDesc &target, uint32_t width,
                                uint32_t height, RowTier tier) {
    runLinearRows(portableLinearRows(source, target, width, height, tier));
}

hoxRefusal portableUnscaledRefusal(const RawTransferRequest *request, uint32_t targetIndex) {
    return portableUnscaledRefusal(request, targetIndex, deriveAddressing(request->source),
                                   deriveAddressing(request->targets[targetIndex]));
}

hoxRefusal portableUnscaledRefusal(const RawTransferRequest *request, uint32_t targetIndex,
                                   const SurfaceAddressing &sourceAddressing,
                                   const SurfaceAddressing &targetAddressing) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    const uint32_t width = request->srcWidth;
    const uint32_t height = request->srcHeight;

    // Converter: copy for equal codes, else the table's cell.
    if (!isKnownFormat(source.format) || !isKnownFormat(target.format)) return hoxRefusal_NotAddressable;
    if (source.format != target.format &&
        converterCell(formatIndex(source.format), formatIndex(target.format)) == nullptr)
        return hoxRefusal_FormatPair;

    // Only whole-byte pixels, never blocks, in layouts that can address them.
    if (blockKind(source.format) != 0 || blockKind(target.format) != 0) return hoxRefusal_FormatPair;
    if (!isWholeBytePixel(source.format) || !isWholeBytePixel(target.format))
        return hoxRefusal_NotAddressable;
    if (!sourceAddressing.addressable || !targetAddressing.addressable) return hoxRefusal_NotAddressable;

    if (!fitsSurface(sourceAddressing, request->srcX, request->srcY, width, height) ||
        !fitsSurface(targetAddressing, static_cast<uint32_t>(rect.x), static_cast<uint32_t>(rect.y), width,
                     height))
        return hoxRefusal_RectangleDoesNotFit;
    // An empty rectangle moves nothing; walking its rows would only spend time
    // (up to 2^32 of them).
    if (width == 0 || height == 0) return hoxRefusal_EmptyRectangle;
    return hoxRefusal_None;
}

namespace {

void transferUnscaled(const RawTransferRequest *request, uint32_t targetIndex,
                      const SurfaceAddressing &sourceAddressing, const SurfaceAddressing &targetAddressing,
                      bool unitByUnit, RowTier tier);

}  // namespace

hoxStatus portableTransferUnscaled(hoxContext *context, const RawTransferRequest *request,
                                   uint32_t targetIndex, RowTier tier) {
    switch (portableUnscaledRefusal(request, targetIndex)) {
        case hoxRefusal_None: break;
        case hoxRefusal_EmptyRectangle: return hoxStatus_Ok;
        default: return hoxStatus_CannotTransfer;
    }
    portableTransferUnscaledChecked(context, request, targetIndex, deriveAddressing(request->source),
                                    deriveAddressing(request->targets[targetIndex]), tier);
    return hoxStatus_Ok;
}

hoxStatus portableTransferUnscaledByUnits(const RawTransferRequest *request, uint32_t targetIndex) {
    switch (portableUnscaledRefusal(request, targetIndex)) {
        case hoxRefusal_None: break;
        case hoxRefusal_EmptyRectangle: return hoxStatus_Ok;
        default: return hoxStatus_CannotTransfer;
    }
    transferUnscaled(request, targetIndex, deriveAddressing(request->source),
                     deriveAddressing(request->targets[targetIndex]), true, kRowTierPlain);
    return hoxStatus_Ok;
}

void portableTransferUnscaledChecked(hoxContext *, const RawTransferRequest *request,
                                     uint32_t targetIndex, const SurfaceAddressing &sourceAddressing,
                                     const SurfaceAddressing &targetAddressing, RowTier tier) {
    transferUnscaled(request, targetIndex, sourceAddressing, targetAddressing, false, tier);
}

namespace {

void transferUnscaled(const RawTransferRequest *request, uint32_t targetIndex,
                      const SurfaceAddressing &sourceAddressing, const SurfaceAddressing &targetAddressing,
                      bool unitByUnit, RowTier tier) {
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    const uint32_t width = request->srcWidth;
    const uint32_t height = request->srcHeight;
    const bool sameFormat = source.format == target.format;
    const PixelConverter convert =
        sameFormat ? &copyUnit : converterCell(formatIndex(source.format), formatIndex(target.format));
    const uint32_t targetX = static_cast<uint32_t>(rect.x);
    const uint32_t targetY = static_cast<uint32_t>(rect.y);

    if (!unitByUnit && !surfacesShareBytes(source, target)) {
        const RowConverter row =
            sameFormat ? nullptr : rowConverterFor(source.format, target.format, tier);
        if (transferLinearRows(source, target, sourceAddressing.bitsPerPixel / 8, targetAddressing.bitsPerPixel / 8,
                               sameFormat, convert, row, width, height))
            return;
    }

    const bool sourceTiled = source.tiling != LINEAR;
    const bool targetTiled = target.tiling != LINEAR;
    SurfaceWalk src = {sourceTiled ? Walk::Tiled : Walk::RowMajor,
                       source.base,
                       sourceAddressing,
                       surfaceExtent(source.tiling, source.pitch, source.height),
                       request->srcX,
                       request->srcY,
                       sourceAddressing.bitsPerPixel / 8,
                       pixelRunLength(source.tiling, sourceAddressing.bitsPerPixel)};
    SurfaceWalk dst = {targetTiled ? Walk::Tiled : Walk::RowMajor,
                       target.base,
                       targetAddressing,
                       surfaceExtent(target.tiling, target.pitch, target.height),
                       targetX,
                       targetY,
                       targetAddressing.bitsPerPixel / 8,
                       pixelRunLength(target.tiling, targetAddressing.bitsPerPixel)};

    // The bytes one surface writes may be bytes the other has still to read.
    // Every access of the transfer lies inside its surface's extent, so
    // disjoint extents never alias.
    if (unitByUnit || surfacesShareBytes(source, target)) {
        transferUnitByUnit(src, dst, sameFormat, convert, width, height);
    } else {
        const RowConverter row = sameFormat ? nullptr : rowConverterFor(source.format, target.format, tier);
        if (!sameFormat && transferThroughRowBuffer(src, dst, row, runCopiers(tier), width, height)) return;
        if (!transferBySplitOffsets(src, dst, sameFormat, convert, row, runCopiers(tier), width, height))
            transferRunByRun(src, dst, sameFormat, convert, row, width, height);
    }
}

}  // namespace

}  // namespace hox
