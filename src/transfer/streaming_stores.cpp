#include "transfer/streaming_stores.h"

#include "platform/cpu_features.h"
#include "transfer/plan_inputs.h"

namespace hox {
namespace streaming_detail {
ThresholdState thresholdState = {{false}, 0};
ThresholdState tiledThresholdState = {{false}, 0};
}  // namespace streaming_detail

namespace {

// Fifteen sixteenths of the last-level cache, counted in the bytes a
// transfer moves (its source and its target). Non-temporal stores pay once
// the target and the source no longer fit the cache together, and lose
// badly while they do (a transfer repeated on data still cached). Measured
// on a 32 MiB cache, repeating one transfer, streaming paid from about 28
// MiB moved for copies (14 MiB of target), 24 MiB for A8R8G8B8 -> R5G6B5
// (8 MiB of target) and 30 MiB for R5G6B5 -> A8R8G8B8 (20 MiB of target,
// slower by 23% at 24 MiB moved): the bytes moved predict the break-even
// within a few MiB, the target's bytes alone only within 12. 15/16 is the
// smallest fraction at which no measured case got slower. Measured again
// with the machine shared by other builds (its cache shared with them),
// every break-even fell, to between 6 and 21 MiB moved.
constexpr uint32_t kThresholdNumerator = 15, kThresholdDenominator = 16;

// Half the last-level cache, in bytes moved, for tiled targets: copies into
// them read the source a band (8 rows) at a time, and streaming paid from
// far smaller transfers than for LINEAR ones. Measured on a 32 MiB cache
// with the SSE2 routines (bench stores/*TILED*): copies of 8-, 16- and
// 32-bit pixels slower streamed up to 12.5 MiB moved (by 10-25%), faster
// from 16 MiB (R5G6B5 at 16 MiB moved by 17-27%, A8R8G8B8 at 18 MiB by
// 20-25%, at 32 MiB by half). A8R8G8B8 -> R5G6B5 (source twice the target)
// gained from 13.5 MiB moved; a half is the smallest fraction at which no
// measured case got slower. Once the 8- and 16-bit copies stored their
// windows line by line, a 2048 x 2048 16-bit copy (16 MiB moved, the most an
// 8- or 16-bit tiled target can take) measured 8-30% faster with ordinary
// stores on every wide tier, so the threshold lies just above half.
constexpr uint32_t kTiledNumerator = 17, kTiledDenominator = 32;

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
    planInputsChanged();
    return before;
}

uint32_t tiledStreamingThresholdBytes() { return knownThreshold(tiledThresholdState, measuredTiledThreshold); }

uint32_t overrideTiledStreamingThreshold(uint32_t bytes) {
    const uint32_t before = tiledStreamingThresholdBytes();
    setThreshold(tiledThresholdState, bytes);
    planInputsChanged();
    return before;
}

void restoreStreamingThreshold() {
    thresholdState.known.store(false, std::memory_order_relaxed);
    tiledThresholdState.known.store(false, std::memory_order_relaxed);
    planInputsChanged();
}

}  // namespace hox
