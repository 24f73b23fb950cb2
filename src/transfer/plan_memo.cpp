#include "transfer/plan_memo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "transfer/plan_inputs.h"
#include "transfer/transfer_threads.h"

namespace hox {

namespace {

using namespace memo_detail;

// One per thread: no thread sees a plan another is replacing. Null where
// none can be had (no memory, or a thread without a record of its own):
// nothing is then remembered.
Memo *threadMemo(ThreadRecord &record) {
    if (&record == &thread_detail::fallbackRecord) return nullptr;
    if (record.planMemo == nullptr) {
        // The shapes' blocks are compared as aligned 16-byte operands;
        // malloc aligns to 8 bytes on some systems (32-bit Windows). The
        // record keeps the allocation for releaseThreadRecords to free.
        constexpr size_t kAlign = alignof(Memo) > 16 ? alignof(Memo) : 16;
        void *memory = std::malloc(sizeof(Memo) + kAlign);
        if (memory == nullptr) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
        void *aligned = reinterpret_cast<void *>((start + kAlign - 1) & ~uintptr_t(kAlign - 1));
        record.planMemoBlock = memory;
        record.planMemo = new (aligned) Memo{};
    }
    return static_cast<Memo *>(record.planMemo);
}

void shapeOf(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier, uint32_t generation,
             PlanShape *shape) {
    std::memcpy(shape->head, request, kHeadBytes);
    std::memcpy(shape->target, &request->targets[i], kSurfaceBytes);
    shape->rect = request->targetRects[i];
    shape->scaleX = bitsOf(request->scaleX[i]);
    shape->scaleY = bitsOf(request->scaleY[i]);
    shape->flags = request->targetFlags[i];
    shape->tier = tier;
    shape->generation = generation;
}

// The entry a new plan takes: one that no call of this generation can find
// (never filled, or planned before the plans' inputs last changed), else the
// oldest. Stale entries would otherwise stay, and every call of their shape
// would look at them first.
uint32_t replacedEntry(Memo &memo, uint32_t generation) {
    uint32_t taken = memo.next;
    for (uint32_t k = 0; k < kMemoEntries; ++k) {
        if (memo.entries[k].shape.generation != generation) {
            taken = k;
            break;
        }
    }
    // The entries after it are older than it from now on.
    memo.next = (taken + 1) % kMemoEntries;
    return taken;
}

}  // namespace

RememberedPlan *rememberPlan(ThreadRecord &record, const RawTransferRequest *request, uint32_t i,
                             hoxCodeTier tier, uint32_t generation, const TargetPlan &plan) {
    Memo *memo = threadMemo(record);
    if (memo == nullptr) return nullptr;
    MemoEntry &entry = memo->entries[replacedEntry(*memo, generation)];
    shapeOf(request, i, tier, generation, &entry.shape);
    entry.remembered.plan = plan;
    entry.remembered.routine = KeptRoutine{};
    entry.remembered.rows.kept = false;
    return &entry.remembered;
}

bool setPlanMemo(bool on) {
    using namespace plan_inputs_detail;
    const uint32_t before = on ? __atomic_fetch_and(&generationWord, ~kMemoOff, __ATOMIC_ACQ_REL)
                               : __atomic_fetch_or(&generationWord, kMemoOff, __ATOMIC_ACQ_REL);
    return usesRememberedPlans(before);
}

}  // namespace hox
