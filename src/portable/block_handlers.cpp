// Row reversal of the three block structures, and the lookup of a target's
// handler by its format code.
#include "portable/block_handlers.h"

#include <utility>

namespace hox {

namespace {

// Four one-byte rows starting at `rows`, top row first.
void reverseByteRows(uint8_t *rows) {
    std::swap(rows[0], rows[3]);
    std::swap(rows[1], rows[2]);
}

// Bytes 2-7 hold four 12-bit rows, big-endian, top row in the most significant
// 12 bits. Reversing the rows moves whole nibbles.
void reverseTwelveBitRows(uint8_t *block) {
    const uint8_t b2 = block[2], b3 = block[3], b4 = block[4];
    const uint8_t b5 = block[5], b6 = block[6], b7 = block[7];
    block[2] = static_cast<uint8_t>((b6 << 4) | (b7 >> 4));
    block[3] = static_cast<uint8_t>((b7 << 4) | (b5 >> 4));
    block[4] = static_cast<uint8_t>((b5 << 4) | (b6 >> 4));
    block[5] = static_cast<uint8_t>((b3 << 4) | (b4 >> 4));
    block[6] = static_cast<uint8_t>((b4 << 4) | (b2 >> 4));
    block[7] = static_cast<uint8_t>((b2 << 4) | (b3 >> 4));
}

}  // namespace

hoxStatus block64Handler(hoxContext *, uint8_t *block, uint32_t query, uint32_t reorder) {
    if (query != 0) return 1;
    if (reorder == 0) return hoxStatus_Ok;
    reverseByteRows(block + 4);
    return hoxStatus_Ok;
}

hoxStatus block128Handler(hoxContext *, uint8_t *block, uint32_t query, uint32_t reorder) {
    if (query != 0) return 1;
    if (reorder == 0) return hoxStatus_Ok;
    reverseTwelveBitRows(block);
    reverseByteRows(block + 12);
    return hoxStatus_Ok;
}

hoxStatus block128PairHandler(hoxContext *, uint8_t *block, uint32_t query, uint32_t reorder) {
    if (query != 0) return 1;
    if (reorder == 0) return hoxStatus_Ok;
    reverseByteRows(block + 4);
    reverseByteRows(block + 12);
    return hoxStatus_Ok;
}

BlockHandler blockHandlerFor(uint32_t targetFormat) {
    switch (targetFormat) {
        case hoxFormat_BLOCK64_A:
        case hoxFormat_BLOCK64_B:
            return block64Handler;
        case hoxFormat_BLOCK128_A:
        case hoxFormat_BLOCK128_B:
            return block128Handler;
        case hoxFormat_BLOCK128_C:
            return block128PairHandler;
        default:
            return nullptr;
    }
}

}  // namespace hox
