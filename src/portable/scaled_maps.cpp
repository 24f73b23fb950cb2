#include "portable/scaled_maps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "format/pixel_addressing.h"
#include "format/split_offset.h"
#include "format/surface_extent.h"
#include "portable/pixel_values.h"
#include "portable/portable_unscaled.h"
#include "portable/row_functions.h"

namespace hox {


namespace {

// Writes one axis of a target may enumerate (units x repetitions) before the
// walk serves it instead; the maps then hold at most this many positions.
constexpr uint64_t kMaxAxisWrites = uint64_t{1} << 22;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Heap scratch released on every way out; an allocation that fails leaves
// the target to the walk.
class Scratch {
public:
    Scratch() = default;
    ~Scratch() {
        for (void *p : blocks_) std::free(p);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    template <typename T>
    T *take(uint64_t count) {
        if (used_ == kBlocks || count == 0 || count > (uint64_t{1} << 26)) return nullptr;
        void *p = std::malloc(static_cast<size_t>(count * sizeof(T)));
        if (p != nullptr) blocks_[used_++] = p;
        return static_cast<T *>(p);
    }

private:
    static constexpr uint32_t kBlocks = 32;
    void *blocks_[kBlocks] = {};
    uint32_t used_ = 0;
};

bool wholeTiles(const SurfaceAddressing &a) {
    return a.tileWidth != 0 && a.tileHeight != 0 && a.widthInPixels % a.tileWidth == 0 &&
           a.height % a.tileHeight == 0;
}

uint32_t largest(const uint32_t *values, uint32_t count) {
    uint32_t m = 0;
    for (uint32_t i = 0; i < count; ++i) m = values[i] > m ? values[i] : m;
    return m;
}

// Every pixel the maps visit on the surface (columns and rows inside its
// width and height) lies inside its pitch x height bytes: a LINEAR surface
// or a tiled one of whole tiles by construction, any other by the largest
// column and row parts. Surfaces of 4 GiB and more, whose offsets wrap, and
// flipping surfaces that are not whole tiles are left to the walk.
bool visitedPixelsInsideBytes(const SurfaceAddressing &a, const uint32_t *columns, uint32_t columnCount,
                              const uint32_t *rows, uint32_t rowCount) {
    const uint64_t limit = uint64_t{a.pitch} * a.height;
    if (limit >= (uint64_t{1} << 32)) return false;
    if (a.tiling != LINEAR && wholeTiles(a) && isCatalogueCode(codeFields(a.format))) return true;
    if (bankFlips(a)) return false;
    const uint64_t last = uint64_t{largest(columns, columnCount)} + largest(rows, rowCount);
    return last + a.bitsPerPixel / 8 <= limit;
}

// No two pixels of the surface share bytes, so that the last write to each
// pixel is the last write to its bytes. A tiled surface that is not a whole
// number of tiles wide puts the pixels past its last whole tile into the
// next row of tiles, and the tile number keeps only bits 0-10 of x and y.
bool pixelsHaveBytesOfTheirOwn(const SurfaceAddressing &a) {
    if (a.tiling == LINEAR) return true;
    return isCatalogueCode(codeFields(a.format)) && a.tileWidth != 0 && a.widthInPixels % a.tileWidth == 0 && a.widthInPixels <= 2048 && a.height <= 2048;
}

bool bytesOverlap(const MapSurface &a, const MapSurface &b) {
    const uint64_t aStart = reinterpret_cast<uintptr_t>(a.base);
    const uint64_t bStart = reinterpret_cast<uintptr_t>(b.base);
    const uint64_t aEnd = aStart + uint64_t{a.addressing.pitch} * a.addressing.height;
    const uint64_t bEnd = bStart + uint64_t{b.addressing.pitch} * b.addressing.height;
    return aStart < bEnd && bStart < aEnd;
}

// ---- One axis ------------------------------------------------------------------

// The target positions an axis writes, ascending, with the source coordinate
// (rectangle column or row) whose write the walk makes last at each.
struct AxisMap {
    uint32_t count;
    uint32_t *position;  // surface column or row of the target
    uint32_t *source;    // rectangle coordinate of the source unit
};

struct AxisWalk {
    uint32_t extent;  // srcWidth or srcHeight
    uint32_t step;
    uint32_t repeats;
    ScaleFactor factor;
    int64_t origin;   // the target rectangle's origin on this axis
    bool wrapped;
    uint32_t size;    // the target surface's width or height
};

// Enumerates the axis's writes in the walk's order (units, then their
// repetitions), as the walk computes them, and keeps the last source unit to
// land on each target position.
bool buildAxisMap(const AxisWalk &w, Scratch &scratch, AxisMap *map) {
    map->count = 0;
    const uint64_t units = (uint64_t{w.extent} - 1) / w.step + 1;
    const uint64_t writes = units * w.repeats;
    if (writes > kMaxAxisWrites) return false;
    uint32_t *landed = scratch.take<uint32_t>(writes);
    if (landed == nullptr) return false;
    uint32_t lowest = kNone, highest = 0;
    uint64_t n = 0;
    for (uint64_t u = 0; u < w.extent; u += w.step) {
        for (uint64_t c = u; c < u + uint64_t{w.repeats} * w.extent; c += w.extent, ++n) {
            uint32_t position;
            if (!surfaceCoordinate(scaledCoordinate(c, w.factor), w.origin, w.wrapped, w.size, &position)) {
                landed[n] = kNone;
                continue;
            }
            landed[n] = position;
            lowest = position < lowest ? position : lowest;
            highest = position > highest ? position : highest;
        }
    }
    if (lowest == kNone) return true;  // nothing lands on the surface
    const uint64_t span = uint64_t{highest} - lowest + 1;
    if (span > kMaxAxisWrites) return false;
    uint32_t *last = scratch.take<uint32_t>(span);
    if (last == nullptr) return false;
    for (uint64_t i = 0; i < span; ++i) last[i] = kNone;
    n = 0;
    for (uint64_t u = 0; u < w.extent; u += w.step) {
        for (uint32_t k = 0; k < w.repeats; ++k, ++n) {
            if (landed[n] != kNone) last[landed[n] - lowest] = static_cast<uint32_t>(u);
        }
    }
    uint64_t count = 0;
    for (uint64_t i = 0; i < span; ++i) count += last[i] != kNone;
    map->position = scratch.take<uint32_t>(count);
    map->source = scratch.take<uint32_t>(count);
    if (map->position == nullptr || map->source == nullptr) return false;
    for (uint64_t i = 0; i < span; ++i) {
        if (last[i] == kNone) continue;
        map->position[map->count] = static_cast<uint32_t>(lowest + i);
        map->source[map->count] = last[i];
        ++map->count;
    }
    return true;
}

// ---- Rows ------------------------------------------------------------------------

// Pixels of a target row in consecutive bytes: entries [first, first + count)
// of the column map.
struct Run {
    uint32_t first;
    uint32_t count;
};

// Splits the column map into runs of consecutive target columns that the
// layout keeps in consecutive bytes.
uint32_t splitIntoRuns(const AxisMap &columns, uint32_t runPixels, Run *runs) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < columns.count; ++i) {
        const uint32_t c = columns.position[i];
        const bool continues = i > 0 && c == columns.position[i - 1] + 1 && (runPixels == 0 || c % runPixels != 0);
        if (continues) {
            ++runs[count - 1].count;
        } else {
            runs[count++] = {i, 1};
        }
    }
    return count;
}

// Splits the column map into runs whose source pixels are consecutive bytes
// of a source row (a repeated or unscaled source); a row that flips banks is
// gathered pixel by pixel instead.
uint32_t splitSourceIntoRuns(const uint32_t *sourceColumns, uint32_t count, uint32_t bytes, Run *runs) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && sourceColumns[i] == sourceColumns[i - 1] + bytes) {
            ++runs[n - 1].count;
        } else {
            runs[n++] = {i, 1};
        }
    }
    return n;
}

