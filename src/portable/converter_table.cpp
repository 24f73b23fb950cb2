// The converter table: one expansion per source format into four 8-bit
// channels held as 0xAARRGGBB, one reduction per target format out of them,
// every rule cell the composition of the two, plus the few direct converters
// whose result the composition would not give.
#include "portable/converter_table.h"
#include "portable/pixel_stages.h"

#include <cstddef>
#include <utility>

namespace hox {

namespace {

template <uint32_t Cell>
constexpr PixelConverter cellConverter() {
    constexpr uint32_t source = Cell / kConverterTableColumns;
    constexpr uint32_t target = Cell % kConverterTableColumns;
    if constexpr (target >= kGridColumns) {
        return nullptr;
    } else {
        constexpr char kind = kGrid[source][target];
        if constexpr (kind == 'r') return &composedConverter<source, target>;
        else if constexpr (kind == 'd') return directConverter(source, target);
        else if constexpr (kind == '0') return &zeroConverter;
        else return nullptr;
    }
}

template <std::size_t... Cells>
constexpr ConverterTable buildConverterTable(std::index_sequence<Cells...>) {
    return ConverterTable{{cellConverter<Cells>()...}};
}

}  // namespace

uint32_t zeroConverter(uint32_t) { return 0; }

constexpr ConverterTable kConverterTable =
    buildConverterTable(std::make_index_sequence<kConverterTableCells>());
const ConverterTable converterTable = kConverterTable;

static_assert(sizeof(ConverterTable) == kConverterTableCells * sizeof(PixelConverter),
              "704 cells, nothing else");

}  // namespace hox
