// Memory for generated machine code. Code is written while the memory is
// writable and not executable, then switched to executable and read-only
// before it ever runs; no page is writable and executable at once.
#pragma once

#include <cstdint>

namespace hox {

// Copies `size` bytes of finished machine code into fresh memory and makes it
// executable and read-only. Returns null when the system refuses memory or
// the protection change (an ordinary result: the caller goes without).
const void *publishExecutableCode(const uint8_t *bytes, uint32_t size);

// Releases memory returned by publishExecutableCode; null is ignored.
void releaseExecutableCode(const void *code);

// Number of blocks published and not yet released.
uint32_t liveExecutableBlocks();

// Fault-injection seam for tests: make publishExecutableCode fail.
enum class ExecutableMemoryFaults : uint32_t {
    None,    // normal operation
    Always,  // every request fails
    Random,  // each request fails with probability 1/2 (seeded, repeatable)
};
void setExecutableMemoryFaults(ExecutableMemoryFaults mode, uint32_t seed = 1);

}  // namespace hox
