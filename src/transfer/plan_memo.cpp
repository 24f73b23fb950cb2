#include "transfer/plan_memo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "transfer/plan_inputs.h"
#include "transfer/transfer_threads.h"

namespace hox {

namespace memo_detail {
bool enabled = true;
}  // namespace memo_detail

namespace {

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

struct Memo {
    MemoEntry entries[kMemoEntries];
    uint32_t next;  // the entry the next plan replaces
};

// One per thread: no thread sees a plan another is replacing. Null where
// none can be had (no memory, or a thread without a record of its own):
// nothing is then remembered.
Memo *threadMemo(ThreadRecord &record) {
    if (&record == &thread_detail::fallbackRecord) return nullptr;
    if (record.planMemo == nullptr) {
        void *memory = std::malloc(sizeof(Memo));
        if (memory == nullptr) return nullptr;
        record.planMemo = new (memory) Memo{};
    }
    return static_cast<Memo *>(record.planMemo);
}

uint32_t bitsOf(const float &value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void shapeOf(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier, uint32_t generation,
             PlanShape *shape) {
    shape->source = request->source;
    shape->target = request->targets[i];
    shape->rect = request->targetRects[i];
    shape->srcX = request->srcX;
    shape->srcY = request->srcY;
    shape->srcWidth = request->srcWidth;
    shape->srcHeight = request->srcHeight;
    shape->scaleX = bitsOf(request->scaleX[i]);
    shape->scaleY = bitsOf(request->scaleY[i]);
    shape->flags = request->targetFlags[i];
    shape->tier = tier;
    shape->generation = generation;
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

}  // namespace

RememberedPlan *rememberedPlan(ThreadRecord &record, const RawTransferRequest *request, uint32_t i,
                               hoxCodeTier tier, uint32_t generation) {
    Memo *memo = static_cast<Memo *>(record.planMemo);
    if (memo == nullptr) return nullptr;
    for (MemoEntry &entry : memo->entries)
        if (entry.used && shapeMatches(entry.shape, request, i, tier, generation)) return &entry.remembered;
    return nullptr;
}

RememberedPlan *rememberPlan(ThreadRecord &record, const RawTransferRequest *request, uint32_t i,
                             hoxCodeTier tier, uint32_t generation, const TargetPlan &plan) {
    Memo *memo = threadMemo(record);
    if (memo == nullptr) return nullptr;
    MemoEntry &entry = memo->entries[memo->next];
    memo->next = (memo->next + 1) % kMemoEntries;
    shapeOf(request, i, tier, generation, &entry.shape);
    entry.remembered.plan = plan;
    entry.remembered.routine = KeptRoutine{};
    entry.used = true;
    return &entry.remembered;
}

bool setPlanMemo(bool on) { return __atomic_exchange_n(&memo_detail::enabled, on, __ATOMIC_RELAXED); }

}  // namespace hox
