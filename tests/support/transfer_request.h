// Builds RawTransferRequest records for tests: one source and any number of
// targets, with the per-target arrays kept alive by the builder.
#pragma once

#include <cstdint>
#include <vector>

#include "hox.h"

namespace hoxtest {

inline SurfaceDesc surfaceDesc(uint32_t format, uint32_t tiling, uint8_t *base, uint32_t pitch,
                               uint32_t height, uint32_t variant = 0) {
    SurfaceDesc desc{};
    desc.variant = variant;
    desc.format = format;
    desc.tiling = tiling;
    desc.base = base;
    desc.height = height;
    desc.pitch = pitch;
    return desc;
}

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

    // The request with its arrays filled in; valid while the builder lives
    // and no target is added.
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

}  // namespace hoxtest
