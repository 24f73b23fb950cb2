/*
 * Backs a benchmark with zeroed, page-aligned memory, repeatable random pixels, transfer requests
 * and a reading of which code path did the work. A request is filled in order: beginRequest resets
 * it and sets the source, addTarget appends targets sized from that source, and setPortableOnly
 * can then flip the targets present. A path is measured by taking readPathCounts before a transfer
 * and passing it to countsSince afterwards; pathName and tierName turn the difference into text.
 * The context and the remembered default tier are process-wide, each set up on first use.
 */
#include "bench_support.h"

#include <cstdio>
#include <cstring>

#include "transfer/transfer_counters.h"
#include "platform/cpu_features.h"
#include "transfer/code_tier_switch.h"

namespace hoxbench {

Buffer allocateBuffer(size_t bytes) {
    void *p = nullptr;
    // A request for 0 bytes asks for 1, because posix_memalign may return null for size 0. The
    // memory can be released with free, which is what Buffer's deleter calls.
    if (posix_memalign(&p, 4096, bytes == 0 ? 1 : bytes) != 0) {
        std::fprintf(stderr, "hox_bench: out of memory (%zu bytes)\n", bytes);
        std::abort();
    }
    std::memset(p, 0, bytes);
    return Buffer(static_cast<uint8_t *>(p));
}

void fillRandom(uint8_t *p, size_t bytes, uint32_t seed) {
    // A xorshift state of 0 would stay 0 forever and fill the buffer with zeros, so seed 0 is
    // replaced by a nonzero constant.
    uint32_t x = seed ? seed : 0x9E3779B9u;
    size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(p + i, &x, 4);
    }
    // The last 0 to 3 bytes take one generator step each and keep its low byte: 6 bytes use one
    // whole word, then two single steps.
    for (; i < bytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = uint8_t(x);
    }
}

namespace {

struct NamedCode {
    uint32_t code;
    const char *name;
};

constexpr NamedCode kFormatNames[] = {
    {hoxFormat_BLOCK64_A, "BLOCK64_A"},   {hoxFormat_BLOCK64_B, "BLOCK64_B"},
    {hoxFormat_RAW8, "RAW8"},             {hoxFormat_L8, "L8"},
    {hoxFormat_L4A4, "L4A4"},             {hoxFormat_L8_B, "L8_B"},
    {hoxFormat_A8, "A8"},                 {hoxFormat_BLOCK128_A, "BLOCK128_A"},
    {hoxFormat_BLOCK128_B, "BLOCK128_B"}, {hoxFormat_BLOCK128_C, "BLOCK128_C"},
    {hoxFormat_R5G6B5, "R5G6B5"},         {hoxFormat_A1R5G5B5, "A1R5G5B5"},
    {hoxFormat_A4R4G4B4, "A4R4G4B4"},     {hoxFormat_RAW16, "RAW16"},
    {hoxFormat_B8G8R8, "B8G8R8"},         {hoxFormat_A8R8G8B8, "A8R8G8B8"},
    {hoxFormat_A8B8G8R8, "A8B8G8R8"},     {hoxFormat_RAW32_A, "RAW32_A"},
    {hoxFormat_RAW32_B, "RAW32_B"},       {hoxFormat_R8G8B8A8, "R8G8B8A8"},
    {hoxFormat_X8B8G8R8, "X8B8G8R8"},     {hoxFormat_LUM_ALPHA16, "LUM_ALPHA16"},
};
// Checks only the number of entries; a duplicated or mistyped code would still compile.
static_assert(sizeof(kFormatNames) / sizeof(kFormatNames[0]) == 22, "one name per format");

}  // namespace

const char *formatName(uint32_t format) {
    for (const NamedCode &n : kFormatNames)
        if (n.code == format) return n.name;
    return "?";
}

const char *tilingName(uint32_t tiling) {
    switch (tiling) {
        case hoxTiling_Linear: return "LINEAR";
        case hoxTiling_Tiled2K: return "TILED_2K";
        case hoxTiling_Tiled4K: return "TILED_4K";
        default: return "?";
    }
}

SurfaceDesc makeSurface(uint32_t format, uint32_t tiling, uint8_t *base, uint32_t width,
                        uint32_t height) {
    SurfaceDesc s{};
    s.format = format;
    s.tiling = tiling;
    s.base = base;
    s.height = height;
    // For R5G6B5 (0x100A) the bits field is 0x10, so 16 bits or 2 bytes per pixel, and a width of
    // 640 gives a pitch of 1280.
    s.pitch = width * bytesPerPixel(format);
    return s;
}

