// Builds RawTransferRequest records for tests: one source and any number of
// targets, with the per-target arrays kept alive by the builder.
#pragma once

#include <cstdint>
#include <vector>

#include "format/routine_key.h"
#include "hox.h"
#include "support/guarded_surface.h"

namespace hoxtest {

inline TargetRect targetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return TargetRect{x, y, width, height};
}

class TransferRequest {
public:
    TransferRequest(const SurfaceDesc &source, uint32_t srcX, uint32_t srcY, uint32_t srcWidth,
                    uint32_t srcHeight) {
        request_.source = source;
        request_.srcX = srcX;
        request_.srcY = srcY;
        request_.srcWidth = srcWidth;
        request_.srcHeight = srcHeight;
    }

    // Adds a target; returns its index.
    uint32_t addTarget(const SurfaceDesc &target, const TargetRect &rect, float scaleX = 1.0f,
                       float scaleY = 1.0f, uint32_t flags = 0) {
        targets_.push_back(target);
        rects_.push_back(rect);
        scaleX_.push_back(scaleX);
        scaleY_.push_back(scaleY);
        flags_.push_back(flags);
        return static_cast<uint32_t>(targets_.size() - 1);
    }

    RawTransferRequest &source() { return request_; }
    SurfaceDesc &target(uint32_t i) { return targets_[i]; }
    TargetRect &rect(uint32_t i) { return rects_[i]; }
    uint32_t &flags(uint32_t i) { return flags_[i]; }

    // The routine key of target i, as the driver packs it.
    hox::RoutineKey key(uint32_t i = 0) { return hox::packRoutineKey(get(), i); }

    // The request with its arrays filled in; valid while the builder lives
    // and no target is added. A copy of the builder fills in its own arrays.
    const RawTransferRequest *get() {
        request_.targetCount = static_cast<uint32_t>(targets_.size());
        request_.targets = targets_.data();
        request_.targetRects = rects_.data();
        request_.scaleX = scaleX_.data();
        request_.scaleY = scaleY_.data();
        request_.targetFlags = flags_.data();
        return &request_;
    }

private:
    RawTransferRequest request_{};
    std::vector<SurfaceDesc> targets_;
    std::vector<TargetRect> rects_;
    std::vector<float> scaleX_;
    std::vector<float> scaleY_;
    std::vector<uint32_t> flags_;
};

// The fields of a surface that a request shape gives; the memory comes later.
struct SurfaceShape {
    uint32_t format;
    uint32_t tiling;
    uint32_t pitch;
    uint32_t height;
};

// One source and one target, the rectangle width x height at the origin of
// both, unscaled.
inline TransferRequest oneTargetRequest(const SurfaceShape &source, const SurfaceShape &target, uint32_t width,
                                        uint32_t height, uint8_t *sourceBase = nullptr,
                                        uint8_t *targetBase = nullptr) {
    TransferRequest request(surfaceDesc(source.format, source.tiling, sourceBase, source.pitch, source.height), 0, 0,
                            width, height);
    request.addTarget(surfaceDesc(target.format, target.tiling, targetBase, target.pitch, target.height),
                      targetRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)));
    return request;
}

}  // namespace hoxtest
