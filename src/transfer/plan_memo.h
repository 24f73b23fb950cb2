// The plans of the last few target shapes a thread transferred: a target of
// the same shape as one of them (the same surfaces, rectangles, factors and
// flags, for the same code tier and thresholds) is carried out by the plan
// made for it, without planning again. Small requests repeated with the
// same surfaces cost little more than their routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
static_assert(sizeof(TargetRect) == 16, "a target rectangle is one block");

struct PlanShape {
    alignas(16) uint8_t head[kHeadBytes];
    alignas(16) uint8_t target[kSurfaceBytes];
    alignas(16) TargetRect rect;
    uint32_t flags;
    uint32_t scaleX, scaleY;  // bits
    uint32_t tier;
    uint32_t generation;
};

// An entry never filled has generation 0, which no call has.
struct MemoEntry {
    PlanShape shape;
    RememberedPlan remembered;
};

constexpr uint32_t kMemoEntries = 4;

// One per thread, in its record (plan_memo.cpp makes it).
struct Memo {
    MemoEntry entries[kMemoEntries];
    uint32_t next;  // the oldest entry, which the next plan replaces when none is stale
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

// 16 bytes as one value: in a function built for SSE2 an XMM register, so
// that the compare below is SSE2 code there (and no intrinsic ties the
// functions between it and the driver to one instruction set).
using Block = uint8_t __attribute__((vector_size(16)));
using Halves = uint64_t __attribute__((vector_size(16)));

// The equal bytes of `bytes` bytes of both (16 at a time, the last block
// perhaps 8), ignored bytes counted as equal, and-ed into `all`.
template <size_t Bytes>
__attribute__((always_inline)) inline void andEqualBytes(const uint8_t *kept, const void *host,
                                                         const IgnoredBytes *ignored, Block &all) {
    static_assert(Bytes % 16 == 0 || Bytes % 16 == 8, "blocks of 16 bytes and perhaps one of 8");
    const uint8_t *from = static_cast<const uint8_t *>(host);
#pragma GCC unroll 4
    for (size_t block = 0; block * 16 < Bytes; ++block) {
        const size_t at = block * 16;
        Block a, b, mask;
        if (at + 16 <= Bytes) {
            std::memcpy(&a, __builtin_assume_aligned(kept + at, 16), 16);  // the shape's blocks are aligned
            std::memcpy(&b, from + at, 16);
        } else {
            // One 8-byte load each (movq), the other half zero in both.
            a = reinterpret_cast<Block>(Halves{wordAt<uint64_t>(kept, at), 0});
            b = reinterpret_cast<Block>(Halves{wordAt<uint64_t>(from, at), 0});
        }
        std::memcpy(&mask, ignored[block].bytes, 16);
        all &= reinterpret_cast<Block>(a == b) | mask;
    }
}

// The same answer as surfacesMatchByMembers, a block of 16 bytes at a time.
__attribute__((always_inline)) inline bool surfacesMatchByBlocks(const PlanShape &shape,
                                                                 const RawTransferRequest *request,
                                                                 const SurfaceDesc &target, const TargetRect &rect) {
    Block all = ~Block{};
    andEqualBytes<kHeadBytes>(shape.head, request, kIgnoredInHead, all);
    andEqualBytes<kSurfaceBytes>(shape.target, &target, kIgnoredInSurface, all);
    Block a, b;
    std::memcpy(&a, __builtin_assume_aligned(&shape.rect, 16), 16);
    std::memcpy(&b, &rect, 16);
    all &= reinterpret_cast<Block>(a == b);
    // A byte's top bit each; written out, as the intrinsic would tie this
    // function to SSE2 builds.
    uint32_t equalMask;
    __asm__("pmovmskb %1, %0" : "=r"(equalMask) : "x"(all));
    return equalMask == 0xFFFF;
}

// With kBlocks, the surfaces are compared by blocks (the caller is built for
// SSE2), else member by member.
// `tier`: a hoxCodeTier value, or a word that is none (then no shape
// matches).
template <bool kBlocks>
__attribute__((always_inline)) inline bool shapeMatches(const PlanShape &shape, const RawTransferRequest *request,
                                                        uint32_t i, uint32_t tier, uint32_t generation) {
    // The target's base differs most often between shapes, and a shape
    // remembered before a change of the plans' inputs (a tier switched, a
    // threshold set) stays in the memo beside the same shape's new plan: a
    // miss usually ends at one of these two.
    const SurfaceDesc &target = request->targets[i];
    if (((wordAt<uintptr_t>(shape.target, offsetof(SurfaceDesc, base)) ^ reinterpret_cast<uintptr_t>(target.base)) |
         (shape.generation ^ generation)) != 0)
        return false;
    const uint32_t difference = (shape.flags ^ request->targetFlags[i]) | (shape.scaleX ^ bitsOf(request->scaleX[i])) |
                                (shape.scaleY ^ bitsOf(request->scaleY[i])) | (shape.tier ^ tier);
    if constexpr (kBlocks) {
        return surfacesMatchByBlocks(shape, request, target, request->targetRects[i]) && difference == 0;
    } else {
        return surfacesMatchByMembers(shape, request, target, request->targetRects[i]) && difference == 0;
    }
}

}  // namespace memo_detail

// The remembered plan of the target's shape in `record`'s memo, or null.
// `generation` is planInputsGeneration() of the call. Inline: the lookup is
// most of what a repeated small transfer costs.
// `tier` as shapeMatches takes it.
template <bool kBlocks>
__attribute__((always_inline)) inline RememberedPlan *rememberedPlanIn(void *planMemo,
                                                                       const RawTransferRequest *request,
                                                                       uint32_t targetIndex, uint32_t tier,
                                                                       uint32_t generation) {
    memo_detail::Memo *memo = static_cast<memo_detail::Memo *>(planMemo);
    if (memo == nullptr) return nullptr;
    for (memo_detail::MemoEntry &entry : memo->entries)
        if (memo_detail::shapeMatches<kBlocks>(entry.shape, request, targetIndex, tier, generation))
            return &entry.remembered;
    return nullptr;
}
template <bool kBlocks>
__attribute__((always_inline)) inline RememberedPlan *rememberedPlan(ThreadRecord &record,
                                                                     const RawTransferRequest *request,
                                                                     uint32_t targetIndex, hoxCodeTier tier,
                                                                     uint32_t generation) {
    return rememberedPlanIn<kBlocks>(record.planMemo, request, targetIndex, uint32_t(tier), generation);
}

// Remembers `plan` for the target's shape, with nothing kept of a routine
// yet; null where the thread can remember nothing.
RememberedPlan *rememberPlan(ThreadRecord &record, const RawTransferRequest *request, uint32_t targetIndex,
                             hoxCodeTier tier, uint32_t generation, const TargetPlan &plan);

// Whether the driver uses remembered plans (on unless a test compares with
// planning every target; plans are remembered either way). Returns the
// previous setting. Read by a call with its lookup generation
// (usesRememberedPlans).
bool setPlanMemo(bool enabled);

}  // namespace hox
