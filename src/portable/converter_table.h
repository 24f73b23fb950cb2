// Per-pixel converters between the pixel formats, and the table that picks one
// for a pair of format indices.
#pragma once

#include <cstdint>

#include "portable/pixel_converter.h"

namespace hox {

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
