// Bottom-up LINEAR surfaces: a pitch of 2^31 or more is a negative stride,
// row r lying r rows before the base. A transfer from or into such a surface
// must write what the same transfer writes between top-down surfaces holding
// the rows in reverse order, on every path, and every bounds check must use
// the rows the surface really has (from its last row up to its first).
// Surfaces lie between guard pages, so a read or write outside them faults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hox.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;

struct Context {
    hoxContext *context = nullptr;
    Context() { hoxContext_Create(0, &context); }
    ~Context() { hoxContext_Destroy(context); }
};

// The same memory seen bottom-up: the base at the last row, the stride negative.
SurfaceDesc bottomUp(GuardedSurface &surface) {
    SurfaceDesc desc = surface.desc();
    desc.base = surface.bytes() + size_t(desc.height - 1) * desc.pitch;
    desc.pitch = 0u - desc.pitch;
    return desc;
}

// The rows of a surface's bytes in reverse order.
std::vector<uint8_t> flippedRows(const std::vector<uint8_t> &bytes, uint32_t pitch, uint32_t height) {
    std::vector<uint8_t> flipped(bytes.size());
    for (uint32_t r = 0; r < height; ++r)
        std::memcpy(&flipped[size_t(r) * pitch], &bytes[size_t(height - 1 - r) * pitch], pitch);
    return flipped;
}

void fillPattern(GuardedSurface &surface, uint32_t seed) {
    uint32_t state = seed | 1;
    for (size_t i = 0; i < surface.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        surface.bytes()[i] = uint8_t(state);
    }
}

struct Shape {
    const char *name;
    uint32_t sourceFormat, targetFormat;
    uint32_t width, height;          // source rectangle
    TargetRect rect;
    float scale;
    uint32_t flags;
};

// Same-size copies and conversions (the unscaled path), a sampled and a
// repeated target and one with an origin (the general path).
const Shape kShapes[] = {
    {"copy", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, 32, 16, {0, 0, 32, 16}, 1.0f, 0},
    {"conversion", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, 32, 16, {0, 0, 32, 16}, 1.0f, 0},
    {"8-bit rows", hoxFormat_L8, hoxFormat_A8R8G8B8, 31, 16, {0, 0, 31, 16}, 1.0f, 0},
    {"sampled", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, 32, 16, {0, 0, 16, 8}, 0.5f, hoxTargetFlag_Scaled},
    {"repeated", hoxFormat_R5G6B5, hoxFormat_A8R8G8B8, 16, 8, {0, 0, 32, 16}, 1.0f, hoxTargetFlag_Scaled},
    {"origin", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, 16, 8, {5, 3, 8, 4}, 0.5f, hoxTargetFlag_Scaled},
    // Wider than a row: the general path wraps it at the row's real width.
    {"wrapped", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, 33, 15, {0, 0, 33, 15}, 1.0f, 0},
};
constexpr uint32_t kPitch = 128, kHeight = 16;

// The target's bytes after transferring the shape, with either surface
// bottom-up or top-down.
std::vector<uint8_t> transfer(const Shape &shape, bool sourceBottomUp, bool targetBottomUp, uint32_t flags,
                              const std::vector<uint8_t> &sourceRows) {
    Context context;
    GuardedSurface source(shape.sourceFormat, hoxTiling_Linear, kPitch, kHeight);
    GuardedSurface target(shape.targetFormat, hoxTiling_Linear, kPitch, kHeight);
    std::memcpy(source.bytes(), sourceRows.data(), sourceRows.size());
    target.fill(0xC3);
    TransferRequest request(sourceBottomUp ? bottomUp(source) : source.desc(), 0, 0, shape.width, shape.height);
    request.addTarget(targetBottomUp ? bottomUp(target) : target.desc(), shape.rect, shape.scale, shape.scale,
                      shape.flags | flags);
    EXPECT_EQ(hoxSurface_RawTransfer(context.context, request.get()), hoxStatus_Ok);
    return target.snapshot();
}

