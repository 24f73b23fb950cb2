// Same-size transfers with many distinct routine keys, all of them eligible
// for a generated routine and served by the portable path as well, so that
// every one can be checked against a portable-only transfer of itself.
#pragma once

#include <cstdint>
#include <vector>

namespace hoxtest {

struct KeyedTransfer {
    uint32_t sourceFormat;
    uint32_t targetFormat;
    uint32_t targetTiling;  // the source is LINEAR
};

// LINEAR sources into LINEAR and TILED_4K targets for the pairs that both
// paths convert, and into TILED_2K for same-format 16- and 32-bit pixels, in
// a fixed shuffled order; more than 250 distinct keys (more than 190 in
// builds without the MMX tier, which serves some pairs no wide tier does).
std::vector<KeyedTransfer> keyedTransfers();

struct KeyedResult {
    std::vector<uint8_t> target;  // the target surface's bytes afterwards
    uint32_t servedByRoutine;
    uint32_t servedPortably;
    uint32_t routinesGenerated;
    uint32_t generationFailures;
};

// Transfers a 128 x 64 rectangle (whole tiles in every layout) from a
// source filled from `seed` into a fresh target, with the given target
// flags, and counts what served it.
KeyedResult runKeyedTransfer(const KeyedTransfer &k, uint32_t seed, uint32_t flags);

// Heap bytes in use by the process, where the platform can tell (the
// sanitizers' allocator, glibc); 0 elsewhere.
uint64_t heapBytesInUse();
bool heapBytesMeasured();

// Resident memory of the process in bytes (Linux); 0 elsewhere.
uint64_t residentBytes();

}  // namespace hoxtest
