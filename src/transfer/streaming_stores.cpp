#include "transfer/streaming_stores.h"

#include "codegen/wide_routine.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/tiling_mode.h"
#include "platform/cpu_features.h"

namespace hox {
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

struct ThresholdState {
    bool overridden;
    uint32_t bytes;
};
ThresholdState thresholdState = {false, 0};

uint32_t measuredThreshold() {
    return static_cast<uint32_t>(uint64_t(lastLevelCacheBytes()) * kThresholdNumerator /
                                 kThresholdDenominator);
}

}  // namespace

uint32_t streamingThresholdBytes() {
    return thresholdState.overridden ? thresholdState.bytes : measuredThreshold();
}

uint32_t overrideStreamingThreshold(uint32_t bytes) {
    const uint32_t before = streamingThresholdBytes();
    thresholdState = ThresholdState{true, bytes};
    return before;
}

void restoreStreamingThreshold() { thresholdState = ThresholdState{false, 0}; }

bool targetWantsStreamingStores(const RawTransferRequest *request, uint32_t targetIndex,
                                hoxCodeTier tier) {
    if (tier != hoxTier_SSE2 && tier != hoxTier_AVX2) return false;
    const SurfaceDesc &target = request->targets[targetIndex];
    if (target.tiling != LINEAR) return false;
    const TargetRect &rect = request->targetRects[targetIndex];
    const uint32_t width = magnitude(rect.width), height = magnitude(rect.height);
    const uint64_t bytes = uint64_t(width) * height * bitsPerPixel(target.format) / 8;
    if (bytes < streamingThresholdBytes()) return false;
    const uint32_t vector = wideVectorBytes(tier);
    if (reinterpret_cast<uintptr_t>(target.base) % vector != 0) return false;
    return height <= 1 || target.pitch % vector == 0;
}

}  // namespace hox