// Whether the source columns take every second pixel of one run of bytes
// (a factor of 0.5 on a LINEAR source, or within a tiled run).
bool takesEverySecondPixel(const uint32_t *sourceColumns, uint32_t count, uint32_t bytes) {
    for (uint32_t i = 1; i < count; ++i)
        if (sourceColumns[i] != sourceColumns[i - 1] + 2 * bytes) return false;
    return count > 1;
}

// A row that flips banks: each pixel's offset is (column + row) XOR flip.
template <uint32_t Bytes>
void gatherFlippedPixels(const uint8_t *base, const uint32_t *columns, uint32_t row, uint32_t flip, uint32_t count,
                         uint8_t *out) {
    for (uint32_t i = 0; i < count; ++i) std::memcpy(out + i * Bytes, base + ((columns[i] + row) ^ flip), Bytes);
}

using FlippedGather = void (*)(const uint8_t *, const uint32_t *, uint32_t, uint32_t, uint32_t, uint8_t *);
constexpr FlippedGather kFlippedGathers[4] = {&gatherFlippedPixels<1>, &gatherFlippedPixels<2>,
                                              &gatherFlippedPixels<3>, &gatherFlippedPixels<4>};

// Converts `count` pixels one by one, for the pairs that have no row function.
void convertEachPixel(const uint8_t *from, uint32_t fromBytes, uint8_t *to, uint32_t toBytes, uint32_t count,
                      PixelConverter convert) {
    for (uint32_t i = 0; i < count; ++i)
        writeLittleEndian(to + i * toBytes, toBytes, convert(readLittleEndian(from + i * fromBytes, fromBytes)));
}

}  // namespace

