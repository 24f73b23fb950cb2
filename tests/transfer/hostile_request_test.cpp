// Hostile requests through hoxSurface_RawTransfer: unusable scale factors,
// rectangles larger than their surfaces, negative sizes and origins, unknown
// formats and layouts, every flag combination. Every surface lies against
// no-access guard pages, so a stray access faults; the source and a
// bystander surface must come out unchanged, and the call must return 0
// without touching the context's status.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "hox.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;

// A small repeatable generator (xorshift32).
struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    template <typename T, size_t N>
    T pick(const T (&values)[N]) {
        return values[next() % N];
    }
    bool chance(uint32_t percent) { return next() % 100 < percent; }
};

const uint32_t kFormats[] = {
    hoxFormat_A8R8G8B8, hoxFormat_X8B8G8R8, hoxFormat_A1R5G5B5, hoxFormat_R5G6B5,   hoxFormat_L8,
    hoxFormat_A8,       hoxFormat_B8G8R8,   hoxFormat_LUM_ALPHA16, hoxFormat_R8G8B8A8, hoxFormat_A8B8G8R8,
    hoxFormat_RAW16,    hoxFormat_L4A4,     hoxFormat_BLOCK64_A, hoxFormat_BLOCK64_B, hoxFormat_BLOCK128_A,
    hoxFormat_BLOCK128_C,
    0x2016,      // format index 22
    0x20FF,      // format index 255
    0x000F,      // no pixel size
    0x0C0F,      // 12 bits per pixel
    0x400F,      // 64 bits per pixel
    0x0403,      // 4 bits per pixel without blocks
    0x30807,     // block kind 3
    0x50400,     // block kind 5
    0x1003,      // L8's index with 16 bits per pixel
    0xFFFFFFFF,
};
// Formats whose pairs mostly have a conversion, for requests meant to get far.
const uint32_t kPlainFormats[] = {hoxFormat_A8R8G8B8, hoxFormat_X8B8G8R8, hoxFormat_A1R5G5B5, hoxFormat_R5G6B5,
                                  hoxFormat_L8,       hoxFormat_A8,       hoxFormat_B8G8R8,   hoxFormat_LUM_ALPHA16,
                                  hoxFormat_A4R4G4B4, hoxFormat_L4A4,     hoxFormat_BLOCK64_A, hoxFormat_BLOCK128_A};
