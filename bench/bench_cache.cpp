#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_checks.h"
#include "bench_internals.h"
#include "bench_support.h"

namespace hoxbench {
namespace {

// A 128 x 1 transfer is whole tiles for every LINEAR format used here (32,
// 64 and 128 pixels per tile), so each one can get a routine.
constexpr uint32_t kWidth = 128;
constexpr uint32_t kCacheCapacity = 64;

// The routine measured: A8R8G8B8 -> R5G6B5. Keys differ only in the two
// variant words, which change the key and nothing of the routine itself.
constexpr uint32_t kMeasuredTarget = hoxFormat_R5G6B5;
// Other targets, to fill the cache with keys of their own.
constexpr uint32_t kFillerTargets[] = {hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4, hoxFormat_A8B8G8R8,
                                       hoxFormat_L8};
static_assert(sizeof(kFillerTargets) / sizeof(kFillerTargets[0]) * 16 == kCacheCapacity,
              "fillers fill the cache exactly");

struct CacheBuffers {
    Buffer source;
    Buffer target;
};
CacheBuffers g_cache;

void buildVariantRequest(TransferSpec &spec, uint32_t targetFormat, uint32_t sourceVariant,
                         uint32_t targetVariant) {
    SurfaceDesc source = makeSurface(hoxFormat_A8R8G8B8, hoxTiling_Linear, g_cache.source.get(), kWidth, 1);
    source.variant = sourceVariant;
    SurfaceDesc target = makeSurface(targetFormat, hoxTiling_Linear, g_cache.target.get(), kWidth, 1);
    target.variant = targetVariant;
    beginRequest(spec, source, kWidth, 1);
    addTarget(spec, target, 0);
}

// Transfers once under every filler key, so that the cache is full and the
// keys measured below are never among the entries ahead of the last one.
void fillCache() {
    TransferSpec spec;
    for (uint32_t f : kFillerTargets)
        for (uint32_t v = 0; v < 16; ++v) {
            buildVariantRequest(spec, f, v & 3, v >> 2);
            transfer(spec);
        }
}

ImplCheck g_cacheCheck;

void checkCacheRequest() {
    g_cache.source = allocateBuffer(kWidth * 4);
    g_cache.target = allocateBuffer(kWidth * 2 + kCanaryBytes);
    fillRandom(g_cache.source.get(), kWidth * 4, 555);
    TransferSpec spec;
    buildVariantRequest(spec, kMeasuredTarget, 0, 0);
    g_cacheCheck = coverageCheck(runCovered(spec), 1);
    benchmark::AddCustomContext("check:cache/transfer_128x1_A8R8G8B8_to_R5G6B5", encodeCheck(g_cacheCheck));
}

bool skipUnlessChecked(benchmark::State &state) {
    if (checkAllowsTiming(g_cacheCheck.status)) return false;
    state.SkipWithError(g_cacheCheck.note.c_str());
    for (auto _ : state) {
    }
    return true;
}

// Says what the counters saw per iteration, so a hit that was a miss (or the
// reverse) shows in the results.
void labelCounts(benchmark::State &state, const PathCounts &d, const char *expected) {
    char text[160];
    if (!d.available) {
        std::snprintf(text, sizeof text, "expected %s; counters unavailable", expected);
    } else {
        const double n = double(state.iterations());
        std::snprintf(text, sizeof text,
                      "expected %s; per call: %.2f generated, %.2f hits, %.2f by routine",
                      expected, d.routinesGenerated / n, d.cacheHits / n, d.servedByRoutine / n);
    }
    state.SetLabel(text);
}

// The same key every call: after the first, every lookup is a hit.
void benchHitThroughApi(benchmark::State &state) {
    if (skipUnlessChecked(state)) return;
    TransferSpec spec;
    buildVariantRequest(spec, kMeasuredTarget, 0, 0);
    transfer(spec);
    const PathCounts before = readPathCounts();
    for (auto _ : state) {
        transfer(spec);
        benchmark::ClobberMemory();
    }
    labelCounts(state, countsSince(before), "a cache hit per call");
}

// Fifteen keys in turn on a full cache: each call misses, generates, and
// replaces the last entry (the previous call's routine).
void benchMissThroughApi(benchmark::State &state) {
    if (skipUnlessChecked(state)) return;
    fillCache();
    TransferSpec specs[15];
    for (uint32_t v = 1; v < 16; ++v) buildVariantRequest(specs[v - 1], kMeasuredTarget, v & 3, v >> 2);
    uint32_t next = 0;
    const PathCounts before = readPathCounts();
    for (auto _ : state) {
        transfer(specs[next]);
        next = next == 14 ? 0 : next + 1;
        benchmark::ClobberMemory();
    }
    labelCounts(state, countsSince(before), "a generation per call");
}

}  // namespace

void registerCacheBenchmarks() {
    checkCacheRequest();
    benchmark::RegisterBenchmark("cache/hit_transfer_128x1_A8R8G8B8_to_R5G6B5", benchHitThroughApi)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("cache/miss_generate_transfer_128x1_A8R8G8B8_to_R5G6B5",
                                 benchMissThroughApi)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace hoxbench
