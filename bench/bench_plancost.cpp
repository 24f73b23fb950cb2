// The measurements behind the plan's row costs: for each pair (copies among
// them) and wide tier the capability table may give the row functions, the
// tier's routine (the measured costs left out, so the plan takes it) beside
// the rows
// (PortableOnly) over whole tiles (256 and 1024 square) and a target that
// is not whole tiles (1366 x 768: body by routine, edges by rows), and at
// 4096 square for the pairs of the table. Run
// these again after a change to the routines or the row functions and set
// kMeasuredRowCosts (src/transfer/capability_table.cpp) from them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_internals.h"
#include "bench_support.h"
#include "transfer/capability_table.h"

namespace hoxbench {
namespace {

struct CostPair {
    uint32_t source, target;
};
constexpr CostPair kCostPairs[] = {
    {hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8},
    {hoxFormat_R5G6B5, hoxFormat_R5G6B5},
    {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5},
    {hoxFormat_R5G6B5, hoxFormat_A8R8G8B8},
    {hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8},
    {hoxFormat_A8R8G8B8, hoxFormat_A1R5G5B5},
};
struct CostShape {
    const char *name;
    uint32_t width, height;
};
// 4096 square (beyond the last-level cache: the routine streams its stores)
// for the pairs the table may give the rows, whose facts hold only below
// the streaming threshold.
constexpr CostShape kCostShapes[] = {{"256", 256, 256}, {"1024", 1024, 1024}, {"1366x768", 1366, 768}, {"4096", 4096, 4096}};

bool shapeTimedFor(CostPair pair, CostShape shape) {
    if (shape.width < 4096) return true;
    auto listed = [](uint32_t f) { return f == hoxFormat_A8R8G8B8 || f == hoxFormat_R5G6B5; };
    return listed(pair.source) && listed(pair.target);
}

enum class Form { Routine, Rows };

void benchCost(benchmark::State &state, CostPair pair, CostShape shape, hoxCodeTier tier, Form form) {
    if (switchTier(tier) != tier) {
        switchTier(defaultTier());
        state.SkipWithError("this processor has no such code tier");
        for (auto _ : state) {
        }
        return;
    }
    Buffer source = allocateBuffer(size_t(shape.width) * shape.height * bytesPerPixel(pair.source));
    Buffer target = allocateBuffer(size_t(shape.width) * shape.height * bytesPerPixel(pair.target));
    fillRandom(source.get(), size_t(shape.width) * shape.height * bytesPerPixel(pair.source), shape.width);
    BenchRequest request;
    beginRequest(request, makeSurface(pair.source, hoxTiling_Linear, source.get(), shape.width, shape.height),
                 shape.width, shape.height);
    addTarget(request, makeSurface(pair.target, hoxTiling_Linear, target.get(), shape.width, shape.height),
              form == Form::Rows ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
    hox::applyMeasuredRowCosts(false);
    const PathCounts before = readPathCounts();
    transfer(request);
    const std::string path = pathName(countsSince(before));
    for (auto _ : state) {
        transfer(request);
        benchmark::ClobberMemory();
    }
    hox::applyMeasuredRowCosts(true);
    switchTier(defaultTier());
    state.SetLabel(path);
    state.SetItemsProcessed(int64_t(state.iterations()) * shape.width * shape.height);
}

}  // namespace

void registerPlanCostBenchmarks() {
    const struct {
        hoxCodeTier tier;
        const char *name;
    } tiers[] = {{hoxTier_SSE2, "sse2"}, {hoxTier_SSE41, "sse41"}, {hoxTier_AVX2, "avx2"}};
    for (const CostPair &pair : kCostPairs) {
        for (const CostShape &shape : kCostShapes) {
            if (!shapeTimedFor(pair, shape)) continue;
            for (const auto &t : tiers) {
                for (Form form : {Form::Routine, Form::Rows}) {
                    const std::string name = std::string("plancost/") + formatName(pair.source) + "_to_" +
                                             formatName(pair.target) + "/" + shape.name + "/" + t.name +
                                             (form == Form::Routine ? "/routine" : "/rows");
                    const hoxCodeTier tier = t.tier;
                    benchmark::RegisterBenchmark(name.c_str(), [pair, shape, tier, form](benchmark::State &s) {
                        benchCost(s, pair, shape, tier, form);
                    })->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
}

}  // namespace hoxbench
