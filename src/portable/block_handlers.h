// Handlers of the compressed 4 x 4-pixel block formats: each answers a query
// and can turn a block upside down by reversing its four pixel rows in place.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

// handler(context, block, query, reorder): with query non-zero returns 1 and
// leaves the block alone; otherwise, with reorder non-zero, reverses the
// block's rows; returns 0. The context is not read.
using BlockHandler = hoxStatus (*)(hoxContext *context, uint8_t *block, uint32_t query,
                                   uint32_t reorder);

// 8-byte blocks: bytes 0-3 header, bytes 4-7 one byte per row.
hoxStatus block64Handler(hoxContext *context, uint8_t *block, uint32_t query, uint32_t reorder);
// 16-byte blocks: bytes 2-7 four 12-bit rows (big-endian, top row first), bytes
// 12-15 one byte per row.
hoxStatus block128Handler(hoxContext *context, uint8_t *block, uint32_t query, uint32_t reorder);
// 16-byte blocks made of two 8-byte blocks: rows in bytes 4-7 and 12-15.
hoxStatus block128PairHandler(hoxContext *context, uint8_t *block, uint32_t query,
                              uint32_t reorder);

// The handler of a target, chosen by its whole format code: 0x10400 and
// 0x10401 block64Handler, 0x20807 and 0x20808 block128Handler, 0x20809
// block128PairHandler; null for every other code.
BlockHandler blockHandlerFor(uint32_t targetFormat);

}  // namespace hox
