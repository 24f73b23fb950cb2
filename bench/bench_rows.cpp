// The row functions alone, called directly on one row of 1024 pixels that
// stays in the first-level cache: the cost of the loop itself, per pair and
// row tier, without the driver around it. Compare the x86-64 build with the
// 32-bit one; a pair much slower on one of them has lost its vector loop.
// HOX_BENCH_ROWS=all times every cell of the table instead of the pairs below.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_internals.h"
#include "bench_support.h"
#include "format/pixel_format.h"
#include "platform/cpu_features.h"
#include "portable/row_functions.h"

namespace hoxbench {
namespace {

constexpr uint32_t kRowPixels = 1024;

// The pairs the portable path serves most, and those that were found scalar
// on x86-64.
constexpr struct {
    uint32_t source, target;
} kRowPairs[] = {
    {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5}, {hoxFormat_R5G6B5, hoxFormat_A8R8G8B8},
    {hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8}, {hoxFormat_A8R8G8B8, hoxFormat_A1R5G5B5},
    {hoxFormat_A8R8G8B8, hoxFormat_A4R4G4B4}, {hoxFormat_A8R8G8B8, hoxFormat_B8G8R8},
    {hoxFormat_B8G8R8, hoxFormat_A8R8G8B8},   {hoxFormat_A8R8G8B8, hoxFormat_L8},
};

const char *rowTierName(hox::RowTier tier) {
    switch (tier) {
        case hox::kRowTierAvx2: return "avx2";
        case hox::kRowTierSse41: return "sse41";
        case hox::kRowTierSse2: return "sse2";
        default: return "plain";
    }
}

void benchRow(benchmark::State &state, hox::RowConverter row, uint32_t sourceBytes, uint32_t targetBytes) {
    Buffer source = allocateBuffer(size_t{kRowPixels} * sourceBytes);
    Buffer target = allocateBuffer(size_t{kRowPixels} * targetBytes);
    fillRandom(source.get(), size_t{kRowPixels} * sourceBytes, 7);
    for (auto _ : state) {
        row(source.get(), target.get(), kRowPixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRowPixels);
}

void registerRow(uint32_t sourceIndex, uint32_t targetIndex, hox::RowTier tier) {
    const hox::RowConverter row =
        hox::rowConverters(tier).cells[sourceIndex * hox::kConverterTableColumns + targetIndex];
    if (row == nullptr) return;
    const hox::FormatInfo &s = hox::kFormatCatalogue[sourceIndex], &t = hox::kFormatCatalogue[targetIndex];
    const std::string name = std::string("rows/") + s.name + "_to_" + t.name + "/" + rowTierName(tier);
    const uint32_t sourceBytes = s.bitsPerPixel / 8, targetBytes = t.bitsPerPixel / 8;
    benchmark::RegisterBenchmark(name.c_str(), [row, sourceBytes, targetBytes](benchmark::State &state) {
        benchRow(state, row, sourceBytes, targetBytes);
    })->Unit(benchmark::kNanosecond);
}

}  // namespace

void registerRowBenchmarks() {
    const hox::RowTier widest = hox::rowTierForCodeTier(hox::supportedRowCodeTier());
    const char *which = std::getenv("HOX_BENCH_ROWS");
    const bool all = which != nullptr && std::strcmp(which, "all") == 0;
    for (uint32_t t = 0; t <= widest; ++t) {
        const auto tier = static_cast<hox::RowTier>(t);
        if (all) {
            for (uint32_t s = 0; s < hox::kConverterTableRows; ++s) {
                for (uint32_t d = 0; d < hox::kFormatCount; ++d) registerRow(s, d, tier);
            }
        } else {
            for (const auto &pair : kRowPairs)
                registerRow(hox::formatIndex(pair.source), hox::formatIndex(pair.target), tier);
        }
    }
}

}  // namespace hoxbench
