// The portable general path: transfers the source rectangle into one target
// without generated code, with scaling, repetition, wrap-around at surface
// edges and compressed blocks.
#pragma once

#include <cstdint>

#include "hox.h"
#include "transfer/routine_key.h"

namespace hox {

// Transfers the source rectangle of `request` into target `targetIndex`.
// Of `key` only the repeat fields are read. Returns 0, 20 when the target
// cannot be served (no converter, a rectangle that does not fit its surface,
// unusable scale factors, a surface that cannot be addressed), 4 for a block
// format paired with a non-block format or another block size, or what the
// unscaled path or a block handler returns. Every refusal happens before
// anything is written.
hoxStatus portableTransfer(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                           uint32_t targetIndex);

// The same transfer with every unit read, converted and written one at a
// time in the walk's order, never by maps: the reference the mapped form is
// tested against. Same results, same bytes written.
hoxStatus portableTransferByUnits(hoxContext *context, RoutineKey key, const RawTransferRequest *request,
                                  uint32_t targetIndex);

}  // namespace hox
