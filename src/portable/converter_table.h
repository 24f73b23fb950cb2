// Per-pixel converters between the pixel formats, and the table that picks one
// for a pair of format indices.
#pragma once

#include <cstdint>

namespace hox {

// Converts one pixel value. The argument is the source pixel's 1 to 4 bytes as
// a zero-extended little-endian integer; the result holds the target pixel in
// its low bitsPerPixel / 8 bytes and 0 above them. No side effects.
using PixelConverter = uint32_t (*)(uint32_t);

constexpr uint32_t kConverterTableRows = 22;     // source format index 0..21
constexpr uint32_t kConverterTableColumns = 32;  // target format index; 22..31 always empty
constexpr uint32_t kConverterTableCells = kConverterTableRows * kConverterTableColumns;

// Cell (source, target) is cells[source * 32 + target]. A cell holds a
// converter, the zero converter (the pair is served and writes pixels of 0),
// or null: the portable paths refuse the pair. The table is consulted only when
// the source and target codes differ as whole 32-bit values.
struct ConverterTable {
    PixelConverter cells[kConverterTableCells];
};

extern const ConverterTable converterTable;

// Returns 0 for every pixel. Stands in the rows and columns of the formats no
// conversion interprets, the block formats among them.
uint32_t zeroConverter(uint32_t pixel);

// The cell of two format indices; null (refused) when either index lies past
// the table's 22 rows or 32 columns.
inline PixelConverter converterCell(uint32_t sourceIndex, uint32_t targetIndex) {
    if (sourceIndex >= kConverterTableRows || targetIndex >= kConverterTableColumns) return nullptr;
    return converterTable.cells[sourceIndex * kConverterTableColumns + targetIndex];
}

}  // namespace hox
