// The register-level call into a routine of the wide code tiers.
#pragma once

#include <cstdint>

namespace hox {

// The registers each argument arrives in: the 32-bit name, and on x86-64 the
// 64-bit register of the same number (pitches sign-extended, counts
// zero-extended).
struct WideRoutineArguments {
    const void *routine;
    const uint8_t *source;  // esi / rsi
    uint8_t *target;        // edi / rdi
    uint32_t sourcePitch;   // ebx / rbx
    uint32_t targetPitch;   // eax / rax
    uint32_t tilesPerRow;   // ecx / rcx, at least 1
    uint32_t rows;          // edx / rdx, at least 1
};

// Calls the routine with the registers above, preserving every register the
// C calling convention needs. A routine keeps esp/rsp and ebp/rbp, may
// change every other register, and on x86-64 finds the stack aligned to 16
// bytes at its entry minus the return address, with 32 bytes above it that
// it may use (Windows shadow space) and nothing it must keep below.
void callWideRoutine(const WideRoutineArguments &arguments);

}  // namespace hox
