#include "transfer/streaming_stores.h"

#include "platform/cpu_features.h"
#include "transfer/plan_inputs.h"

namespace hox {
namespace streaming_detail {
ThresholdState thresholdState = {false, 0};
ThresholdState tiledThresholdState = {false, 0};
}  // namespace streaming_detail

namespace {

// Five eighths of the last-level cache. Non-temporal stores pay once the
// target and the source no longer fit the cache together, and lose badly
// while they do (a transfer repeated on data still cached). Measured on a
// 32 MiB cache, repeating one transfer: streaming made copies faster from
// about 14 MiB of target, A8R8G8B8 -> R5G6B5 from about 8 MiB (its source is
// twice its target), but R5G6B5 -> A8R8G8B8 (source half the target) slower
// up to 18 MiB (by 23% at 16 MiB) and level at 20 MiB. 5/8 is the smallest
// fraction at which no measured case got slower.
constexpr uint32_t kThresholdNumerator = 5, kThresholdDenominator = 8;

// A quarter of the last-level cache for tiled targets: copies into them
// read the source a band (8 rows) at a time, and streaming paid from far
// smaller targets than for LINEAR ones. Measured on a 32 MiB cache with the
// SSE2 routines (bench stores/*TILED*): copies of 8-, 16- and 32-bit pixels
// slower streamed up to 6.25 MiB of target (by 10-25%), faster from 8 MiB
// (R5G6B5 at 8 MiB by 17-27%, A8R8G8B8 at 9 MiB by 20-25%, at 16 MiB by
// half). A8R8G8B8 -> R5G6B5 (source twice the target) gained from 4.5 MiB;
// a quarter is the smallest fraction at which no measured case got slower.
constexpr uint32_t kTiledNumerator = 1, kTiledDenominator = 4;

uint32_t measuredTiledThreshold() {
    return static_cast<uint32_t>(uint64_t(lastLevelCacheBytes()) * kTiledNumerator /
                                 kTiledDenominator);
}

uint32_t measuredThreshold() {
    return static_cast<uint32_t>(uint64_t(lastLevelCacheBytes()) * kThresholdNumerator /
                                 kThresholdDenominator);
}

}  // namespace

using streaming_detail::thresholdState;
using streaming_detail::tiledThresholdState;

uint32_t streamingThresholdBytes() {
    if (!thresholdState.known)
        thresholdState = streaming_detail::ThresholdState{true, uint64_t(measuredThreshold()) * 8};
    return static_cast<uint32_t>(thresholdState.bits / 8);
}

uint32_t overrideStreamingThreshold(uint32_t bytes) {
    const uint32_t before = streamingThresholdBytes();
    thresholdState = streaming_detail::ThresholdState{true, uint64_t(bytes) * 8};
    planInputsChanged();
    return before;
}

uint32_t tiledStreamingThresholdBytes() {
    if (!tiledThresholdState.known)
        tiledThresholdState =
            streaming_detail::ThresholdState{true, uint64_t(measuredTiledThreshold()) * 8};
    return static_cast<uint32_t>(tiledThresholdState.bits / 8);
}

uint32_t overrideTiledStreamingThreshold(uint32_t bytes) {
    const uint32_t before = tiledStreamingThresholdBytes();
    tiledThresholdState = streaming_detail::ThresholdState{true, uint64_t(bytes) * 8};
    planInputsChanged();
    return before;
}

void restoreStreamingThreshold() {
    thresholdState = streaming_detail::ThresholdState{false, 0};
    tiledThresholdState = streaming_detail::ThresholdState{false, 0};
    planInputsChanged();
}

}  // namespace hox
