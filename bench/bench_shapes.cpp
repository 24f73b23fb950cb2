// Shapes whose path depends on more than the format pair: a 1920 x 1080 frame
// into tiled targets (1080 rows are not whole tiles; the same frame padded to
// 1088 rows beside it), and conversions into RAW16, which write zeros and are
// cheapest on the portable path. Each default run is checked against the
// portable path's bytes before it is timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_internals.h"
#include "bench_support.h"

namespace hoxbench {
namespace {

struct ShapeCase {
    const char *name;
    uint32_t sourceFormat;
    uint32_t targetFormat;
    uint32_t targetTiling;
    uint32_t width;
    uint32_t height;         // rows transferred
    uint32_t surfaceHeight;  // rows of the target surface
};

constexpr ShapeCase kShapeCases[] = {
    {"frame_1920x1080_A8R8G8B8_to_TILED_2K", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hoxTiling_Tiled2K, 1920, 1080, 1088},
    {"frame_1920x1088_A8R8G8B8_to_TILED_2K", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hoxTiling_Tiled2K, 1920, 1088, 1088},
    {"frame_1920x1080_A8R8G8B8_to_TILED_4K", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 1920, 1080, 1088},
    {"frame_1920x1088_A8R8G8B8_to_TILED_4K", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 1920, 1088, 1088},
    {"frame_1920x1080_A8R8G8B8_to_R5G6B5_TILED_2K", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hoxTiling_Tiled2K, 1920, 1080, 1088},
    {"frame_1920x1088_A8R8G8B8_to_R5G6B5_TILED_2K", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hoxTiling_Tiled2K, 1920, 1088, 1088},
    {"raw16_1024x1024_A8R8G8B8_to_RAW16", hoxFormat_A8R8G8B8, hoxFormat_RAW16, hoxTiling_Linear, 1024, 1024, 1024},
    {"raw16_1024x1024_R5G6B5_to_RAW16", hoxFormat_R5G6B5, hoxFormat_RAW16, hoxTiling_Linear, 1024, 1024, 1024},
    {"raw16_1024x1024_L8_to_RAW16", hoxFormat_L8, hoxFormat_RAW16, hoxTiling_Linear, 1024, 1024, 1024},
};
constexpr uint32_t kShapeCount = sizeof(kShapeCases) / sizeof(kShapeCases[0]);

struct ShapeBuffers {
    Buffer source;
    Buffer target;
    size_t targetBytes;
    std::string failure;  // why the case is not timed, or empty
    std::string path;     // what served the default run
};
ShapeBuffers g_shapes[kShapeCount];

void buildShapeRequest(BenchRequest &request, uint32_t i, bool portableOnly) {
    const ShapeCase &c = kShapeCases[i];
    ShapeBuffers &b = g_shapes[i];
    beginRequest(request, makeSurface(c.sourceFormat, hoxTiling_Linear, b.source.get(), c.width, c.height),
                 c.width, c.height);
    addTarget(request, makeSurface(c.targetFormat, c.targetTiling, b.target.get(), c.width, c.surfaceHeight),
              portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
}

// The default run must write what the portable path writes; both start from
// the same prefill (rows past the rectangle keep it on both).
void checkShape(uint32_t i) {
    const ShapeCase &c = kShapeCases[i];
    ShapeBuffers &b = g_shapes[i];
    const size_t sourceBytes = size_t(c.width) * c.height * bytesPerPixel(c.sourceFormat);
    b.targetBytes = size_t(c.width) * c.surfaceHeight * bytesPerPixel(c.targetFormat);
    b.source = allocateBuffer(sourceBytes);
    b.target = allocateBuffer(b.targetBytes);
    fillRandom(b.source.get(), sourceBytes, 1920 + i);
    BenchRequest request;
    std::memset(b.target.get(), 0x5A, b.targetBytes);
    buildShapeRequest(request, i, true);
    transfer(request);
    std::string portable(reinterpret_cast<const char *>(b.target.get()), b.targetBytes);
    std::memset(b.target.get(), 0x5A, b.targetBytes);
    buildShapeRequest(request, i, false);
    const PathCounts before = readPathCounts();
    transfer(request);
    b.path = pathName(countsSince(before));
    if (std::memcmp(portable.data(), b.target.get(), b.targetBytes) != 0)
        b.failure = "default and portable bytes differ";
}

void benchShape(benchmark::State &state, uint32_t i, bool portableOnly) {
    ShapeBuffers &b = g_shapes[i];
    if (!b.failure.empty()) {
        state.SkipWithError(b.failure.c_str());
        for (auto _ : state) {
        }
        return;
    }
    BenchRequest request;
    buildShapeRequest(request, i, portableOnly);
    for (auto _ : state) {
        transfer(request);
        benchmark::ClobberMemory();
    }
    if (!portableOnly) state.SetLabel(b.path);
    const ShapeCase &c = kShapeCases[i];
    state.SetItemsProcessed(int64_t(state.iterations()) * c.width * c.height);
}

}  // namespace

void registerShapeBenchmarks() {
    for (uint32_t i = 0; i < kShapeCount; ++i) {
        checkShape(i);
        for (bool portableOnly : {false, true}) {
            const std::string name = std::string("shapes/") + kShapeCases[i].name +
                                     (portableOnly ? "/hox_portable" : "/hox_generated");
            benchmark::RegisterBenchmark(name.c_str(), [i, portableOnly](benchmark::State &s) {
                benchShape(s, i, portableOnly);
            })->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace hoxbench
