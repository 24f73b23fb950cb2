// The path table of hox.h: which path serves a target and which origins
// (srcX, srcY and the rectangle's x, y) it applies to which layout. Each row
// is a request with non-zero origins whose bytes must land where the table
// says, and must be the same bytes whether the target is routed (a routine
// may serve it) or flagged portable-only.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hox.h"
#include "support/code_tier.h"
#include "support/guarded_surface.h"
#include "support/transfer_request.h"
#include "transfer/generated_path_surfaces.h"
#include "transfer/transfer_counters.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;

uint32_t readUnit(const uint8_t *p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes && i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

uint32_t identity(uint32_t v) { return v; }
// X8B8G8R8 to A1R5G5B5: the top five bits of each channel, alpha set.
uint32_t toA1R5G5B5(uint32_t p) {
    return 0x8000u | ((p >> 3) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 | ((p >> 19) & 0x1F);
}

struct Row {
    const char *name;
    uint32_t sourceFormat, sourceTiling, sourcePitch, sourceHeight;
    uint32_t targetFormat, targetTiling, targetPitch, targetHeight;
    uint32_t srcX, srcY, width, height;
    TargetRect rect;
    float scale;
    uint32_t flags;
    // Where the bytes land: target unit (ox + x / step, oy + y / step) gets
    // source unit (sx + x, sy + y), for x, y multiples of the unit and step.
    uint32_t sx, sy, ox, oy, step;
    uint32_t (*convert)(uint32_t);
    bool routineMayServe;  // the routed target is served by a routine
};

const Row kRows[] = {
    // Portable unscaled, LINEAR: both origins ignored, so a routine may serve.
    {"unscaled LINEAR", hoxFormat_A8R8G8B8, hoxTiling_Linear, 512, 64, hoxFormat_A8R8G8B8, hoxTiling_Linear, 512, 64,
     5, 3, 64, 32, {7, 2, 64, 32}, 1.0f, 0, 0, 0, 0, 0, 1, identity, true},
    // Portable unscaled, tiled target: its origin applies; the routine stands aside.
    {"unscaled tiled target", hoxFormat_A8R8G8B8, hoxTiling_Linear, 512, 64, hoxFormat_A8R8G8B8, hoxTiling_Tiled4K,
     512, 64, 5, 3, 64, 32, {32, 8, 64, 32}, 1.0f, 0, 0, 0, 32, 8, 1, identity, false},
    // The same at origin (0, 0): nothing to apply, a routine serves.
    {"unscaled tiled target at 0", hoxFormat_A8R8G8B8, hoxTiling_Linear, 512, 64, hoxFormat_A8R8G8B8,
     hoxTiling_Tiled4K, 512, 64, 5, 3, 64, 32, {0, 0, 64, 32}, 1.0f, 0, 0, 0, 0, 0, 1, identity, true},
    // Portable unscaled, tiled source: srcX, srcY apply.
    {"unscaled tiled source", hoxFormat_A8R8G8B8, hoxTiling_Tiled2K, 512, 64, hoxFormat_A8R8G8B8, hoxTiling_Tiled2K,
     512, 64, 32, 16, 64, 32, {0, 0, 64, 32}, 1.0f, 0, 32, 16, 0, 0, 1, identity, false},
    // ... into a LINEAR target, whose origin does not.
    {"unscaled tiled source, LINEAR target", hoxFormat_A8R8G8B8, hoxTiling_Tiled2K, 512, 64, hoxFormat_A8R8G8B8,
     hoxTiling_Linear, 512, 64, 32, 16, 64, 32, {9, 4, 64, 32}, 1.0f, 0, 32, 16, 0, 0, 1, identity, false},
    // The X8B8G8R8 to A1R5G5B5 case: the target origin applies, the source's does not.
    {"X8B8G8R8 to A1R5G5B5", hoxFormat_X8B8G8R8, hoxTiling_Linear, 256, 32, hoxFormat_A1R5G5B5, hoxTiling_Linear, 256,
     40, 5, 3, 64, 32, {8, 2, 64, 32}, 1.0f, 0, 0, 0, 8, 2, 1, toA1R5G5B5, false},
    // Portable general, scaled: both origins apply, in every layout.
    {"general LINEAR", hoxFormat_A8R8G8B8, hoxTiling_Linear, 512, 64, hoxFormat_A8R8G8B8, hoxTiling_Linear, 512, 64,
     4, 2, 32, 16, {3, 1, 16, 8}, 0.5f, hoxTargetFlag_Scaled, 4, 2, 3, 1, 2, identity, false},
    {"general tiled", hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 512, 64, hoxFormat_A8R8G8B8, hoxTiling_Tiled2K, 512, 64,
     4, 2, 32, 16, {3, 1, 16, 8}, 0.5f, hoxTargetFlag_Scaled, 4, 2, 3, 1, 2, identity, false},
    // Block formats go the general way even unscaled: origins apply in LINEAR too.
    {"general blocks", hoxFormat_BLOCK64_A, hoxTiling_Linear, 512, 64, hoxFormat_BLOCK64_A, hoxTiling_Linear, 512, 64,
     8, 4, 256, 32, {16, 8, 256, 32}, 1.0f, 0, 8, 4, 16, 8, 1, identity, false},
};

struct Outcome {
    std::vector<uint8_t> bytes;
    bool servedByRoutine;
};

Outcome run(const Row &row, uint32_t extraFlags, GuardedSurface &source) {
    hoxContext *context = nullptr;
    EXPECT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    GuardedSurface target(row.targetFormat, row.targetTiling, row.targetPitch, row.targetHeight);
    std::memset(target.bytes(), 0xC3, target.size());
    TransferRequest request(source.desc(), row.srcX, row.srcY, row.width, row.height);
    request.addTarget(target.desc(), row.rect, row.scale, row.scale, row.flags | extraFlags);
    const uint32_t before = hox::transferCounters().targetsServedByRoutine;
    EXPECT_EQ(hoxSurface_RawTransfer(context, request.get()), hoxStatus_Ok);
    Outcome outcome{std::vector<uint8_t>(target.bytes(), target.bytes() + target.size()),
                    hox::transferCounters().targetsServedByRoutine != before};
    hoxContext_Destroy(context);
    return outcome;
}

TEST(OriginTable, EveryRowLandsWhereTheTableSaysOnEveryPath) {
    for (const Row &row : kRows) {
        GuardedSurface source(row.sourceFormat, row.sourceTiling, row.sourcePitch, row.sourceHeight);
        uint32_t state = 0x9E3779B9u;
        for (size_t i = 0; i < source.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            source.bytes()[i] = uint8_t(state >> 24);
        }
        const Outcome routed = run(row, 0, source);
        const Outcome portable = run(row, hoxTargetFlag_PortableOnly, source);
        EXPECT_EQ(routed.servedByRoutine, row.routineMayServe && hoxtest::kBuildMakesRoutines) << row.name;
        EXPECT_FALSE(portable.servedByRoutine) << row.name;
        EXPECT_TRUE(routed.bytes == portable.bytes) << row.name << ": the paths disagree";

        // The bytes landed where the table says.
        SurfaceDesc target = source.desc();
        target.format = row.targetFormat;
        target.tiling = row.targetTiling;
        target.pitch = row.targetPitch;
        target.height = row.targetHeight;
        const uint32_t unit = hoxtest::pixelsPerUnitSide(row.sourceFormat);
        const uint32_t sourceBytes = hoxtest::bytesPerUnit(row.sourceFormat);
        const uint32_t targetBytes = hoxtest::bytesPerUnit(row.targetFormat);
        uint32_t checked = 0;
        for (uint32_t y = 0; y < row.height; y += unit * row.step) {
            for (uint32_t x = 0; x < row.width; x += unit * row.step) {
                const uint8_t *from = source.bytes() + hoxtest::unitOffset(source.desc(), row.sx + x, row.sy + y);
                const uint8_t *to =
                    &portable.bytes[hoxtest::unitOffset(target, row.ox + x / row.step, row.oy + y / row.step)];
                if (sourceBytes > 4) {
                    EXPECT_EQ(std::memcmp(from, to, sourceBytes), 0) << row.name << " at " << x << ", " << y;
                } else {
                    EXPECT_EQ(readUnit(to, targetBytes), row.convert(readUnit(from, sourceBytes)) &
                                                              (targetBytes == 4 ? ~0u : (1u << 8 * targetBytes) - 1))
                        << row.name << " at " << x << ", " << y;
                }
                ++checked;
                if (HasFailure()) return;
            }
        }
        EXPECT_GT(checked, 0u);
    }
}

}  // namespace

namespace {

// Source and target in the same memory: the portable path reads and writes
// unit by unit, each unit read before the next is written, and that order
// defines the result; no routine serves such a target, so routed and
// portable-only targets get the same bytes.
TEST(OriginTable, SurfacesSharingMemoryHaveOneResult) {
    struct Case {
        uint32_t sourceFormat, targetFormat, tiling;
    };
    const Case cases[] = {
        {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hoxTiling_Linear},
        {hoxFormat_R5G6B5, hoxFormat_A8R8G8B8, hoxTiling_Linear},
        {hoxFormat_L8, hoxFormat_A8R8G8B8, hoxTiling_Linear},
        {hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8, hoxTiling_Tiled4K},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> results[2];
        for (uint32_t pass = 0; pass < 2; ++pass) {
            hoxContext *context = nullptr;
            ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
            GuardedSurface memory(c.sourceFormat, c.tiling, 512, 64);
            for (size_t i = 0; i < memory.size(); ++i) memory.bytes()[i] = uint8_t(i * 7 + (i >> 8));
            SurfaceDesc target = memory.desc();
            target.format = c.targetFormat;
            TransferRequest request(memory.desc(), 0, 0, 64, 32);
            request.addTarget(target, TargetRect{0, 0, 64, 32}, 1.0f, 1.0f,
                              pass == 0 ? 0u : uint32_t(hoxTargetFlag_PortableOnly));
            const uint32_t before = hox::transferCounters().targetsServedByRoutine;
            EXPECT_EQ(hoxSurface_RawTransfer(context, request.get()), hoxStatus_Ok);
            EXPECT_EQ(hox::transferCounters().targetsServedByRoutine, before);
            results[pass].assign(memory.bytes(), memory.bytes() + memory.size());
            hoxContext_Destroy(context);
        }
        EXPECT_TRUE(results[0] == results[1]) << std::hex << c.sourceFormat << " to " << c.targetFormat;
    }
}

}  // namespace