void beginRequest(BenchRequest &request, const SurfaceDesc &source, uint32_t width,
                  uint32_t height) {
    RawTransferRequest &r = request.raw;
    // Clearing the record also puts the source origin at (0, 0) and lets one BenchRequest be
    // reused; old array entries stay behind but are ignored while targetCount is 0.
    r = RawTransferRequest{};
    r.source = source;
    r.srcWidth = width;
    r.srcHeight = height;
    r.targetCount = 0;
    r.targets = request.targets;
    r.targetRects = request.rects;
    r.scaleX = request.scaleX;
    r.scaleY = request.scaleY;
    r.targetFlags = request.flags;
}

void addTarget(BenchRequest &request, const SurfaceDesc &target, uint32_t flags) {
    RawTransferRequest &r = request.raw;
    // The arrays hold kMaxTargets entries, so a ninth target stops the program before anything is
    // written past them.
    if (r.targetCount >= kMaxTargets) std::abort();
    const uint32_t i = r.targetCount++;
    request.targets[i] = target;
    request.rects[i] = TargetRect{0, 0, int32_t(r.srcWidth), int32_t(r.srcHeight)};
    // The general portable path reads the factors even for targets not flagged as scaled, so they
    // must hold 1.0.
    request.scaleX[i] = 1.0f;
    request.scaleY[i] = 1.0f;
    request.flags[i] = flags;
}

void setPortableOnly(BenchRequest &request, bool portableOnly) {
    for (uint32_t i = 0; i < request.raw.targetCount; ++i) {
        if (portableOnly)
            request.flags[i] |= hoxTargetFlag_PortableOnly;
        else
            request.flags[i] &= ~uint32_t(hoxTargetFlag_PortableOnly);
    }
}

hoxContext *benchContext() {
    // The static initialiser runs once, even with concurrent first callers, so Create is not
    // called a second time from here.
    static hoxContext *context = [] {
        hoxContext *c = nullptr;
        if (hoxContext_Create(0, &c) != hoxStatus_Ok || c == nullptr) {
            std::fprintf(stderr, "hox_bench: hoxContext_Create failed\n");
            std::abort();
        }
        hoxSurface_Component_Initialise(c);
        return c;
    }();
    return context;
}

PathCounts readPathCounts() {
    PathCounts c{};
    const hox::TransferCounters &t = hox::transferCounters();
    c.available = true;
    c.targetsSeen = t.targetsSeen;
    c.servedByRoutine = t.targetsServedByRoutine;
    c.servedPortably = t.targetsServedPortably;
    c.routinesGenerated = t.routinesGenerated;
    c.cacheHits = t.cacheHits;
    for (uint32_t k = 0; k < kTierValues; ++k) c.servedByTier[k] = t.targetsServedByTier[k];
    return c;
}

PathCounts countsSince(const PathCounts &before) {
    PathCounts now = readPathCounts();
    PathCounts d{};
    // Unsigned subtraction stays right across a counter wrap: from 0xFFFFFFFE to 3 gives 5.
    d.targetsSeen = now.targetsSeen - before.targetsSeen;
    d.servedByRoutine = now.servedByRoutine - before.servedByRoutine;
    d.servedPortably = now.servedPortably - before.servedPortably;
    d.routinesGenerated = now.routinesGenerated - before.routinesGenerated;
    d.cacheHits = now.cacheHits - before.cacheHits;
    for (uint32_t k = 0; k < kTierValues; ++k) d.servedByTier[k] = now.servedByTier[k] - before.servedByTier[k];
    // Counters that never moved across a transfer are not being kept.
    d.available = now.available && d.targetsSeen != 0;
    return d;
}

std::string pathName(const PathCounts &delta) {
    if (!delta.available) return "unknown";
    if (delta.servedByRoutine && delta.servedPortably) return "routine+portable";
    if (delta.servedByRoutine) return "routine";
    if (delta.servedPortably) return "portable";
    // Reached when targets were counted but neither path served one, for example when all were
    // refused.
    return "unknown";
}

std::string tierName(const PathCounts &delta) {
    static const char *const kNames[kTierValues] = {"", "mmx", "sse2", "avx2", "sse41"};  // by value
    std::string name;
    for (uint32_t k = 1; k < kTierValues; ++k) {
        if (delta.servedByTier[k] == 0) continue;
        // A second tier with a nonzero count settles the answer: counts {0, 0, 3, 1, 0} give
        // "sse2" first, then "mixed".
        if (!name.empty()) return "mixed";
        name = kNames[k];
    }
    return name;
}

// The row functions' tier: the routines' tier where the build makes routines,
// and still the processor's where it does not (x86-64), so that switching
// back to it restores the portable path's speed too.
hoxCodeTier defaultTier() {
    // Read once and kept, so later switches do not change the answer.
    static const hoxCodeTier chosen = hox::activeRowCodeTier();
    return chosen;
}

hoxCodeTier switchTier(hoxCodeTier tier) {
    defaultTier();  // remember the library's own choice before the first switch
    return hox::switchCodeTier(tier);
}

}  // namespace hoxbench
