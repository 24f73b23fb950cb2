#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_checks.h"
#include "bench_internals.h"
#include "bench_support.h"
#include "codegen/routine_generator.h"
#include "codegen/routine_planner.h"
#include "codegen/tiered_routine.h"
#include "format/routine_key.h"
#include "platform/executable_memory.h"
#include "transfer/routine_cache.h"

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

void buildVariantRequest(BenchRequest &request, uint32_t targetFormat, uint32_t sourceVariant,
                         uint32_t targetVariant) {
    SurfaceDesc source = makeSurface(hoxFormat_A8R8G8B8, hoxTiling_Linear, g_cache.source.get(), kWidth, 1);
    source.variant = sourceVariant;
    SurfaceDesc target = makeSurface(targetFormat, hoxTiling_Linear, g_cache.target.get(), kWidth, 1);
    target.variant = targetVariant;
    beginRequest(request, source, kWidth, 1);
    addTarget(request, target, 0);
}

// Transfers once under every filler key, so that the cache is full and the
// keys measured below are never among the entries ahead of the last one.
void fillCache() {
    BenchRequest request;
    for (uint32_t f : kFillerTargets)
        for (uint32_t v = 0; v < 16; ++v) {
            buildVariantRequest(request, f, v & 3, v >> 2);
            transfer(request);
        }
}

ImplCheck g_cacheCheck;

void checkCacheRequest() {
    g_cache.source = allocateBuffer(kWidth * 4);
    g_cache.target = allocateBuffer(kWidth * 2 + kCanaryBytes);
    fillRandom(g_cache.source.get(), kWidth * 4, 555);
    BenchRequest request;
    buildVariantRequest(request, kMeasuredTarget, 0, 0);
    g_cacheCheck = coverageCheck(runCovered(request), 1);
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
    BenchRequest request;
    buildVariantRequest(request, kMeasuredTarget, 0, 0);
    transfer(request);
    const PathCounts before = readPathCounts();
    for (auto _ : state) {
        transfer(request);
        benchmark::ClobberMemory();
    }
    labelCounts(state, countsSince(before), "a cache hit per call");
}

// Fifteen keys in turn on a full cache: each call misses, generates, and
// replaces the last entry (the previous call's routine).
void benchMissThroughApi(benchmark::State &state) {
    if (skipUnlessChecked(state)) return;
    fillCache();
    BenchRequest requests[15];
    for (uint32_t v = 1; v < 16; ++v) buildVariantRequest(requests[v - 1], kMeasuredTarget, v & 3, v >> 2);
    uint32_t next = 0;
    const PathCounts before = readPathCounts();
    for (auto _ : state) {
        transfer(requests[next]);
        next = next == 14 ? 0 : next + 1;
        benchmark::ClobberMemory();
    }
    labelCounts(state, countsSince(before), "a generation per call");
}

uint32_t cachePitch(hox::RoutineKey key, const RawTransferRequest &r) {
    return hox::routineDependsOnSourcePitch(key) ? r.source.pitch : 0;
}

