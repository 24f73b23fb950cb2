// Shared pieces of the benchmark harness: page-aligned buffers, surfaces and
// requests built through the public header, and a view of which path the
// library took (when the core exposes its transfer counters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "hox.h"

namespace hoxbench {

// ---- Buffers -----------------------------------------------------------

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

// Bytes past the end of every target buffer that must stay untouched.
constexpr uint32_t kCanaryBytes = 4096;
constexpr uint8_t kCanaryByte = 0xC3;

// Page-aligned, zero-filled (so every page is touched before any timing).
Buffer allocateBuffer(size_t bytes);

// Deterministic pseudo-random bytes.
void fillRandom(uint8_t *p, size_t bytes, uint32_t seed);

// ---- Formats and surfaces ----------------------------------------------

inline uint32_t bitsPerPixel(uint32_t format) { return (format >> 8) & 0xFF; }
inline uint32_t bytesPerPixel(uint32_t format) { return bitsPerPixel(format) / 8; }
const char *formatName(uint32_t format);
const char *tilingName(uint32_t tiling);

// A surface exactly width x height pixels, pitch = width x bytes per pixel.
SurfaceDesc makeSurface(uint32_t format, uint32_t tiling, uint8_t *base, uint32_t width,
                        uint32_t height);
inline size_t surfaceBytes(const SurfaceDesc &s) { return size_t(s.pitch) * s.height; }

// ---- Requests ----------------------------------------------------------

constexpr uint32_t kMaxTargets = 8;

// A raw request and the per-target arrays it points into. Not copyable: the
// request holds pointers to the arrays beside it.
struct BenchRequest {
    SurfaceDesc targets[kMaxTargets];
    TargetRect rects[kMaxTargets];
    float scaleX[kMaxTargets];
    float scaleY[kMaxTargets];
    uint32_t flags[kMaxTargets];
    RawTransferRequest raw;

    BenchRequest() = default;
    BenchRequest(const BenchRequest &) = delete;
    BenchRequest &operator=(const BenchRequest &) = delete;
};

// Source rectangle (0, 0, width, height) of `source`; no targets yet.
void beginRequest(BenchRequest &request, const SurfaceDesc &source, uint32_t width,
                  uint32_t height);
// Adds a target at (0, 0) of the source rectangle's size, unscaled.
void addTarget(BenchRequest &request, const SurfaceDesc &target, uint32_t flags);
// Sets or clears hoxTargetFlag_PortableOnly on every target.
void setPortableOnly(BenchRequest &request, bool portableOnly);

// The one context of the process (the library allows only one).
hoxContext *benchContext();

inline void transfer(const BenchRequest &request) {
    hoxSurface_RawTransfer(benchContext(), &request.raw);
}

// ---- Which path served a target ----------------------------------------

// Snapshot of the core's transfer counters. In a difference of two
// snapshots, `available` is false when no target was counted in between.
constexpr uint32_t kTierValues = 5;  // hoxCodeTier values 0-4

struct PathCounts {
    bool available;
    uint32_t targetsSeen;
    uint32_t servedByRoutine;
    uint32_t servedPortably;
    uint32_t routinesGenerated;
    uint32_t cacheHits;
    uint32_t servedByTier[kTierValues];  // by the hoxCodeTier of the routine that served
};
PathCounts readPathCounts();
PathCounts countsSince(const PathCounts &before);

// "routine", "portable", "routine+portable", or "unknown" for a snapshot
// difference covering `targets` targets.
std::string pathName(const PathCounts &delta);

// The code tier whose routines served every target of the snapshot
// difference ("mmx", "sse2", "avx2"), "mixed", or "" when no routine served.
std::string tierName(const PathCounts &delta);

// Switches the code tier inside this process (emptying the routine cache) and
// returns the tier now active; the tier the library chose at start-up.
hoxCodeTier switchTier(hoxCodeTier tier);
hoxCodeTier defaultTier();

}  // namespace hoxbench
