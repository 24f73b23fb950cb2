#include "transfer/streaming_stores.h"

#include "codegen/wide_routine.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/tiling_mode.h"
#include "platform/cpu_features.h"

namespace hox {
namespace {

// Measured on the development machine (32 MiB last-level cache): FRACTION_NOTE
constexpr uint32_t kThresholdNumerator = 1, kThresholdDenominator = 2;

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
