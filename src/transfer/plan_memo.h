// The plans of the last few target shapes a thread transferred: a target of
// the same shape as one of them (the same surfaces, rectangles, factors and
// flags, for the same code tier and thresholds) is carried out by the plan
// made for it, without planning again. Small requests repeated with the
// same surfaces cost little more than their routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hox.h"
#include "portable/portable_unscaled.h"
#include "transfer/fast_path_walk.h"
#include "transfer/target_plan.h"
#include "transfer/transfer_counters.h"

namespace hox {

// What the thread keeps of the portable path's rows it ran for a plan of
// LINEAR rows: the rows resolved, valid for as long as the plan (they depend
// on nothing but the shape and the tier).
struct KeptRows {
    bool kept;
    LinearRows rows;
};

// A remembered plan, and what the thread keeps of the routine or the rows it
// ran for it.
struct RememberedPlan {
    KeptRoutine routine;  // read first on a hit: beside the shape
    KeptRows rows;
    TargetPlan plan;
};

namespace memo_detail {

// Everything planTarget reads of a request for one target, and what else the
// plan depends on. The request's members are kept as the host laid them out,
// so that a lookup compares whole blocks of them; padding and the reserved
// words are never compared, as no plan reads them.
//
// head: the request's members before targetCount (the source surface and the
// source rectangle); target: the target's surface up to its reserved words.
constexpr size_t kHeadBytes = offsetof(RawTransferRequest, targetCount);
constexpr size_t kSurfaceBytes = offsetof(SurfaceDesc, reserved1);
static_assert(offsetof(RawTransferRequest, source) == 0 && offsetof(RawTransferRequest, srcX) == sizeof(SurfaceDesc) &&
                  offsetof(RawTransferRequest, srcHeight) + 4 == kHeadBytes,
              "the head is the source surface and the source rectangle");

struct PlanShape {
    alignas(16) uint8_t head[kHeadBytes];
    alignas(16) uint8_t target[kSurfaceBytes];
    TargetRect rect;
    uint32_t flags;
    uint32_t scaleX, scaleY;  // bits
    uint32_t tier;
    uint32_t generation;
};

struct MemoEntry {
    bool used;
    PlanShape shape;
    RememberedPlan remembered;
};

constexpr uint32_t kMemoEntries = 4;

// One per thread, in its record (plan_memo.cpp makes it).
struct Memo {
    MemoEntry entries[kMemoEntries];
    uint32_t next;  // the entry the next plan replaces
};

__attribute__((always_inline)) inline uint32_t bitsOf(const float &value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

template <typename T>
__attribute__((always_inline)) inline T wordAt(const void *bytes, size_t offset) {
    T word;
    std::memcpy(&word, static_cast<const uint8_t *>(bytes) + offset, sizeof word);
    return word;
}

// The differences of the compared members of a remembered surface and the
// host's, or-ed together: zero when they are equal.
__attribute__((always_inline)) inline uintptr_t surfaceDifference(const uint8_t *kept, const SurfaceDesc &s) {
    return (wordAt<uintptr_t>(kept, offsetof(SurfaceDesc, base)) ^ reinterpret_cast<uintptr_t>(s.base)) |
           (wordAt<uint32_t>(kept, offsetof(SurfaceDesc, variant)) ^ s.variant) |
           (wordAt<uint32_t>(kept, offsetof(SurfaceDesc, format)) ^ s.format) |
           (wordAt<uint32_t>(kept, offsetof(SurfaceDesc, tiling)) ^ s.tiling) |
           (wordAt<uint32_t>(kept, offsetof(SurfaceDesc, height)) ^ s.height) |
           (wordAt<uint32_t>(kept, offsetof(SurfaceDesc, pitch)) ^ s.pitch);
}

// Whether the surfaces and rectangles equal the remembered ones, member by
// member (processors without SSE2).
__attribute__((always_inline)) inline bool surfacesMatchByMembers(const PlanShape &shape,
                                                                  const RawTransferRequest *request,
                                                                  const SurfaceDesc &target, const TargetRect &rect) {
    const uintptr_t difference =
        surfaceDifference(shape.target, target) | surfaceDifference(shape.head, request->source) |
        (wordAt<uint32_t>(shape.head, offsetof(RawTransferRequest, srcX)) ^ request->srcX) |
        (wordAt<uint32_t>(shape.head, offsetof(RawTransferRequest, srcY)) ^ request->srcY) |
        (wordAt<uint32_t>(shape.head, offsetof(RawTransferRequest, srcWidth)) ^ request->srcWidth) |
        (wordAt<uint32_t>(shape.head, offsetof(RawTransferRequest, srcHeight)) ^ request->srcHeight) |
        uint32_t(shape.rect.x ^ rect.x) | uint32_t(shape.rect.y ^ rect.y) | uint32_t(shape.rect.width ^ rect.width) |
        uint32_t(shape.rect.height ^ rect.height);
    return difference == 0;
}

// Whether byte `at` of a surface record is padding or a reserved word.
constexpr bool ignoredSurfaceByte(size_t at) {
    return (at >= offsetof(SurfaceDesc, tiling) + 4 && at < offsetof(SurfaceDesc, base)) ||
           (at >= offsetof(SurfaceDesc, base) + sizeof(void *) && at < offsetof(SurfaceDesc, height)) ||
           (at >= offsetof(SurfaceDesc, reserved1) && at < sizeof(SurfaceDesc));
}

// 16 bytes of which those set are not compared.
struct alignas(16) IgnoredBytes {
    uint8_t bytes[16];
};
constexpr IgnoredBytes ignoredBytes(size_t from, size_t compared) {
    IgnoredBytes mask{};
    for (size_t k = 0; k < 16; ++k) {
        const size_t at = from + k;
        mask.bytes[k] = at >= compared || (at < sizeof(SurfaceDesc) && ignoredSurfaceByte(at)) ? 0xFF : 0;
    }
    return mask;
}

constexpr size_t kHeadBlocks = (kHeadBytes + 15) / 16;
constexpr size_t kSurfaceBlocks = (kSurfaceBytes + 15) / 16;
constexpr IgnoredBytes kIgnoredInHead[] = {ignoredBytes(0, kHeadBytes), ignoredBytes(16, kHeadBytes),
                                           ignoredBytes(32, kHeadBytes), ignoredBytes(48, kHeadBytes)};
constexpr IgnoredBytes kIgnoredInSurface[] = {ignoredBytes(0, kSurfaceBytes), ignoredBytes(16, kSurfaceBytes)};
static_assert(kHeadBlocks <= 4 && kSurfaceBlocks <= 2, "the masks above cover the blocks");

#if defined(__SSE2__)
// Equal bytes of `blocks` 16-byte blocks, the last perhaps only `bytes` % 16
// long (8: its other half is never read), as all-ones bytes.
template <size_t Bytes>
__attribute__((always_inline)) inline __m128i equalBytes(const uint8_t *kept, const void *host,
                                                         const IgnoredBytes *ignored) {
    static_assert(Bytes % 16 == 0 || Bytes % 16 == 8, "blocks of 16 bytes and perhaps one of 8");
    const uint8_t *from = static_cast<const uint8_t *>(host);
    __m128i all = _mm_set1_epi8(-1);
#pragma GCC unroll 4
    for (size_t block = 0; block * 16 < Bytes; ++block) {
        const size_t at = block * 16;
        const __m128i equal =
            at + 16 <= Bytes
                ? _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(kept + at)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at)))
                : _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(kept + at)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i *>(from + at)));
        all = _mm_and_si128(all, _mm_or_si128(equal, _mm_load_si128(reinterpret_cast<const __m128i *>(ignored[block].bytes))));
    }
    return all;
}

