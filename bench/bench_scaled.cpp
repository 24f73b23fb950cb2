// Scaled and repeated targets on the portable general path against pixman's
// nearest-filter scaling and REPEAT_NORMAL, both with PIXMAN_OP_SRC.
//
// The two sample differently (pixman takes the pixel nearest a target
// pixel's centre, HOX the last source unit its walk lands on a target
// pixel), so their bytes are not compared. What is checked before timing: HOX
// writes exactly what its unit-by-unit walk writes, and every target pixel.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_internals.h"
#include "bench_support.h"
#include "portable/portable_general.h"
#include "format/routine_key.h"

namespace hoxbench {

namespace {

// Sides in pixels of square surfaces. The repeat cases cover 1024 with a source of 64, so 1024 /
// 64 = 16 copies lie along each axis.
constexpr uint32_t kScaledSource = 2048;
constexpr uint32_t kRepeatSource = 64;
constexpr uint32_t kRepeatTarget = 1024;

// Each case gives its formats twice, for HOX and for pixman. The two codes of a pair must describe
// the same pixel layout, because both libraries read the same source buffer and write the same
// target buffer.
struct ScaledCase {
    const char *name;
    uint32_t sourceFormat;
    uint32_t targetFormat;
    pixman_format_code_t pixmanSource;
    pixman_format_code_t pixmanTarget;
    float factor;          // 0 for the repeat case
};

const ScaledCase kScaledCases[] = {
    {"scaled/A8R8G8B8_to_R5G6B5/0.5", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5, 0.5f},
    {"scaled/A8R8G8B8_to_A8R8G8B8/0.5", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8, 0.5f},
    {"scaled/A8R8G8B8_to_R5G6B5/0.75", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5, 0.75f},
    {"scaled/A8R8G8B8_to_A8R8G8B8/0.75", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8, 0.75f},
    {"scaled/A8R8G8B8_to_R5G6B5/0.3", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5, 0.3f},
    {"scaled/A8R8G8B8_to_A8R8G8B8/0.3", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8, 0.3f},
    {"repeat/64x64_across_1024_A8R8G8B8", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8, 0.0f},
    {"repeat/64x64_across_1024_A8R8G8B8_to_R5G6B5", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5, 0.0f},
};
constexpr uint32_t kScaledCaseCount = sizeof(kScaledCases) / sizeof(kScaledCases[0]);

// A factor of exactly 0 marks a repeat case. Code that uses the factor as a scale has to test for
// this first, since the pixman setup divides by it.
uint32_t sourceSide(const ScaledCase &c) { return c.factor == 0.0f ? kRepeatSource : kScaledSource; }
// The product is cut to a whole pixel: 2048 * 0.5 gives 1024 and 2048 * 0.75 gives 1536, while
// 2048 * 0.3 is about 614.4 and gives 614.
uint32_t targetSide(const ScaledCase &c) {
    return c.factor == 0.0f ? kRepeatTarget : uint32_t(float(kScaledSource) * c.factor);
}

// targetBytes counts the pixels only; the target allocation is larger by kCanaryBytes.
struct ScaledBuffers {
    Buffer source;
    Buffer target;
    size_t targetBytes;
};
// Indexed like kScaledCases. Registration fills the entries and the benchmarks use them later by
// index, so they have to outlive registration. All variants of a case share one source and one
// target.
ScaledBuffers g_scaled[kScaledCaseCount];

// HOX on the default tier's row functions and on the SSE2 tier's (as on a
// processor without AVX2), and pixman.
enum ScaledImpl { ScaledHox, ScaledHoxSse2, ScaledHoxSse41, ScaledPixman };
// Indexed by ScaledImpl, so the order must follow the enum.
const char *const kScaledImplNames[] = {"/hox_portable", "/hox_portable_sse2", "/hox_portable_sse41", "/pixman"};
// One text per case and HOX variant, empty when the check passed. The second index has no place
// for ScaledPixman, whose value is 3.
std::string g_scaledProblems[kScaledCaseCount][3];

// hoxTier_Portable stands here for "leave the default tier alone"; ScaledTier never switches to
// it.
hoxCodeTier scaledTier(ScaledImpl impl) {
    return impl == ScaledHoxSse2 ? hoxTier_SSE2 : impl == ScaledHoxSse41 ? hoxTier_SSE41 : hoxTier_Portable;
}

// The code tier, and so the row functions, of a HOX variant while it lives.
struct ScaledTier {
    // Must stay declared before active: members are initialised in declaration order, and the
    // initialiser of active reads switched.
    bool switched;
    // The tier switchTier reported, which differs from the one asked for when the processor lacks
    // it. Registration compares the two.
    hoxCodeTier active;
    explicit ScaledTier(ScaledImpl impl)
        : switched(scaledTier(impl) != hoxTier_Portable),
          active(switched ? switchTier(scaledTier(impl)) : defaultTier()) {}
    ~ScaledTier() {
        if (switched) switchTier(defaultTier());
    }
};

// The buffers of case i must be allocated before this is called, as the surfaces take their raw
// pointers.
void buildScaledRequest(BenchRequest &request, uint32_t i) {
    const ScaledCase &c = kScaledCases[i];
    const uint32_t s = sourceSide(c), t = targetSide(c);
    beginRequest(request, makeSurface(c.sourceFormat, hoxTiling_Linear, g_scaled[i].source.get(), s, s), s, s);
    addTarget(request, makeSurface(c.targetFormat, hoxTiling_Linear, g_scaled[i].target.get(), t, t),
              hoxTargetFlag_Scaled | hoxTargetFlag_PortableOnly);
    // The rectangle spans the whole target. A repeat case keeps scale 1 and gets its copies from a
    // rectangle larger than the source: 1024 against 64.
    request.rects[0] = TargetRect{0, 0, int32_t(t), int32_t(t)};
    request.scaleX[0] = request.scaleY[0] = c.factor == 0.0f ? 1.0f : c.factor;
}

// HOX's bytes against its unit walk, and every target pixel written.
std::string checkScaled(uint32_t i) {
    // Runs on whatever code tier is active, so the caller holds a ScaledTier around the call.
    ScaledBuffers &b = g_scaled[i];
    BenchRequest request;
    buildScaledRequest(request, i);
    std::memset(b.target.get(), kCanaryByte, b.targetBytes);
    transfer(request);
    // Copied out because the unit walk below writes into the same target buffer.
    std::vector<uint8_t> served(b.target.get(), b.target.get() + b.targetBytes);
    std::memset(b.target.get(), kCanaryByte, b.targetBytes);
    // The walk takes its repeat counts from the key packed from this same request, so both runs
    // describe the same work.
    const hox::RoutineKey key = hox::packRoutineKey(&request.raw, 0);
    hox::portableTransferByUnits(nullptr, &request.raw, 0, {hox::keyRepeatCountX(key), hox::keyRepeatCountY(key)});
    if (std::memcmp(served.data(), b.target.get(), b.targetBytes) != 0)
        return "HOX's output differs from its unit-by-unit walk";
    // A pixel that holds the fill after a transfer from either of two fills
    // was not written.
    std::memset(b.target.get(), 0x3C, b.targetBytes);
    // Same request over a different fill: a pixel left alone now holds 0x3C where the saved copy
    // holds the canary byte, so the comparison below finds it.
    transfer(request);
    const uint32_t bytes = bytesPerPixel(kScaledCases[i].targetFormat);
    for (size_t p = 0; p < b.targetBytes; p += bytes)
        if (std::memcmp(&served[p], b.target.get() + p, bytes) != 0) return "a target pixel was not written";
    return "";
}

pixman_image_t *pixmanSource(uint32_t i) {
    const ScaledCase &c = kScaledCases[i];
    const uint32_t s = sourceSide(c);
    // pixman uses the caller's memory in place and takes the stride in bytes, which it requires to
    // be a multiple of 4. The narrowest row here, 614 pixels of 16 bits, is 1228 bytes and fits.
    pixman_image_t *image = pixman_image_create_bits(c.pixmanSource, int(s), int(s),
                                                     reinterpret_cast<uint32_t *>(g_scaled[i].source.get()),
                                                     int(s * bytesPerPixel(c.sourceFormat)));
    if (c.factor == 0.0f) {
        // Without a repeat mode, pixman reads everything outside the 64 x 64 source as
        // transparent.
        pixman_image_set_repeat(image, PIXMAN_REPEAT_NORMAL);
    } else {
        pixman_transform_t transform;
        // A pixman transform maps target coordinates to source coordinates, so it needs the
        // inverse of the factor: 0.5 becomes a step of 2.0 source pixels per target pixel.
        const pixman_fixed_t inverse = pixman_double_to_fixed(1.0 / double(c.factor));
        pixman_transform_init_scale(&transform, inverse, inverse);
        pixman_image_set_transform(image, &transform);
        pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    return image;
}

void benchScaled(benchmark::State &state, uint32_t i, ScaledImpl impl) {
    const ScaledCase &c = kScaledCases[i];
    const uint32_t t = targetSide(c);
    const bool pixman = impl == ScaledPixman;
    // The pixman test must come first, since g_scaledProblems has no entry for that variant.
    if (!pixman && !g_scaledProblems[i][impl].empty()) {
        state.SkipWithError(g_scaledProblems[i][impl].c_str());
        for (auto _ : state) {
        }
        return;
    }
    if (pixman) {
        pixman_image_t *source = pixmanSource(i);
        pixman_image_t *target = pixman_image_create_bits(
            c.pixmanTarget, int(t), int(t), reinterpret_cast<uint32_t *>(g_scaled[i].target.get()),
            int(t * bytesPerPixel(c.targetFormat)));
        for (auto _ : state) {
            pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, int(t), int(t));
            benchmark::ClobberMemory();
        }
        // Drops only the image objects; the pixel memory still belongs to g_scaled and serves the
        // other variants.
        pixman_image_unref(source);
        pixman_image_unref(target);
        state.SetLabel(c.factor == 0.0f ? "pixman SRC, REPEAT_NORMAL" : "pixman SRC, nearest-filter scale");
    } else {
        // Has to live across the whole timing loop; its destructor then restores the default tier
        // for the next benchmark.
        const ScaledTier tier(impl);
        BenchRequest request;
        buildScaledRequest(request, i);
        for (auto _ : state) {
            transfer(request);
            benchmark::ClobberMemory();
        }
        state.SetLabel("portable general path");
    }
    // Counts target pixels, not source pixels, for both libraries, so their rates compare directly
    // within a case.
    state.SetItemsProcessed(int64_t(state.iterations()) * t * t);
}

}  // namespace

void registerScaledBenchmarks() {
    for (uint32_t i = 0; i < kScaledCaseCount; ++i) {
        const ScaledCase &c = kScaledCases[i];
        const uint32_t s = sourceSide(c), t = targetSide(c);
        g_scaled[i].source = allocateBuffer(size_t(s) * s * bytesPerPixel(c.sourceFormat));
        g_scaled[i].targetBytes = size_t(t) * t * bytesPerPixel(c.targetFormat);
        g_scaled[i].target = allocateBuffer(g_scaled[i].targetBytes + kCanaryBytes);
        fillRandom(g_scaled[i].source.get(), size_t(s) * s * bytesPerPixel(c.sourceFormat), 4242 + i);
        for (ScaledImpl impl : {ScaledHox, ScaledHoxSse2, ScaledHoxSse41}) {
            // Scoped to one pass of the loop, so the default tier is back before the next variant
            // is checked.
            const ScaledTier tier(impl);
            std::string &problem = g_scaledProblems[i][impl];
            // The check runs only on the tier asked for. Otherwise a fallback tier's result would
            // be recorded under this variant's name.
            problem = tier.switched && tier.active != scaledTier(impl)
                          ? "this processor has no such code tier"
                          : checkScaled(i);
            benchmark::AddCustomContext(std::string("scaled check:") + c.name + kScaledImplNames[impl],
                                        problem.empty() ? "ok" : problem);
        }
        // A variant with a problem is still registered; benchScaled then reports the text as an
        // error instead of timing it.
        for (ScaledImpl impl : {ScaledHox, ScaledHoxSse2, ScaledHoxSse41, ScaledPixman})
            benchmark::RegisterBenchmark((std::string(c.name) + kScaledImplNames[impl]).c_str(),
                                         [i, impl](benchmark::State &st) { benchScaled(st, i, impl); })
                ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace hoxbench
