// Shifts and masks for the addressing arithmetic. Counts of 32 or more are
// well defined here (a shift gives 0, a mask all ones) so that parameters a
// caller should never pass still give some offset rather than undefined code.
#pragma once

#include <cstdint>

namespace hox {
namespace address_bits {

constexpr uint32_t shiftLeft(uint32_t v, uint32_t n) { return n < 32 ? v << n : 0; }
constexpr uint32_t shiftRight(uint32_t v, uint32_t n) { return n < 32 ? v >> n : 0; }
constexpr uint32_t lowMask(uint32_t n) { return n < 32 ? (1u << n) - 1u : 0xFFFFFFFFu; }
constexpr uint32_t minOf(uint32_t a, uint32_t b) { return a < b ? a : b; }
constexpr uint32_t maxOf(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace address_bits
}  // namespace hox
