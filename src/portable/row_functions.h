// Row functions: a run of pixels of one format converted into another in one
// call, composed from the same expansions and reductions as the per-pixel
// converters, so that they write exactly the bytes those would. Each is built
// four times: plain, for SSE2, for SSE4.1 and for AVX2; one tier is chosen
// per process.
#pragma once

#include <cstdint>

#include "format/pixel_format.h"
#include "portable/converter_table.h"

namespace hox {

// Converts `count` consecutive pixels from `source` into `target`. The two
// runs must not share bytes. Pixel sizes are those of the cell's formats.
using RowConverter = void (*)(const uint8_t *source, uint8_t *target, uint32_t count);

// In order of width: a tier runs wherever a higher one does.
enum RowTier : uint32_t {
    kRowTierPlain = 0,  // any 32-bit x86 processor
    kRowTierSse2 = 1,
    kRowTierSse41 = 2,  // SSE4.1 and SSSE3
    kRowTierAvx2 = 3,
    kRowTierCount = 4,
};

// Same shape as the ConverterTable: cell (source, target) at source * 32 +
// target. Null where the converter table is empty, and in the rows and
// columns of the block formats (blocks never travel in rows).
struct RowConverterTable {
    RowConverter cells[kConverterTableCells];
};

// Gathers `count` pixels of a source row: pixel k from rowBase + columns[k]
// into out + k x bytes. The runs must not share bytes.
using RowGather = void (*)(const uint8_t *rowBase, const uint32_t *columns, uint32_t count, uint8_t *out);

// Gathers every second pixel of a source row: pixel k from first + 2 x k x
// bytes into out + k x bytes, for k below `count` (a factor of 0.5). Reads
// no byte past the last pixel it takes. The runs must not share bytes.
using RowEverySecondGather = void (*)(const uint8_t *first, uint32_t count, uint8_t *out);

// Indexed by pixel size in bytes - 1.
struct RowGatherTable {
    RowGather bySize[4];
    RowEverySecondGather everySecondBySize[4];
};

extern const RowGatherTable rowGathersPlain;
extern const RowGatherTable rowGathersSse2;
extern const RowGatherTable rowGathersSse41;
extern const RowGatherTable rowGathersAvx2;

const RowGatherTable &rowGathers(RowTier tier);

// Same-format runs of a tiled row, all of one length: run k from
// source + ((columns[k].source + sourceRow) XOR sourceFlip) to the target
// likewise (the flips are 0 but in odd rows of TILED_4K tiles).
struct RunColumns {
    uint32_t source;
    uint32_t target;
};
struct RowOffsets {
    uint32_t source, sourceFlip;
    uint32_t target, targetFlip;
};
// Copies the runs of `rowCount` rows (at most 8), run by run and the rows of
// each run together, so that the writes follow the tiles' micro-tiles.
using RunCopier = void (*)(const uint8_t *source, uint8_t *target, const RowOffsets *rows, uint32_t rowCount,
                           const RunColumns *runs, uint32_t count);
constexpr uint32_t kRunCopierRows = 8;

// Indexed by log2 of the run's bytes - 2: runs of 4, 8, 16, 32 and 64 bytes.
struct RunCopierTable {
    RunCopier byLog2Bytes[5];
};

extern const RunCopierTable runCopiersPlain;
extern const RunCopierTable runCopiersSse2;
extern const RunCopierTable runCopiersSse41;
extern const RunCopierTable runCopiersAvx2;

const RunCopierTable &runCopiers(RowTier tier);

extern const RowConverterTable rowConvertersPlain;
extern const RowConverterTable rowConvertersSse2;
extern const RowConverterTable rowConvertersSse41;
extern const RowConverterTable rowConvertersAvx2;

const RowConverterTable &rowConverters(RowTier tier);

// The row functions that go with a code tier: the AVX2, SSE4.1 and SSE2
// builds with those tiers, the plain build with the MMX tier or none, so that HOX_DISABLE
// narrows both paths alike.
RowTier rowTierForCodeTier(hoxCodeTier tier);

// The row function converting whole-code `source` pixels into whole-code
// `target` pixels in `tier`, or null when there is none: an empty or block
// cell, equal codes (a copy, not a conversion), or a code whose size field is
// not the size of its format index (such pixels go one by one through the
// per-pixel converter, which reads and writes the sizes the codes give).
RowConverter rowConverterFor(PixelFormat source, PixelFormat target, RowTier tier);

}  // namespace hox
