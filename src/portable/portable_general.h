// The portable general path: transfers the source rectangle into one target
// without generated code, with scaling, repetition, wrap-around at surface
// edges and compressed blocks.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

// How often the source rectangle repeats across (x) and down (y) a scaled
// target, 1 to 16 each; both 1 for an unscaled target.
struct RepeatCounts {
    uint32_t x;
    uint32_t y;
};

// Transfers the source rectangle of `request` into target `targetIndex`,
// repeated as `repeats` says. Returns 0, 20 when the target
// cannot be served (no converter, a rectangle that does not fit its surface,
// unusable scale factors, a surface that cannot be addressed), 4 for a block
// format paired with a non-block format or another block size, or what the
// unscaled path or a block handler returns. Every refusal happens before
// anything is written.
hoxStatus portableTransfer(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                           RepeatCounts repeats);

}  // namespace hox