// The same answer as surfacesMatchByMembers, a block of 16 bytes at a time.
__attribute__((always_inline)) inline bool surfacesMatchByBlocks(const PlanShape &shape,
                                                                 const RawTransferRequest *request,
                                                                 const SurfaceDesc &target, const TargetRect &rect) {
    const __m128i equal = _mm_and_si128(
        _mm_and_si128(equalBytes<kHeadBytes>(shape.head, request, kIgnoredInHead),
                      equalBytes<kSurfaceBytes>(shape.target, &target, kIgnoredInSurface)),
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&shape.rect)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(&rect))));
    return _mm_movemask_epi8(equal) == 0xFFFF;
}
#endif

__attribute__((always_inline)) inline bool shapeMatches(const PlanShape &shape, const RawTransferRequest *request,
                                                        uint32_t i, hoxCodeTier tier, uint32_t generation) {
    // The target's base differs most often between shapes: a miss usually
    // ends there.
    const SurfaceDesc &target = request->targets[i];
    if (wordAt<uintptr_t>(shape.target, offsetof(SurfaceDesc, base)) != reinterpret_cast<uintptr_t>(target.base))
        return false;
    const uint32_t difference = (shape.flags ^ request->targetFlags[i]) | (shape.scaleX ^ bitsOf(request->scaleX[i])) |
                                (shape.scaleY ^ bitsOf(request->scaleY[i])) | (shape.tier ^ uint32_t(tier)) |
                                (shape.generation ^ generation);
#if defined(__SSE2__)
    return surfacesMatchByBlocks(shape, request, target, request->targetRects[i]) && difference == 0;
#else
    return surfacesMatchByMembers(shape, request, target, request->targetRects[i]) && difference == 0;
#endif
}

}  // namespace memo_detail

// The remembered plan of the target's shape in `record`'s memo, or null.
// `generation` is planInputsGeneration() of the call. Inline: the lookup is
// most of what a repeated small transfer costs.
__attribute__((always_inline)) inline RememberedPlan *rememberedPlan(ThreadRecord &record,
                                                                     const RawTransferRequest *request,
                                                                     uint32_t targetIndex, hoxCodeTier tier,
                                                                     uint32_t generation) {
    memo_detail::Memo *memo = static_cast<memo_detail::Memo *>(record.planMemo);
    if (memo == nullptr) return nullptr;
    for (memo_detail::MemoEntry &entry : memo->entries)
        if (entry.used && memo_detail::shapeMatches(entry.shape, request, targetIndex, tier, generation))
            return &entry.remembered;
    return nullptr;
}

// Remembers `plan` for the target's shape, with nothing kept of a routine
// yet; null where the thread can remember nothing.
RememberedPlan *rememberPlan(ThreadRecord &record, const RawTransferRequest *request, uint32_t targetIndex,
                             hoxCodeTier tier, uint32_t generation, const TargetPlan &plan);

// Whether the driver uses remembered plans (on unless a test compares with
// planning every target; plans are remembered either way). Returns the
// previous setting.
bool setPlanMemo(bool enabled);
namespace memo_detail {
extern bool enabled;  // atomic accesses only
}  // namespace memo_detail
__attribute__((always_inline)) inline bool planMemoEnabled() {
    return __atomic_load_n(&memo_detail::enabled, __ATOMIC_RELAXED);
}

}  // namespace hox
