// The shape of a per-pixel converter and of the table that holds them, apart
// from the table itself, so that the stages the converters are composed from
// can name them without reaching the table.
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

}  // namespace hox
