#include "transfer/streaming_stores.h"

#include "platform/cpu_features.h"

namespace hox {
namespace streaming_detail {
ThresholdState thresholdState = {{false}, 0};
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

namespace {

// The first threads to ask measure under this lock, one at a time.
std::atomic<uint32_t> gMeasuring{0};

uint32_t knownThreshold(streaming_detail::ThresholdState &state, uint32_t (*measure)()) {
    if (!state.known.load(std::memory_order_acquire)) {
        while (gMeasuring.exchange(1, std::memory_order_acquire) != 0) {
        }
        if (!state.known.load(std::memory_order_relaxed)) {
            state.bits = uint64_t(measure()) * 8;
            state.known.store(true, std::memory_order_release);
        }
        gMeasuring.store(0, std::memory_order_release);
    }
    return static_cast<uint32_t>(state.bits / 8);
}

void setThreshold(streaming_detail::ThresholdState &state, uint32_t bytes) {
    state.bits = uint64_t(bytes) * 8;
    state.known.store(true, std::memory_order_release);
}

}  // namespace

uint32_t streamingThresholdBytes() { return knownThreshold(thresholdState, measuredThreshold); }

uint32_t overrideStreamingThreshold(uint32_t bytes) {
    const uint32_t before = streamingThresholdBytes();
    setThreshold(thresholdState, bytes);
    return before;
}

uint32_t tiledStreamingThresholdBytes() { return knownThreshold(tiledThresholdState, measuredTiledThreshold); }

uint32_t overrideTiledStreamingThreshold(uint32_t bytes) {
    const uint32_t before = tiledStreamingThresholdBytes();
    setThreshold(tiledThresholdState, bytes);
    return before;
}

void restoreStreamingThreshold() {
    thresholdState.known.store(false, std::memory_order_relaxed);
    tiledThresholdState.known.store(false, std::memory_order_relaxed);
}

}  // namespace hox
