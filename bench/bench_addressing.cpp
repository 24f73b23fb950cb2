// Per-call cost of a pixel offset: the offset of one pixel of a derived
// surface, for the layouts the walks address most, through the record form
// and through the twelve-argument form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_internals.h"
#include "format/pixel_addressing.h"
#include "format/tile_geometry.h"

namespace hoxbench {
namespace {

// Coordinates spread over a 1024 x 1024 surface, so that every bit of x and
// y that a mapping reads changes from one call to the next.
constexpr uint32_t kCalls = 4096;
constexpr uint32_t kSurfaceSide = 1024;

struct Coordinates {
    uint32_t x[kCalls];
    uint32_t y[kCalls];
};

// The pairs are made once, on the first call, and then shared, so the record form and the
// twelve-argument form are timed on the same 4096 pixels in the same order.
const Coordinates &coordinates() {
    static Coordinates c = [] {
        Coordinates made{};
        // A xorshift generator with a fixed seed gives the same coordinates in every run. The seed
        // must not be zero, because the three shift steps map zero to itself and every pair would
        // then be (0, 0).
        uint32_t state = 0x2545F491u;
        for (uint32_t i = 0; i < kCalls; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            made.x[i] = state % kSurfaceSide;
            // The side is a power of two, so x takes bits 0 to 9 of the state and y takes bits 12
            // to 21. The two share no bits, so one step of the generator serves both.
            made.y[i] = (state >> 12) % kSurfaceSide;
        }
        return made;
    }();
    return c;
}

struct AddressingCase {
    const char *name;
    uint32_t tiling;
    uint32_t format;
};

constexpr AddressingCase kAddressingCases[] = {
    {"linear_32", hox::LINEAR, hoxFormat_A8R8G8B8},
    {"tiled2k_16", hox::TILED_2K, hoxFormat_R5G6B5},
    {"tiled2k_32", hox::TILED_2K, hoxFormat_A8R8G8B8},
    {"tiled4k_8", hox::TILED_4K, hoxFormat_L8},
    {"tiled4k_32", hox::TILED_4K, hoxFormat_A8R8G8B8},
};

hox::SurfaceAddressing derivedSurface(const AddressingCase &c) {
    // Multiplying before dividing keeps the pitch in whole bytes: 1024 pixels of 16 bits give
    // 16384 / 8 = 2048.
    const uint32_t pitch = kSurfaceSide * hox::bitsPerPixel(c.format) / 8;
    return hox::deriveAddressing(c.tiling, c.format, pitch, kSurfaceSide);
}

void reportPerCall(benchmark::State &state) {
    // The library multiplies the count by the iterations and divides by the time, and kInvert
    // turns that rate into seconds per offset. A pass of 8.192 microseconds over 4096 offsets
    // shows as 2 ns.
    state.counters["per_offset"] = benchmark::Counter(
        static_cast<double>(kCalls), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void benchRecordOffset(benchmark::State &state, const AddressingCase &c) {
    const hox::SurfaceAddressing surface = derivedSurface(c);
    const Coordinates &at = coordinates();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kCalls; ++i) sum += hox::pixelOffset(surface, at.x[i], at.y[i]);
        // The sum makes every offset count towards a result the compiler must produce. Consuming
        // it once per pass keeps this cost out of the inner loop.
        benchmark::DoNotOptimize(sum);
    }
    reportPerCall(state);
}

void benchTwelveArgumentOffset(benchmark::State &state, const AddressingCase &c) {
    const hox::SurfaceAddressing s = derivedSurface(c);
    const Coordinates &at = coordinates();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kCalls; ++i)
            sum += hox::pixelOffset(s.tiling, s.format, s.pitch, s.height, at.x[i], at.y[i],
                                    s.log2TileWidth, s.log2TileHeight, s.log2Width, s.log2Height,
                                    s.tilesPerRow, s.bitsPerPixel);
        benchmark::DoNotOptimize(sum);
    }
    reportPerCall(state);
}

}  // namespace

void registerAddressingBenchmarks() {
    // The lambdas keep a reference to c and run after this function has returned. That works
    // because c refers to an element of the constexpr array, which lives as long as the program,
    // so the loop must not copy the case.
    for (const AddressingCase &c : kAddressingCases) {
        benchmark::RegisterBenchmark((std::string("addressing/") + c.name + "/record").c_str(),
                                     [&c](benchmark::State &s) { benchRecordOffset(s, c); });
        benchmark::RegisterBenchmark((std::string("addressing/") + c.name + "/twelve_arguments").c_str(),
                                     [&c](benchmark::State &s) { benchTwelveArgumentOffset(s, c); });
    }
}

}  // namespace hoxbench
