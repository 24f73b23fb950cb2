// The plans of the last few target shapes a thread transferred: a target of
// the same shape as one of them (the same surfaces, rectangles, factors and
// flags, for the same code tier and thresholds) is carried out by the plan
// made for it, without planning again. Small requests repeated with the
// same surfaces cost little more than their routine.
#pragma once

#include <cstdint>
#include <cstring>

#include "hox.h"
#include "transfer/fast_path_walk.h"
#include "transfer/target_plan.h"
#include "transfer/transfer_counters.h"

namespace hox {

// A remembered plan, and what the thread keeps of the routine it ran for it.
struct RememberedPlan {
    KeptRoutine routine;  // read first on a hit: beside the shape
    TargetPlan plan;
};

namespace memo_detail {

// Everything planTarget reads of a request for one target, and what else the
// plan depends on. Compared field by field with the request itself, so that
// a lookup copies nothing and reads no padding.
struct PlanShape {
    SurfaceDesc source;
    SurfaceDesc target;
    TargetRect rect;
    uint32_t srcX, srcY, srcWidth, srcHeight;
    uint32_t scaleX, scaleY;  // bits
    uint32_t flags;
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

// The differences of two shapes' fields, or-ed together: zero when they are
// equal. No branch per field: a hit compares every field anyway. The
// reserved words are not compared, as no plan reads them.
__attribute__((always_inline)) inline uintptr_t surfaceDifference(const SurfaceDesc &a, const SurfaceDesc &b) {
    return (reinterpret_cast<uintptr_t>(a.base) ^ reinterpret_cast<uintptr_t>(b.base)) | (a.pitch ^ b.pitch) |
           (a.height ^ b.height) | (a.format ^ b.format) | (a.tiling ^ b.tiling) | (a.variant ^ b.variant);
}

__attribute__((always_inline)) inline bool shapeMatches(const PlanShape &shape, const RawTransferRequest *request,
                                                        uint32_t i, hoxCodeTier tier, uint32_t generation) {
    // The target's base differs most often between shapes: a miss usually
    // ends there.
    const SurfaceDesc &target = request->targets[i];
    if (shape.target.base != target.base) return false;
    const TargetRect &rect = request->targetRects[i];
    const uintptr_t difference =
        surfaceDifference(shape.target, target) | surfaceDifference(shape.source, request->source) |
        uint32_t(shape.rect.x ^ rect.x) | uint32_t(shape.rect.y ^ rect.y) | uint32_t(shape.rect.width ^ rect.width) |
        uint32_t(shape.rect.height ^ rect.height) | (shape.srcWidth ^ request->srcWidth) |
        (shape.srcHeight ^ request->srcHeight) | (shape.srcX ^ request->srcX) | (shape.srcY ^ request->srcY) |
        (shape.flags ^ request->targetFlags[i]) | (shape.scaleX ^ bitsOf(request->scaleX[i])) |
        (shape.scaleY ^ bitsOf(request->scaleY[i])) | (shape.tier ^ uint32_t(tier)) | (shape.generation ^ generation);
    return difference == 0;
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
