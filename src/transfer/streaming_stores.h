// Whether a wide routine into a target stores with non-temporal stores: for
// targets too large to stay in the last-level cache, whose stores would only
// evict the source being read and be written back later.
#pragma once

#include <atomic>

#include <cstdint>

#include "codegen/wide_plan.h"
#include "format/code_tier_order.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/surface_addressing.h"
#include "format/tiling_mode.h"
#include "hox.h"

namespace hox {

// Bytes moved (the rectangle's source bytes plus its target bytes) from
// which wide LINEAR routines stream their stores: 15/16 of the last-level
// cache (see streaming_stores.cpp), unless a test or benchmark has set it.
uint32_t streamingThresholdBytes();

// Sets the threshold (tests and benchmarks; 0 streams every target that can)
// and returns the one before. Cached routines of both store forms stay valid.
uint32_t overrideStreamingThreshold(uint32_t bytes);

// Drops an override: the threshold is the measured fraction again.
void restoreStreamingThreshold();

// Bytes moved (source plus target) from which wide tiled routines stream
// their whole-vector stores: 17/32 of the last-level cache (see
// streaming_stores.cpp), unless set.
uint32_t tiledStreamingThresholdBytes();

// As overrideStreamingThreshold, for tiled targets; restoreStreamingThreshold
// drops both overrides.
uint32_t overrideTiledStreamingThreshold(uint32_t bytes);

namespace streaming_detail {
// The threshold in target bits once known (at first use, or by an override).
// `bits` is written before `known` is set and never again while transfers
// run (overrides are for tests, made while none runs).
struct ThresholdState {
    std::atomic<bool> known;
    uint64_t bits;
};
extern ThresholdState thresholdState;
extern ThresholdState tiledThresholdState;
}  // namespace streaming_detail

// Whether a routine of `tier` serving target `targetIndex` of `request`
// should have the streaming store form. LINEAR targets: a wide tier, at
// least the threshold's bytes (width x height of the target rectangle in the
// source's and the target's formats together: what the transfer moves
// through the cache), and rows that start at multiples of the tier's vector
// bytes (the base, and the pitch when there is more than one row). Tiled
// targets (`target` their addressing): every wide tier, at least the tiled
// threshold's bytes and a base at a multiple of 16 (tiles and their runs lie
// at multiples of 16 from it; copies store short runs transposed into whole
// vectors, conversions bounce them through a window on the stack).
// Otherwise, and for every MMX routine, the ordinary form.
inline bool targetWantsStreamingStores(const RawTransferRequest *request, uint32_t targetIndex,
                                       hoxCodeTier tier, const SurfaceAddressing &target) {
    if (!isWideTier(tier)) return false;
    const SurfaceDesc &surface = request->targets[targetIndex];
    const bool tiled = surface.tiling == TILED_2K || surface.tiling == TILED_4K;
    if (surface.tiling != LINEAR && !tiled) return false;
    const TargetRect &rect = request->targetRects[targetIndex];
    const uint32_t width = magnitude(rect.width), height = magnitude(rect.height);
    // In 64 bits: width and height may each reach 2^31.
    const uint64_t bits =
        uint64_t(width) * height * (bitsPerPixel(surface.format) + bitsPerPixel(request->source.format));
    const streaming_detail::ThresholdState &state =
        tiled ? streaming_detail::tiledThresholdState : streaming_detail::thresholdState;
    const uint64_t threshold =
        state.known.load(std::memory_order_acquire) ? state.bits
                    : uint64_t(tiled ? tiledStreamingThresholdBytes() : streamingThresholdBytes()) * 8;
    if (bits < threshold) return false;
    if (tiled) {
        return reinterpret_cast<uintptr_t>(surface.base) % 16 == 0 && target.addressable;
    }
    const uint32_t vector = wideVectorBytes(tier);
    if (reinterpret_cast<uintptr_t>(surface.base) % vector != 0) return false;
    return height <= 1 || surface.pitch % vector == 0;
}

}  // namespace hox
