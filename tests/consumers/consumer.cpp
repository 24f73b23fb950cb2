// A C++11 host of the installed library, built through pkg-config: converts
// a 16 x 4 L8 ramp into an A8R8G8B8 and an R5G6B5 target in one request and
// checks every pixel.
#include <hox.h>

#include <array>
#include <cstdio>
#include <vector>

int main() {
    const uint32_t width = 16, height = 4;
    std::vector<uint8_t> source(width * height);
    // The 64 values run from 0 to 252 in steps of 4, so none wraps in a byte and no two are equal;
    // a pixel written to the wrong place therefore fails the comparison.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 4);
    std::vector<uint8_t> argb(width * height * 4, 0), rgb565(width * height * 2, 0);

    hoxContext *context = nullptr;
    if (hoxContext_Create(0, &context) != hoxStatus_Ok) return 1;
    hoxSurface_Component_Initialise(context);

    // Entry n of targets, rects, scale and flags together describes target n. The request stores
    // only pointers to these arrays, so they must stay alive until the transfer returns.
    std::array<SurfaceDesc, 2> targets{};
    targets[0] = SurfaceDesc{0, hoxFormat_A8R8G8B8, hoxTiling_Linear, argb.data(), height, width * 4, 0, 0};
    targets[1] = SurfaceDesc{0, hoxFormat_R5G6B5, hoxTiling_Linear, rgb565.data(), height, width * 2, 0, 0};
    std::array<TargetRect, 2> rects{};
    rects[0] = rects[1] = TargetRect{0, 0, int32_t(width), int32_t(height)};
    std::array<float, 2> scale{{1.0f, 1.0f}};
    std::array<uint32_t, 2> flags{{0, 0}};
    // The empty braces zero the request, which leaves srcX and srcY at 0 without assigning them.
    RawTransferRequest request{};
    request.source = SurfaceDesc{0, hoxFormat_L8, hoxTiling_Linear, source.data(), height, width, 0, 0};
    request.srcWidth = width;
    request.srcHeight = height;
    request.targetCount = 2;
    request.targets = targets.data();
    request.targetRects = rects.data();
    request.scaleX = request.scaleY = scale.data();
    request.targetFlags = flags.data();
    if (hoxSurface_RawTransfer(context, &request) != hoxStatus_Ok) return 2;

    for (size_t i = 0; i < source.size(); ++i) {
        uint32_t l = source[i];
        // Bytes are joined lowest first. The top one is widened before its shift because a uint8_t
        // promotes to int, where 0xFF << 24 does not fit.
        uint32_t got = argb[4 * i] | argb[4 * i + 1] << 8 | argb[4 * i + 2] << 16 | uint32_t(argb[4 * i + 3]) << 24;
        if (got != (0xFF000000u | l << 16 | l << 8 | l)) {
            std::fprintf(stderr, "A8R8G8B8 pixel %zu: 0x%08X\n", i, got);
            return 3;
        }
        uint32_t got16 = rgb565[2 * i] | rgb565[2 * i + 1] << 8;
        // Each channel keeps its high bits: pixel 25 has l = 100, giving 12, 25 and 12, packed as
        // 0x632C.
        if (got16 != ((l >> 3) << 11 | (l >> 2) << 5 | l >> 3)) {
            std::fprintf(stderr, "R5G6B5 pixel %zu: 0x%04X\n", i, got16);
            return 4;
        }
    }
    hoxSurface_Component_Terminate(context);
    hoxContext_Destroy(context);
    std::puts("consumer (C++, pkg-config): 128 pixels converted and checked");
    return 0;
}
