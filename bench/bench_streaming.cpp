// Wide LINEAR routines with ordinary and with streaming (non-temporal) stores
// at sizes around the last-level cache, beside memcpy of the target's bytes:
// the measurements the default streaming threshold is chosen from. Each
// transfer runs with the threshold forced to the store form named, and once
// with the default threshold; every form is checked once before timing (the
// routine of the tier served it, with the store form asked, and wrote the
// bytes of the portable path).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
};
const StoreCase kStoreCases[] = {
    {"A8R8G8B8_copy", hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8},
    {"A8R8G8B8_to_R5G6B5", hoxFormat_A8R8G8B8, hoxFormat_R5G6B5},
    {"R5G6B5_to_A8R8G8B8", hoxFormat_R5G6B5, hoxFormat_A8R8G8B8},
};
// Square sides (whole tiles, rows whole vectors) from 1 MiB to 64 MiB of
// 32-bit pixels, finer around a 32 MiB cache.
const uint32_t kStoreSizes[] = {512, 1024, 1536, 1920, 2048, 2176, 2304, 2560, 3072, 4096};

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
    addTarget(request, makeSurface(c.target, hoxTiling_Linear, b.target.get(), size, size),
              portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
}

// Sets the threshold for a store form; the default form drops any override.
void applyForm(StoreForm form) {
    if (form == FormOrdinary) hox::overrideStreamingThreshold(~0u);
    if (form == FormStreaming) hox::overrideStreamingThreshold(0);
    if (form == FormDefault) hox::restoreStreamingThreshold();
}

// One transfer in `form`, then the portable path's: empty when the routine
// of the active tier served it with the store form asked and wrote the
// portable path's bytes, otherwise what went wrong.
std::string checkForm(const StoreCase &c, uint32_t size, StoreForm form) {
    StoreBuffers b = makeBuffers(c, size);
    BenchRequest request;
    buildRequest(request, c, b, size, false);
    applyForm(form);
    const hox::TransferCounters before = hox::transferCounters;
    transfer(request);
    const hox::TransferCounters &after = hox::transferCounters;
    const bool streamed = after.streamingRoutineCalls != before.streamingRoutineCalls;
    const bool wide = after.targetsServedByTier[hoxTier_SSE2] + after.targetsServedByTier[hoxTier_AVX2] !=
                      before.targetsServedByTier[hoxTier_SSE2] + before.targetsServedByTier[hoxTier_AVX2];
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
        BenchRequest request;
        buildRequest(request, c, b, size, false);
        applyForm(form);
        const hox::TransferCounters before = hox::transferCounters;
        for (auto _ : state) {
            transfer(request);
            benchmark::ClobberMemory();
        }
        const bool streamed = hox::transferCounters.streamingRoutineCalls != before.streamingRoutineCalls;
        hox::restoreStreamingThreshold();
        state.SetLabel(streamed ? "streaming stores" : "ordinary stores");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.targetBytes));
}

}  // namespace

void registerStoreFormBenchmarks() {
    char context[96];
    std::snprintf(context, sizeof context, "last-level cache %u KiB, streaming from %u KiB of target",
                  hox::lastLevelCacheBytes() >> 10, hox::streamingThresholdBytes() >> 10);
    benchmark::AddCustomContext("store forms", context);
    for (const StoreCase &c : kStoreCases) {
        for (uint32_t size : kStoreSizes) {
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
