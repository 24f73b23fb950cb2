// The register-level call into a routine of the wide code tiers.
#pragma once

#include <cstdint>

namespace hox {

struct WideRoutineArguments {
    const void *routine;
    const uint8_t *source;  // esi
    uint8_t *target;        // edi
    uint32_t sourcePitch;   // ebx
    uint32_t targetPitch;   // eax
    uint32_t tilesPerRow;   // ecx, at least 1
    uint32_t rows;          // edx, at least 1
};

// Calls the routine with the registers above, preserving every register the
// C calling convention needs.
void callWideRoutine(const WideRoutineArguments &arguments);

}  // namespace hox
