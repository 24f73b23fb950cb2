// The register-level call into a generated routine.
#pragma once

#include <cstdint>

namespace hox {

// Calls `routine` with esi = source, edi = target, ebx = sourcePitch, as the
// routine contract requires, preserving every register the C calling
// convention needs. Does not execute emms: the caller does, once per target.
void callTransferRoutine(const void *routine, const uint8_t *source, uint8_t *target,
                         uint32_t sourcePitch);

// Leaves MMX state so the x87 unit can be used again.
void clearMmxState();

}  // namespace hox