TEST(BottomUpSurfaces, WriteWhatTopDownSurfacesWithTheRowsReversedWrite) {
    for (const Shape &shape : kShapes) {
        GuardedSurface pattern(shape.sourceFormat, hoxTiling_Linear, kPitch, kHeight);
        fillPattern(pattern, shape.sourceFormat);
        const std::vector<uint8_t> rows = pattern.snapshot();
        const std::vector<uint8_t> reversed = flippedRows(rows, kPitch, kHeight);
        for (uint32_t flags : {0u, uint32_t(hoxTargetFlag_PortableOnly)}) {
            const std::vector<uint8_t> expected = transfer(shape, false, false, flags, reversed);
            ASSERT_NE(expected, std::vector<uint8_t>(expected.size(), 0xC3)) << shape.name << ": nothing written";
            // A bottom-up source over the rows in their stored order reads them reversed.
            EXPECT_EQ(transfer(shape, true, false, flags, rows), expected) << shape.name << " source, flags " << flags;
            // A bottom-up target stores them reversed once more.
            const std::vector<uint8_t> intoBottomUp = transfer(shape, false, true, flags, rows);
            const std::vector<uint8_t> direct = transfer(shape, false, false, flags, rows);
            EXPECT_EQ(flippedRows(intoBottomUp, kPitch, kHeight), direct) << shape.name << " target, flags " << flags;
            EXPECT_EQ(flippedRows(transfer(shape, true, true, flags, rows), kPitch, kHeight), expected)
                << shape.name << " both, flags " << flags;
        }
    }
}

// Rectangles whose origin puts them past the rows a bottom-up surface has are
// refused whole, on every path (origins apply on the general path: see the
// path table in hox.h); tiled layouts have no bottom-up form.
TEST(BottomUpSurfaces, BoundsAreThoseOfTheRealRows) {
    struct Case {
        const char *name;
        uint32_t sourceTiling, targetTiling;
        bool sourceBottomUp, targetBottomUp;
        uint32_t srcX, srcY, width, height;
        TargetRect rect;
        float scale;
        uint32_t flags;
    };
    const uint32_t rowPixels = kPitch / 4;
    const Case cases[] = {
        {"source origin below the last row", 0, 0, true, false, 0, 1, 8, kHeight, {0, 0, 4, 8}, 0.5f,
         hoxTargetFlag_Scaled},
        {"target origin below the last row", 0, 0, false, true, 0, 0, 8, 8, {0, int32_t(kHeight) - 2, 4, 4}, 0.5f,
         hoxTargetFlag_Scaled},
        {"source origin past the row", 0, 0, true, false, rowPixels - 4, 0, 8, 4, {0, 0, 4, 2}, 0.5f,
         hoxTargetFlag_Scaled},
        {"target origin past the row", 0, 0, false, true, 0, 0, 8, 4, {int32_t(rowPixels) - 2, 0, 4, 2}, 0.5f,
         hoxTargetFlag_Scaled},
        {"tiled source", 1, 0, true, false, 0, 0, 32, 16, {0, 0, 32, 16}, 1.0f, 0},
        {"tiled target", 0, 2, false, true, 0, 0, 32, 16, {0, 0, 32, 16}, 1.0f, 0},
    };
    for (const Case &c : cases) {
        for (uint32_t flags : {0u, uint32_t(hoxTargetFlag_PortableOnly)}) {
            Context context;
            GuardedSurface source(hoxFormat_A8R8G8B8, c.sourceTiling, kPitch, kHeight);
            GuardedSurface target(hoxFormat_A8R8G8B8, c.targetTiling, kPitch, kHeight);
            fillPattern(source, 7);
            target.fill(0xC3);
            TransferRequest request(c.sourceBottomUp ? bottomUp(source) : source.desc(), c.srcX, c.srcY, c.width,
                                    c.height);
            request.addTarget(c.targetBottomUp ? bottomUp(target) : target.desc(), c.rect, c.scale, c.scale,
                              c.flags | flags);
            EXPECT_EQ(hoxSurface_RawTransfer(context.context, request.get()), hoxStatus_Ok);
            EXPECT_EQ(target.snapshot(), std::vector<uint8_t>(target.size(), 0xC3)) << c.name << ", flags " << flags;
        }
    }
}

}  // namespace
