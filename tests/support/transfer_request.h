// Builds RawTransferRequest records for tests: one source and any number of
// targets, with the per-target arrays kept alive by the builder.
#pragma once

#include <cstdint>
#include <vector>

#include "hox.h"
#include "support/guarded_buffer.h"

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

// A surface of `height` rows of `pitch` bytes whose memory lies against
// no-access guard pages (after its last byte, or before its first).
class GuardedSurface {
public:
    GuardedSurface(uint32_t format, uint32_t tiling, uint32_t pitch, uint32_t height, bool endAligned = true)
        : buffer_(static_cast<size_t>(pitch) * height, endAligned),
          desc_(surfaceDesc(format, tiling, buffer_.data(), pitch, height)) {}

    SurfaceDesc &desc() { return desc_; }
    uint8_t *bytes() { return buffer_.data(); }
    size_t size() const { return buffer_.size(); }
    void fill(uint8_t value) { buffer_.fill(value); }
    std::vector<uint8_t> snapshot() const {
        return std::vector<uint8_t>(buffer_.data(), buffer_.data() + buffer_.size());
    }
    // A LINEAR pixel of 1 to 4 bytes, little-endian.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        uint32_t bytes = ((desc_.format >> 8) & 0xFF) / 8;
        const uint8_t *p = buffer_.data() + static_cast<size_t>(y) * desc_.pitch + x * bytes;
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
        return v;
    }
    void setPixel(uint32_t x, uint32_t y, uint32_t value) {
        uint32_t bytes = ((desc_.format >> 8) & 0xFF) / 8;
        uint8_t *p = buffer_.data() + static_cast<size_t>(y) * desc_.pitch + x * bytes;
        for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    }

private:
    GuardedBuffer buffer_;
    SurfaceDesc desc_;
};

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
