// A one-target request over part of a target: the rectangle of `width` x
// `height` pixels at column x, row y of the source and target rectangles.
// LINEAR surfaces are read and written from their first byte on, so their
// base moves to the part; a tiled target keeps its base and takes the part's
// place as the rectangle's origin. Scale factors and flags are copied as
// bits: the library loads no factor as a float.
#pragma once

#include <cstdint>
#include <cstring>

#include "format/pixel_format.h"
#include "format/surface_addressing.h"
#include "format/tiling_mode.h"
#include "hox.h"
#include "portable/portable_general.h"

namespace hox {

struct PartRequest {
    RawTransferRequest request;
    SurfaceDesc target;
    TargetRect rect;
    float scaleX, scaleY;
    uint32_t flags;
    uint32_t firstRow;  // the part's row y in the whole rectangle

    // The part's surfaces' addressing records, from those of the whole
    // request's surfaces: a LINEAR surface has lost the rows above the part,
    // a tiled target is the same surface. Nothing is derived.
    struct Records {
        SurfaceAddressing source, target;
        SurfaceRecords refs() const { return SurfaceRecords{&source, &target}; }
    };
    Records recordsFrom(const SurfaceAddressing &wholeSource, const SurfaceAddressing &wholeTarget) const {
        return Records{linearAddressingBelow(wholeSource, firstRow),
                       target.tiling == LINEAR ? linearAddressingBelow(wholeTarget, firstRow) : wholeTarget};
    }

    // `whole`'s source must be LINEAR and both formats whole-byte pixels.
    PartRequest(const RawTransferRequest &whole, uint32_t targetIndex, uint32_t x, uint32_t y, uint32_t width,
                uint32_t height)
        : request(whole), target(whole.targets[targetIndex]), rect(whole.targetRects[targetIndex]),
          flags(whole.targetFlags[targetIndex]), firstRow(y) {
        std::memcpy(&scaleX, reinterpret_cast<const unsigned char *>(whole.scaleX) + sizeof(float) * targetIndex,
                    sizeof scaleX);
        std::memcpy(&scaleY, reinterpret_cast<const unsigned char *>(whole.scaleY) + sizeof(float) * targetIndex,
                    sizeof scaleY);
        moveLinear(request.source, x, y);
        if (target.tiling == LINEAR) {
            moveLinear(target, x, y);
        } else {
            rect.x += static_cast<int32_t>(x);
            rect.y += static_cast<int32_t>(y);
        }
        request.srcWidth = width;
        request.srcHeight = height;
        rect.width = static_cast<int32_t>(width);
        rect.height = static_cast<int32_t>(height);
        request.targetCount = 1;
        request.targets = &target;
        request.targetRects = &rect;
        request.scaleX = &scaleX;
        request.scaleY = &scaleY;
        request.targetFlags = &flags;
    }
    PartRequest(const PartRequest &) = delete;
    PartRequest &operator=(const PartRequest &) = delete;

private:
    // The part's first pixel becomes the surface's first byte; the rows above
    // it are no longer the surface's.
    static void moveLinear(SurfaceDesc &surface, uint32_t x, uint32_t y) {
        surface.base += static_cast<size_t>(x) * (bitsPerPixel(surface.format) / 8) +
                        static_cast<size_t>(y) * surface.pitch;
        surface.height -= y;
    }
};

}  // namespace hox
