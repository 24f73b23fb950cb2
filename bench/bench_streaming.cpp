// Wide routines into LINEAR and tiled targets with ordinary and with
// streaming (non-temporal) stores at sizes around the last-level cache,
// beside memcpy of the target's bytes: the measurements the default
// streaming thresholds (LINEAR and tiled) are chosen from. Each
// transfer runs with the threshold forced to the store form named, and once
// with the default threshold; every form is checked once before timing (the
// routine of the tier served it, with the store form asked, and wrote the
// bytes of the portable path).
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench_internals.h"
#include "bench_support.h"
#include "platform/cpu_features.h"
#include "transfer/streaming_stores.h"
#include "transfer/transfer_counters.h"

namespace hoxbench {
namespace {

struct StoreCase {
    const char *name;
    uint32_t source, target;
    uint32_t targetTiling = hoxTiling_Linear;
    hoxCodeTier tier = hoxTier_SSE2;  // the tier tiled cases run on
};
const StoreCase kStoreCases[] = {
    {"A8R8G8B8_copy", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8},
    {"A8R8G8B8_to_R5G6B5", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5},
    {"R5G6B5_to_A8R8G8B8", hoxFormat_R5G6B5, hoxFormat_A8R8G8B8},
    // Into tiled layouts, on the SSE2 tier, then on the AVX2 tier.
    {"L8_LINEAR_to_TILED_4K", hoxFormat_L8, hoxFormat_L8, hoxTiling_Tiled4K},
    {"L8_LINEAR_to_TILED_2K", hoxFormat_L8, hoxFormat_L8, hoxTiling_Tiled2K},
    {"R5G6B5_LINEAR_to_TILED_4K", hoxFormat_R5G6B5, hoxFormat_R5G6B5, hoxTiling_Tiled4K},
    {"R5G6B5_LINEAR_to_TILED_2K", hoxFormat_R5G6B5, hoxFormat_R5G6B5, hoxTiling_Tiled2K},
    {"A8R8G8B8_LINEAR_to_TILED_4K", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hoxTiling_Tiled4K},
    {"A8R8G8B8_LINEAR_to_TILED_2K", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hoxTiling_Tiled2K},
    {"A8R8G8B8_to_R5G6B5_LINEAR_to_TILED_4K", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hoxTiling_Tiled4K},
    {"A8R8G8B8_to_R5G6B5_LINEAR_to_TILED_2K", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hoxTiling_Tiled2K},
    {"AVX2_A8R8G8B8_LINEAR_to_TILED_4K", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, hoxTier_AVX2},
    {"AVX2_A8R8G8B8_LINEAR_to_TILED_2K", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, hoxTiling_Tiled2K, hoxTier_AVX2},
    // The other tiled rows on the AVX2 tier, the default one where it exists.
    {"AVX2_L8_LINEAR_to_TILED_4K", hoxFormat_L8, hoxFormat_L8, hoxTiling_Tiled4K, hoxTier_AVX2},
    {"AVX2_L8_LINEAR_to_TILED_2K", hoxFormat_L8, hoxFormat_L8, hoxTiling_Tiled2K, hoxTier_AVX2},
    {"AVX2_R5G6B5_LINEAR_to_TILED_4K", hoxFormat_R5G6B5, hoxFormat_R5G6B5, hoxTiling_Tiled4K, hoxTier_AVX2},
    {"AVX2_A8R8G8B8_to_R5G6B5_LINEAR_to_TILED_4K", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hoxTiling_Tiled4K, hoxTier_AVX2},
    {"AVX2_A8R8G8B8_to_R5G6B5_LINEAR_to_TILED_2K", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hoxTiling_Tiled2K, hoxTier_AVX2},
};
// Square sides (whole tiles, rows whole vectors) from 1 MiB to 64 MiB of
// 32-bit pixels, finer around a 32 MiB cache.
const uint32_t kStoreSizes[] = {512, 1024, 1536, 1920, 2048, 2176, 2304, 2560, 3072, 4096};
// Tiled targets (at most 2048 pixels a side): 8-bit 0.25 to 4 MiB, 32-bit 1
// to 16 MiB, around a tiled threshold far below the LINEAR one.
const uint32_t kTiledStoreSizes[] = {512, 1024, 1280, 1536, 1792, 2048};

// Tiled cases run on their case's tier for as long as the object lives.
struct CaseTier {
    bool switched;
    explicit CaseTier(const StoreCase &c) : switched(c.targetTiling != hoxTiling_Linear) {
        if (switched) switchTier(c.tier);
    }
    ~CaseTier() {
        if (switched) switchTier(defaultTier());
    }
};

enum StoreForm { FormOrdinary, FormStreaming, FormDefault, FormMemcpy };
const char *const kFormNames[] = {"ordinary", "streaming", "default", "memcpy"};

struct StoreBuffers {
    Buffer source, target, memcpySource;
    size_t sourceBytes = 0, targetBytes = 0;
};

StoreBuffers makeBuffers(const StoreCase &c, uint32_t size) {
    StoreBuffers b;
    b.sourceBytes = size_t(size) * size * bytesPerPixel(c.source);
    b.targetBytes = size_t(size) * size * bytesPerPixel(c.target);
    b.source = allocateBuffer(b.sourceBytes);
    b.target = allocateBuffer(b.targetBytes);
    b.memcpySource = allocateBuffer(b.targetBytes);
    fillRandom(b.source.get(), b.sourceBytes, 0x5EED0000u + size);
    fillRandom(b.memcpySource.get(), b.targetBytes, 0x5EED1234u + size);
    return b;
}

void buildRequest(BenchRequest &request, const StoreCase &c, StoreBuffers &b, uint32_t size,
                  bool portableOnly) {
    beginRequest(request, makeSurface(c.source, hoxTiling_Linear, b.source.get(), size, size), size, size);
    addTarget(request, makeSurface(c.target, c.targetTiling, b.target.get(), size, size),
              portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
}

// Sets the threshold for a store form; the default form drops any override.
void applyForm(StoreForm form) {
    if (form == FormOrdinary) {
        hox::overrideStreamingThreshold(~0u);
        hox::overrideTiledStreamingThreshold(~0u);
    }
    if (form == FormStreaming) {
        hox::overrideStreamingThreshold(0);
        hox::overrideTiledStreamingThreshold(0);
    }
    if (form == FormDefault) hox::restoreStreamingThreshold();
}

// One transfer in `form`, then the portable path's: empty when the routine
// of the active tier served it with the store form asked and wrote the
// portable path's bytes, otherwise what went wrong.
std::string checkForm(const StoreCase &c, uint32_t size, StoreForm form) {
    CaseTier tier(c);
    if (tier.switched && hox::activeCodeTier() != c.tier) return "the processor lacks the case's tier";
    StoreBuffers b = makeBuffers(c, size);
    BenchRequest request;
    buildRequest(request, c, b, size, false);
    applyForm(form);
    const hox::TransferCounters before = hox::transferCounters();
    transfer(request);
    const hox::TransferCounters &after = hox::transferCounters();
    const bool streamed = after.streamingRoutineCalls != before.streamingRoutineCalls;
    uint32_t wideServed = 0;
    for (hoxCodeTier t : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2})
        wideServed += after.targetsServedByTier[t] - before.targetsServedByTier[t];
    const bool wide = wideServed != 0;
    hox::restoreStreamingThreshold();
    if (!wide) return "no wide routine served the target";
    if (form == FormOrdinary && streamed) return "streamed with the threshold at its maximum";
    if (form == FormStreaming && !streamed) return "did not stream with the threshold at 0";
    Buffer generated = allocateBuffer(b.targetBytes);
    std::memcpy(generated.get(), b.target.get(), b.targetBytes);
    buildRequest(request, c, b, size, true);
    transfer(request);
    if (std::memcmp(generated.get(), b.target.get(), b.targetBytes) != 0)
        return "the routine's bytes differ from the portable path's";
    return "";
}

// HOX_BENCH_ONLY limits these as it does the conversion cases.
bool wantedBenchmark(const std::string &name) {
    const char *only = std::getenv("HOX_BENCH_ONLY");
    return only == nullptr || *only == 0 || name.find(only) != std::string::npos;
}

void benchStores(benchmark::State &state, const StoreCase &c, uint32_t size, StoreForm form,
                 const std::string &problem) {
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    StoreBuffers b = makeBuffers(c, size);
    if (form == FormMemcpy) {
        for (auto _ : state) {
            std::memcpy(b.target.get(), b.memcpySource.get(), b.targetBytes);
            benchmark::ClobberMemory();
        }
    } else {
        CaseTier tier(c);
        BenchRequest request;
        buildRequest(request, c, b, size, false);
        applyForm(form);
        const hox::TransferCounters before = hox::transferCounters();
        for (auto _ : state) {
            transfer(request);
            benchmark::ClobberMemory();
        }
        const bool streamed = hox::transferCounters().streamingRoutineCalls != before.streamingRoutineCalls;
        hox::restoreStreamingThreshold();
        state.SetLabel(streamed ? "streaming stores" : "ordinary stores");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.targetBytes));
}

// ---- The streaming limit ----------------------------------------------------

// What the memory system moves when nothing is converted: a copy with loads
// and non-temporal stores over buffers far beyond the last-level cache. Its
// bytes per second count what it reads and what it writes, so that a
// transfer of S source and T target bytes takes at least (S + T) / rate.
constexpr size_t kLimitBytes = size_t{64} << 20;

__attribute__((target("sse2"))) void streamingCopy(uint8_t *to, const uint8_t *from, size_t bytes) {
    for (size_t i = 0; i < bytes; i += 64) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(from + i));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i *>(from + i + 16));
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(from + i + 32));
        const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i *>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + 48), d);
    }
    _mm_sfence();
}

