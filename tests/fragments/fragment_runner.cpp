/*
 * Supplies test inputs for the conversion fragments: source pixel values, exhaustive up to two
 * bytes per pixel and sampled above that, and the format pairs found by probing all 32 by 32
 * conversion slots.
 */
#include "fragments/fragment_runner.h"

#include <random>

namespace hoxtest {

std::vector<uint32_t> sourceValues(uint32_t source) {
    const uint32_t size = bytesPerPixel(source);
    std::vector<uint32_t> values;
    if (size <= 2) {
        for (uint32_t v = 0; v < (1u << (8 * size)); ++v) values.push_back(v);
        return values;
    }
    const uint32_t mask = size == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
    values = {0, 0xFFFFFFFFu & mask, 0x11223344u & mask, 0x80808080u & mask, 0x7F7F7F7Fu & mask};
    // every value of each byte, the other bytes all clear or all set
    for (uint32_t byte = 0; byte < size; ++byte) {
        for (uint32_t v = 0; v < 256; ++v) {
            values.push_back(v << (8 * byte));
            // For byte 1 of a 3-byte source and v = 0x12 this pushes 0xFF12FF, the counterpart of
            // 0x001200 above.
            values.push_back((0xFFFFFFFFu & mask & ~(0xFFu << (8 * byte))) | v << (8 * byte));
        }
    }
    // The seed depends only on the source format, so each run draws the same values and a failure
    // can be repeated.
    std::mt19937 random(20240607u + source);
    for (int i = 0; i < 4096; ++i) values.push_back(static_cast<uint32_t>(random()) & mask);
    return values;
}

std::vector<FormatPair> fragmentPairs() {
    std::vector<FormatPair> pairs;
    for (uint32_t s = 0; s < 32; ++s) {
        for (uint32_t t = 0; t < 32; ++t) {
            const hox::FragmentSlot slot = hox::fragmentSlot(hox::conversionFragmentSlot(s, t));
            if (hox::fragmentSlotKind(slot) == hox::FragmentSlotKind::Fragment) {
                pairs.push_back({s, t});
            }
        }
    }
    return pairs;
}

}  // namespace hoxtest