// lookupRoutine on a key that is cached: the hit alone, without a transfer.
void benchLookupHit(benchmark::State &state) {
    BenchRequest request;
    buildVariantRequest(request, kMeasuredTarget, 0, 0);
    transfer(request);
    const hox::RoutineKey key = hox::packRoutineKey(&request.raw, 0);
    const uint32_t pitch = cachePitch(key, request.raw);
    if (hox::lookupRoutine(key, pitch).code == nullptr) {
        state.SkipWithError("the key is not in the cache after a transfer");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(hox::lookupRoutine(key, pitch));
    char text[80];
    std::snprintf(text, sizeof text, "cache holds %u entries", hox::cachedRoutineCount());
    state.SetLabel(text);
}

// lookupRoutine on a key that is not cached, with the cache full: the whole
// search a miss costs before generation starts.
void benchLookupMissFull(benchmark::State &state) {
    fillCache();
    BenchRequest request;
    // Not aligned to whole tiles, so never generated and never cached.
    buildVariantRequest(request, kMeasuredTarget, 0, 0);
    request.raw.srcWidth = kWidth - 1;
    request.rects[0].width = int32_t(kWidth - 1);
    const hox::RoutineKey key = hox::packRoutineKey(&request.raw, 0);
    if (hox::cachedRoutineCount() != hox::kRoutineCacheEntries || hox::lookupRoutine(key, 0).code != nullptr) {
        state.SkipWithError("the cache is not full, or holds the key");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(hox::lookupRoutine(key, 0));
    state.SetLabel("64 entries searched");
}

// generateRoutine alone: plan, emit, publish as executable; the routine is
// released again after each call.
void benchGenerate(benchmark::State &state, uint32_t targetTiling, uint32_t width, uint32_t height) {
    const uint32_t targetFormat =
        targetTiling == hoxTiling_Linear ? kMeasuredTarget : uint32_t(hoxFormat_A8R8G8B8);
    Buffer source = allocateBuffer(size_t(width) * height * 4);
    Buffer target = allocateBuffer(size_t(width) * height * 4);
    BenchRequest request;
    beginRequest(request, makeSurface(hoxFormat_A8R8G8B8, hoxTiling_Linear, source.get(), width, height), width,
                 height);
    addTarget(request, makeSurface(targetFormat, targetTiling, target.get(), width, height), 0);
    const hox::RoutineKey key = hox::packRoutineKey(&request.raw, 0);
    const void *probe = hox::generateRoutine(benchContext(), key, &request.raw, 0);
    if (probe == nullptr) {
        state.SkipWithError("generateRoutine made no routine for the key");
        for (auto _ : state) {
        }
        return;
    }
    hox::releaseExecutableCode(probe);
    for (auto _ : state) {
        const void *code = hox::generateRoutine(benchContext(), key, &request.raw, 0);
        benchmark::DoNotOptimize(code);
        hox::releaseExecutableCode(code);
    }
    state.SetLabel(std::string(formatName(hoxFormat_A8R8G8B8)) + " LINEAR to " + formatName(targetFormat) + " " +
                   tilingName(targetTiling) + ", tile of " + std::to_string(width) + "x" + std::to_string(height));
}

// A wide tier's routine alone: plan, emit, publish, release.
void benchGenerateWide(benchmark::State &state, hoxCodeTier tier) {
    const uint32_t width = 128, height = 1;
    Buffer source = allocateBuffer(size_t(width) * height * 4);
    Buffer target = allocateBuffer(size_t(width) * height * 2);
    BenchRequest request;
    beginRequest(request, makeSurface(hoxFormat_A8R8G8B8, hoxTiling_Linear, source.get(), width, height), width,
                 height);
    addTarget(request, makeSurface(hoxFormat_R5G6B5, hoxTiling_Linear, target.get(), width, height), 0);
    const hox::RoutineKey key = hox::packRoutineKey(&request.raw, 0);
    const hox::TieredRoutine probe = hox::generateTieredRoutine(benchContext(), key, &request.raw, 0, tier);
    if (probe.code == nullptr || probe.tier != tier) {
        state.SkipWithError("no routine of the tier for the key");
        hox::releaseExecutableCode(probe.code);
        for (auto _ : state) {
        }
        return;
    }
    hox::releaseExecutableCode(probe.code);
    for (auto _ : state) {
        const hox::TieredRoutine made = hox::generateTieredRoutine(benchContext(), key, &request.raw, 0, tier);
        benchmark::DoNotOptimize(made.code);
        hox::releaseExecutableCode(made.code);
    }
    state.SetLabel("A8R8G8B8 LINEAR to R5G6B5 LINEAR, a wide routine");
}

}  // namespace

void registerCacheBenchmarks() {
    checkCacheRequest();
    benchmark::RegisterBenchmark("cache/hit_transfer_128x1_A8R8G8B8_to_R5G6B5", benchHitThroughApi)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("cache/miss_generate_transfer_128x1_A8R8G8B8_to_R5G6B5",
                                 benchMissThroughApi)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("cache/lookup_hit", benchLookupHit)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("cache/lookup_miss_full_cache", benchLookupMissFull)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("codegen/generate_routine/A8R8G8B8_to_R5G6B5_LINEAR_128x1",
                                 [](benchmark::State &s) { benchGenerate(s, hoxTiling_Linear, kWidth, 1); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("codegen/generate_routine/A8R8G8B8_LINEAR_to_TILED_4K_32x32",
                                 [](benchmark::State &s) { benchGenerate(s, hoxTiling_Tiled4K, 32, 32); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("codegen/generate_wide_routine/sse2/A8R8G8B8_to_R5G6B5",
                                 [](benchmark::State &s) { benchGenerateWide(s, hoxTier_SSE2); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("codegen/generate_wide_routine/avx2/A8R8G8B8_to_R5G6B5",
                                 [](benchmark::State &s) { benchGenerateWide(s, hoxTier_AVX2); })
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace hoxbench