// The same with 32-byte registers, where the processor has them: the
// limit is the faster of the two.
__attribute__((target("avx2"))) void streamingCopyAvx2(uint8_t *to, const uint8_t *from, size_t bytes) {
    for (size_t i = 0; i < bytes; i += 64) {
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i *>(from + i));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i *>(from + i + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i *>(to + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i *>(to + i + 32), b);
    }
    _mm_sfence();
    _mm256_zeroupper();
}

void benchStreamingLimit(benchmark::State &state, bool avx2) {
    if (avx2 && !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    Buffer from = allocateBuffer(kLimitBytes), to = allocateBuffer(kLimitBytes);
    fillRandom(from.get(), kLimitBytes, 0x11A17u);
    auto copy = avx2 ? streamingCopyAvx2 : streamingCopy;
    copy(to.get(), from.get(), kLimitBytes);
    if (std::memcmp(to.get(), from.get(), kLimitBytes) != 0) {
        state.SkipWithError("the streaming copy does not equal its source");
        return;
    }
    for (auto _ : state) {
        copy(to.get(), from.get(), kLimitBytes);
        benchmark::ClobberMemory();
    }
    state.SetLabel(avx2 ? "loads and vmovntdq, 64 MiB; bytes read + written"
                        : "loads and movntdq, 64 MiB; bytes read + written");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kLimitBytes));
}

}  // namespace