const uint32_t kTilings[] = {0, 0, 1, 2, 3, 0xFFFFFFFF};
const uint32_t kPitches[] = {0, 1, 3, 8, 16, 32, 48, 64, 96, 128};
const uint32_t kHeights[] = {0, 1, 3, 4, 8, 12, 16};
const uint32_t kPlainPitches[] = {16, 32, 64, 128};
const uint32_t kPlainHeights[] = {4, 8, 16};
const uint32_t kSourceOrigins[] = {0, 0, 1, 3, 5, 31, 0x7FFFFFFF, 0xFFFFFFF0};
const uint32_t kSourceSizes[] = {0, 1, 3, 4, 8, 16, 32, 64, 100, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
const int32_t kRectOrigins[] = {0, 0, 1, 3, -1, -4, 5, 1000, INT32_MIN, INT32_MAX};
const int32_t kRectSizes[] = {0, 1, 4, 7, 8, 16, 31, 32, 64, 65536, -1, -8, INT32_MIN, INT32_MAX};
const float kFactors[] = {1.0f,  1.0f,   0.5f,     0.25f,   2.0f,    4.0f,
                          0.1f,  1.5f,   0.0f,     -0.0f,   -1.0f,   std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                          1e-40f, 1e-30f, 1e30f,    3.4e38f, 16.0f,   0.0625f};
const float kUsableFactors[] = {1.0f, 1.0f, 0.5f, 0.25f, 0.1f, 0.3f, 2.0f, 4.0f, 0.0625f};

struct HostileTarget {
    std::unique_ptr<GuardedSurface> surface;
    TargetRect rect;
    float scaleX;
    float scaleY;
    uint32_t flags;
};

// A surface of any format, layout and size, or (plain) one of a known
// format and layout whose size is a whole number of pixels.
std::unique_ptr<GuardedSurface> randomSurface(Random &random, bool plain, uint32_t format, bool endAligned) {
    auto surface = plain ? std::make_unique<GuardedSurface>(format, random.next() % 3, random.pick(kPlainPitches),
                                                            random.pick(kPlainHeights), endAligned)
                         : std::make_unique<GuardedSurface>(random.pick(kFormats), random.pick(kTilings),
                                                            random.pick(kPitches), random.pick(kHeights), endAligned);
    for (size_t i = 0; i < surface->size(); ++i) surface->bytes()[i] = static_cast<uint8_t>(random.next());
    return surface;
}

// Width in pixels as the library derives it, for requests that fit.
uint32_t widthOf(const SurfaceDesc &d) {
    uint32_t bits = (d.format >> 8) & 0xFF;
    return bits == 0 ? 0 : d.pitch * 8 / bits;
}

TEST(HostileRequestSweep, NoCrashNoStrayWriteSourceUnchanged) {
    hoxContext *context = nullptr;
    ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok);
    const hoxStatus kStatusMark = 0x5EED;
    Random random{0x12345678u};
    GuardedSurface bystander(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 4);
    bystander.fill(0xB7);
    const std::vector<uint8_t> bystanderBytes = bystander.snapshot();

    for (int iteration = 0; iteration < 10000; ++iteration) {
        // Most requests are coherent (known formats and layouts, sizes taken
        // from the surfaces, small origins, usable factors) so that they get
        // past the first refusals and write; the rest are anything at all.
        bool coherent = random.chance(70);
        // Some are shaped for the X8B8G8R8 to A1R5G5B5 fast case.
        bool fastShaped = coherent && random.chance(10);
        uint32_t sourceFormat = fastShaped ? uint32_t{hoxFormat_X8B8G8R8} : random.pick(kPlainFormats);
        auto source = randomSurface(random, coherent, sourceFormat, iteration % 2 == 0);
        const SurfaceDesc &sd = source->desc();
        if (fastShaped) source->desc().tiling = hoxTiling_Linear;
        // Coherent sizes: the surface's, parts of it, or more (wrapping).
        const uint32_t w = widthOf(sd), h = sd.height;
        const uint32_t widths[] = {w, w, w / 2, w / 4, 2 * w, w + 1, w - 1};
        const uint32_t heights[] = {h, h, h / 2, 2 * h, h - 1};
        uint32_t srcWidth = fastShaped ? w : coherent ? random.pick(widths) : random.pick(kSourceSizes);
        uint32_t srcHeight = fastShaped ? h : coherent ? random.pick(heights) : random.pick(kSourceSizes);
        uint32_t srcX = coherent ? random.next() % 4 : random.pick(kSourceOrigins);
        uint32_t srcY = coherent ? random.next() % 4 : random.pick(kSourceOrigins);

        std::vector<HostileTarget> targets;
        uint32_t count = 1 + random.next() % 3;
        for (uint32_t t = 0; t < count; ++t) {
            HostileTarget target;
            uint32_t format = fastShaped ? uint32_t{hoxFormat_A1R5G5B5}
                              : random.chance(40) ? sourceFormat
                                                  : random.pick(kPlainFormats);
            target.surface = randomSurface(random, coherent, format, (iteration + t) % 2 == 1);
            if (fastShaped) target.surface->desc().tiling = hoxTiling_Linear;
            const SurfaceDesc &td = target.surface->desc();
            if (coherent && random.chance(60)) {
                // Same size as the source rectangle, or a multiple of it.
                int32_t m = random.chance(50) ? 1 : 2;
                target.rect = {static_cast<int32_t>(random.next() % 4), static_cast<int32_t>(random.next() % 4),
                               static_cast<int32_t>(srcWidth) * m, static_cast<int32_t>(srcHeight) * m};
            } else if (coherent) {
                target.rect = {0, 0, static_cast<int32_t>(widthOf(td)), static_cast<int32_t>(td.height)};
            } else {
                target.rect = {random.pick(kRectOrigins), random.pick(kRectOrigins), random.pick(kRectSizes),
                               random.pick(kRectSizes)};
            }
            bool usable = coherent && random.chance(80);
            target.scaleX = usable ? random.pick(kUsableFactors) : random.pick(kFactors);
            target.scaleY = random.chance(30) ? target.scaleX : usable ? random.pick(kUsableFactors) : random.pick(kFactors);
            // Every combination of the two defined bits, sometimes with others.
            target.flags = (random.next() & 3u) | (random.chance(20) ? random.next() & ~3u : 0u);
            targets.push_back(std::move(target));
        }

        TransferRequest request(sd, srcX, srcY, srcWidth, srcHeight);
        for (HostileTarget &t : targets) request.addTarget(t.surface->desc(), t.rect, t.scaleX, t.scaleY, t.flags);
        const std::vector<uint8_t> sourceBytes = source->snapshot();
        context->status = kStatusMark;

        ASSERT_EQ(hoxSurface_RawTransfer(context, request.get()), hoxStatus_Ok) << "iteration " << iteration;
        ASSERT_EQ(context->status, kStatusMark) << "iteration " << iteration;
        ASSERT_EQ(source->snapshot(), sourceBytes) << "source written, iteration " << iteration;
        ASSERT_EQ(bystander.snapshot(), bystanderBytes) << "iteration " << iteration;
    }
    EXPECT_EQ(hoxContext_Destroy(context), hoxStatus_Ok);
}

// Targets refused before anything is written: each is left exactly as it was.
TEST(HostileRequestSweep, RefusedTargetsAreLeftUntouched) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        int32_t width, height;
        float scaleX, scaleY;
        uint32_t flags;
    };
    const Case cases[] = {
        {"scaled, zero factor", 16, 16, 0.0f, 1.0f, hoxTargetFlag_Scaled},
        {"scaled, negative factor", 16, 16, 1.0f, -0.5f, hoxTargetFlag_Scaled},
        {"scaled, infinite factor", 16, 16, inf, 1.0f, hoxTargetFlag_Scaled},
        {"scaled, NaN factor, portable-only", 8, 8, nan, nan, hoxTargetFlag_Scaled | hoxTargetFlag_PortableOnly},
        {"unscaled, NaN factor in the general walk", 12, 16, nan, 1.0f, 0},
        {"unscaled, factor making the step 0", 12, 16, 2.0f, 1.0f, 0},
        {"rectangle far larger than the surface", 4096, 4096, 1.0f, 1.0f, 0},
        {"negative rectangle larger by area", -4096, 16, 1.0f, 1.0f, 0},
    };
    for (const Case &c : cases) {
        GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 16);
        GuardedSurface dst(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 16, false);
        src.fill(0x31);
        dst.fill(0xC4);
        TransferRequest request(src.desc(), 0, 0, 16, 16);
        request.addTarget(dst.desc(), {0, 0, c.width, c.height}, c.scaleX, c.scaleY, c.flags);
        EXPECT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok) << c.what;
        for (uint8_t b : dst.snapshot()) ASSERT_EQ(b, 0xC4) << c.what;
    }
}

}  // namespace
