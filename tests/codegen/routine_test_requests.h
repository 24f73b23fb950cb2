// One-target transfer requests for tests of the generated path.
#pragma once

#include <cstdint>

#include "hox.h"
#include "format/routine_key.h"

namespace hoxtest {

// Tests fill this by position, with pitch in bytes before height.
struct SurfaceShape {
    uint32_t format;
    uint32_t tiling;
    uint32_t pitch;
    uint32_t height;
};

// A request with one source and one target, the rectangle `width` x `height`
// on both, unscaled; the arrays live in the record itself.
struct OneTargetRequest {
    RawTransferRequest request{};
    SurfaceDesc target{};
    TargetRect rect{};
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint32_t flags = 0;

    // The base pointers default to null, which is enough for a test that plans from the shapes
    // without moving pixels.
    OneTargetRequest(SurfaceShape source, SurfaceShape targetShape, uint32_t width, uint32_t height,
                     uint8_t *sourceBase = nullptr, uint8_t *targetBase = nullptr) {
        // SurfaceDesc takes height before pitch, the reverse of SurfaceShape.
        request.source = SurfaceDesc{0, source.format, source.tiling, sourceBase,
                                     source.height, source.pitch, 0, 0};
        target = SurfaceDesc{0, targetShape.format, targetShape.tiling, targetBase,
                             targetShape.height, targetShape.pitch, 0, 0};
        rect = TargetRect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        request.srcWidth = width;
        request.srcHeight = height;
        request.targetCount = 1;
        relink();
    }
    // A memberwise copy would leave the request pointing into the other object, so copying goes
    // through the assignment below.
    OneTargetRequest(const OneTargetRequest &other) { *this = other; }
    OneTargetRequest &operator=(const OneTargetRequest &other) {
        request = other.request;
        target = other.target;
        rect = other.rect;
        scaleX = other.scaleX;
        scaleY = other.scaleY;
        flags = other.flags;
        relink();
        return *this;
    }

    // The request refers to its sibling members by address, so this must run after each copy of
    // the request; otherwise the pointers would dangle once the original is gone.
    void relink() {
        request.targets = &target;
        request.targetRects = &rect;
        request.scaleX = &scaleX;
        request.scaleY = &scaleY;
        request.targetFlags = &flags;
    }
    // Packed anew on each call, so later edits to the request show in the key.
    hox::RoutineKey key() const { return hox::packRoutineKey(&request, 0); }
    // Valid only while this object lives.
    const RawTransferRequest *get() const { return &request; }
};

}  // namespace hoxtest
