#include "transfer/plan_memo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "transfer/plan_inputs.h"
#include "transfer/transfer_threads.h"

namespace hox {
namespace {

// Everything planTarget reads of a request for one target, and what else the
// plan depends on. Built over zeroed memory, so that whole shapes compare.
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
    TargetPlan plan;
};

constexpr uint32_t kMemoEntries = 4;

struct Memo {
    MemoEntry entries[kMemoEntries];
    uint32_t next;  // the entry the next plan replaces
};

// One per thread: no thread sees a plan another is replacing. Null where
// none can be had (no memory, or a thread without a record of its own):
// nothing is then remembered.
Memo *threadMemo() {
    ThreadRecord &record = ownThreadRecord();
    if (&record == &thread_detail::fallbackRecord) return nullptr;
    if (record.planMemo == nullptr) {
        void *memory = std::malloc(sizeof(Memo));
        if (memory == nullptr) return nullptr;
        record.planMemo = new (memory) Memo{};
    }
    return static_cast<Memo *>(record.planMemo);
}
std::atomic<bool> enabled{true};

void shapeOf(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier, PlanShape *shape) {
    std::memset(shape, 0, sizeof *shape);
    std::memcpy(&shape->source, &request->source, sizeof shape->source);
    std::memcpy(&shape->target, &request->targets[i], sizeof shape->target);
    std::memcpy(&shape->rect, &request->targetRects[i], sizeof shape->rect);
    shape->srcX = request->srcX;
    shape->srcY = request->srcY;
    shape->srcWidth = request->srcWidth;
    shape->srcHeight = request->srcHeight;
    std::memcpy(&shape->scaleX, &request->scaleX[i], sizeof shape->scaleX);
    std::memcpy(&shape->scaleY, &request->scaleY[i], sizeof shape->scaleY);
    shape->flags = request->targetFlags[i];
    shape->tier = tier;
    shape->generation = planInputsGeneration();
}

}  // namespace

const TargetPlan *rememberedPlan(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier) {
    Memo *memo = threadMemo();
    if (memo == nullptr) return nullptr;
    PlanShape shape;
    shapeOf(request, i, tier, &shape);
    for (MemoEntry &entry : memo->entries)
        if (entry.used && std::memcmp(&entry.shape, &shape, sizeof shape) == 0) return &entry.plan;
    return nullptr;
}

const TargetPlan *rememberPlan(const RawTransferRequest *request, uint32_t i, hoxCodeTier tier,
                               const TargetPlan &plan) {
    Memo *memo = threadMemo();
    if (memo == nullptr) return &plan;
    MemoEntry &entry = memo->entries[memo->next];
    memo->next = (memo->next + 1) % kMemoEntries;
    shapeOf(request, i, tier, &entry.shape);
    entry.plan = plan;
    entry.used = true;
    return &entry.plan;
}

bool setPlanMemo(bool on) { return enabled.exchange(on, std::memory_order_relaxed); }

bool planMemoEnabled() { return enabled.load(std::memory_order_relaxed); }

}  // namespace hox
