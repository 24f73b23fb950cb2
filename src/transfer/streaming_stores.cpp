#include "transfer/streaming_stores.h"

#include "platform/cpu_features.h"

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

// A quarter of the last-level cache for tiled targets. Their routines read
// the source 8 rows at a time across a band, so ordinary stores cost more
// there than in the LINEAR routines, and streaming pays from much smaller
// targets: on a 32 MiB cache, copies into TILED_4K were faster streamed at 8
// MiB of target and slower at 4 MiB (see the README's ratios).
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
    return before;
}

void restoreStreamingThreshold() {
    thresholdState = streaming_detail::ThresholdState{false, 0};
    tiledThresholdState = streaming_detail::ThresholdState{false, 0};
}

}  // namespace hox