void registerStoreFormBenchmarks() {
    if (wantedBenchmark("limit/streaming_copy")) {
        benchmark::RegisterBenchmark("limit/streaming_copy_sse2", [](benchmark::State &s) { benchStreamingLimit(s, false); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("limit/streaming_copy_avx2", [](benchmark::State &s) { benchStreamingLimit(s, true); })
            ->Unit(benchmark::kMicrosecond);
    }
    char context[128];
    std::snprintf(context, sizeof context,
                  "last-level cache %u KiB, streaming from %u KiB of LINEAR target, %u KiB tiled",
                  hox::lastLevelCacheBytes() >> 10, hox::streamingThresholdBytes() >> 10,
                  hox::tiledStreamingThresholdBytes() >> 10);
    benchmark::AddCustomContext("store forms", context);
    for (const StoreCase &c : kStoreCases) {
        const bool tiled = c.targetTiling != hoxTiling_Linear;
        const std::vector<uint32_t> sizes =
            tiled ? std::vector<uint32_t>(std::begin(kTiledStoreSizes), std::end(kTiledStoreSizes))
                  : std::vector<uint32_t>(std::begin(kStoreSizes), std::end(kStoreSizes));
        for (uint32_t size : sizes) {
            const std::string base = std::string("stores/") + c.name + "/" + std::to_string(size) + "/";
            if (!wantedBenchmark(base)) continue;
            for (StoreForm form : {FormOrdinary, FormStreaming, FormDefault, FormMemcpy}) {
                const std::string problem = form == FormMemcpy ? "" : checkForm(c, size, form);
                benchmark::RegisterBenchmark((base + kFormNames[form]).c_str(),
                                             [&c, size, form, problem](benchmark::State &s) {
                                                 benchStores(s, c, size, form, problem);
                                             })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

}  // namespace hoxbench