MapOutcome transferByMaps(const MapTransfer &t) {
    const SurfaceAddressing &sa = t.source.addressing;
    const SurfaceAddressing &ta = t.target.addressing;
    if (!sa.addressable || !ta.addressable) return MapOutcome::NotServed;
    if (blockKind(sa.format) != 0 || blockKind(ta.format) != 0) return MapOutcome::NotServed;
    if (!isWholeBytePixel(sa.format) || !isWholeBytePixel(ta.format)) return MapOutcome::NotServed;
    if (t.converter == nullptr && sa.format != ta.format) return MapOutcome::NotServed;
    if (t.xStep == 0 || t.yStep == 0 || t.xRep == 0 || t.yRep == 0) return MapOutcome::NotServed;
    if (t.srcWidth == 0 || t.srcHeight == 0) return MapOutcome::Done;
    // Rows that run backwards from the base (a negative stride) are walked.
    if (isNegativeStride(sa.pitch) || isNegativeStride(ta.pitch)) return MapOutcome::NotServed;
    if (bytesOverlap(t.source, t.target) || !pixelsHaveBytesOfTheirOwn(ta)) return MapOutcome::NotServed;

    Scratch scratch;
    AxisMap columns{}, rows{};
    const AxisWalk across = {t.srcWidth, t.xStep, t.xRep, t.scaleX, t.target.originX, t.target.wrapped,
                             ta.widthInPixels};
    const AxisWalk down = {t.srcHeight, t.yStep, t.yRep, t.scaleY, t.target.originY, t.target.wrapped, ta.height};
    if (!buildAxisMap(across, scratch, &columns) || !buildAxisMap(down, scratch, &rows)) return MapOutcome::NotServed;
    if (columns.count == 0 || rows.count == 0) return MapOutcome::Done;  // nothing lands on the target

    // Addressing parts of both surfaces, once per column and per row.
    const uint32_t n = columns.count;
    uint32_t *sourceColumns = scratch.take<uint32_t>(n);
    uint32_t *targetColumns = scratch.take<uint32_t>(n);
    uint32_t *sourceRows = scratch.take<uint32_t>(rows.count);
    uint32_t *sourceFlips = scratch.take<uint32_t>(rows.count);
    uint32_t *targetRows = scratch.take<uint32_t>(rows.count);
    Run *runs = scratch.take<Run>(n);
    Run *sourceRuns = scratch.take<Run>(n);
    uint32_t *rowOrder = scratch.take<uint32_t>(rows.count);
    const uint32_t sourceBytes = sa.bitsPerPixel / 8;
    const uint32_t targetBytes = ta.bitsPerPixel / 8;
    uint8_t *gathered = scratch.take<uint8_t>(uint64_t{n} * sourceBytes);
    uint8_t *converted = t.converter == nullptr ? gathered : scratch.take<uint8_t>(uint64_t{n} * targetBytes);
    if (sourceColumns == nullptr || targetColumns == nullptr || sourceRows == nullptr || sourceFlips == nullptr ||
        targetRows == nullptr || runs == nullptr || sourceRuns == nullptr || rowOrder == nullptr || gathered == nullptr || converted == nullptr)
        return MapOutcome::NotServed;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t sx;
        if (!surfaceCoordinate(columns.source[i], t.source.originX, t.source.wrapped, sa.widthInPixels, &sx))
            return MapOutcome::NotServed;
        sourceColumns[i] = columnPart(sa, sx);
        targetColumns[i] = columnPart(ta, columns.position[i]);
    }
    for (uint32_t j = 0; j < rows.count; ++j) {
        uint32_t sy;
        if (!surfaceCoordinate(rows.source[j], t.source.originY, t.source.wrapped, sa.height, &sy))
            return MapOutcome::NotServed;
        sourceRows[j] = rowPart(sa, sy);
        sourceFlips[j] = rowFlip(sa, sy);
        targetRows[j] = rowPart(ta, rows.position[j]);
    }
    if (!visitedPixelsInsideBytes(sa, sourceColumns, n, sourceRows, rows.count) ||
        !visitedPixelsInsideBytes(ta, targetColumns, n, targetRows, rows.count))
        return MapOutcome::NotServed;

    const uint32_t runCount = splitIntoRuns(columns, pixelRunLength(ta.tiling, ta.bitsPerPixel), runs);
    const uint32_t sourceRunCount = splitSourceIntoRuns(sourceColumns, n, sourceBytes, sourceRuns);
    // Gathering runs pays when they are long; single pixels go one by one.
    const bool gatherByRuns = sourceRunCount * 4 <= n;
    const RowGather gather = rowGathers(t.rowTier).bySize[sourceBytes - 1];
    const RowEverySecondGather gatherEverySecond =
        takesEverySecondPixel(sourceColumns, n, sourceBytes) ? rowGathers(t.rowTier).everySecondBySize[sourceBytes - 1]
                                                             : nullptr;
    const FlippedGather gatherFlipped = kFlippedGathers[sourceBytes - 1];
    const RowConverter row = t.converter == nullptr ? nullptr : rowConverterFor(sa.format, ta.format, t.rowTier);

    // Target rows grouped by the source row they take, so that each source
    // row is gathered and converted once. The surfaces share no bytes and no
    // two target pixels share bytes, so the order of the rows' writes does
    // not change what the target holds.
    bool ordered = true;
    for (uint32_t j = 0; j < rows.count; ++j) {
        rowOrder[j] = j;
        ordered = ordered && (j == 0 || rows.source[j - 1] <= rows.source[j]);
    }
    if (!ordered) {
        std::sort(rowOrder, rowOrder + rows.count, [&rows](uint32_t a, uint32_t b) {
            return rows.source[a] != rows.source[b] ? rows.source[a] < rows.source[b] : a < b;
        });
    }
    // A target whose visited columns are one run of bytes (LINEAR, mostly)
    // is gathered or converted straight into its row; a row that takes the
    // same source row as the one before is a copy of that row.
    const bool oneRun = runCount == 1;
    const uint8_t *previousRow = nullptr;
    uint32_t convertedFor = kNone;
    for (uint32_t k = 0; k < rows.count; ++k) {
        const uint32_t j = rowOrder[k];
        const uint32_t flip = rowFlip(ta, rows.position[j]);
        uint8_t *targetRow = oneRun ? t.target.base + ((targetColumns[0] + targetRows[j]) ^ flip) : nullptr;
        if (rows.source[j] == convertedFor && oneRun) {
            std::memcpy(targetRow, previousRow, size_t{n} * targetBytes);
            continue;
        }
        if (rows.source[j] != convertedFor) {
            uint8_t *into = oneRun && t.converter == nullptr ? targetRow : gathered;
            if (gatherByRuns && sourceFlips[j] == 0) {
                const uint8_t *sourceRow = t.source.base + sourceRows[j];
                for (uint32_t r = 0; r < sourceRunCount; ++r) {
                    const Run &run = sourceRuns[r];
                    std::memcpy(into + size_t{run.first} * sourceBytes, sourceRow + sourceColumns[run.first],
                                size_t{run.count} * sourceBytes);
                }
            } else if (sourceFlips[j] == 0 && gatherEverySecond != nullptr) {
                gatherEverySecond(t.source.base + sourceRows[j] + sourceColumns[0], n, into);
            } else if (sourceFlips[j] == 0) {
                gather(t.source.base + sourceRows[j], sourceColumns, n, into);
            } else {
                gatherFlipped(t.source.base, sourceColumns, sourceRows[j], sourceFlips[j], n, into);
            }
            if (t.converter != nullptr) {
                uint8_t *out = oneRun ? targetRow : converted;
                if (row != nullptr) {
                    row(gathered, out, n);
                } else {
                    convertEachPixel(gathered, sourceBytes, out, targetBytes, n, t.converter);
                }
            }
            convertedFor = rows.source[j];
            previousRow = targetRow;
            if (oneRun) continue;
        }
        for (uint32_t r = 0; r < runCount; ++r) {
            const Run &run = runs[r];
            uint8_t *to = t.target.base + ((targetColumns[run.first] + targetRows[j]) ^ flip);
            std::memcpy(to, converted + size_t{run.first} * targetBytes, size_t{run.count} * targetBytes);
        }
    }
    return MapOutcome::Done;
}

}  // namespace hox
