#include "transfer/transfer_threads.h"

#include <cstdlib>
#include <new>

#include "platform/thread_hooks.h"

namespace hox {
namespace {

#if defined(_WIN32)
thread_local ThreadRecord *tRecord = nullptr;
#else
// Initial-exec: one segment-relative load on every transfer, where the
// general model would call into the dynamic linker.
__attribute__((tls_model("initial-exec"))) thread_local ThreadRecord *tRecord = nullptr;
#endif

std::atomic<ThreadRecord *> gRecords{nullptr};
std::atomic<uint32_t> gEpoch{1};
// Transfers in flight in threads that share the fallback record.
std::atomic<uint32_t> gSharedInFlight{0};
// Whether readers must fence their announcement themselves (no process-wide
// barrier for the writer to use). Decided when the first record is made.
std::atomic<bool> gReadersFence{false};
std::atomic<bool> gBarrierChosen{false};

ThreadRecord gFallbackRecord{};
std::atomic<bool> gFallbackListed{false};

// Serialises record making, the thread-end hook and the barrier's set-up.
std::atomic<uint32_t> gSetupLock{0};

void lockSetup() {
    while (gSetupLock.exchange(1, std::memory_order_acquire) != 0) {
    }
}
void unlockSetup() { gSetupLock.store(0, std::memory_order_release); }

void pushRecord(ThreadRecord *record) {
    ThreadRecord *head = gRecords.load(std::memory_order_relaxed);
    do {
        record->next = head;
    } while (!gRecords.compare_exchange_weak(head, record, std::memory_order_release, std::memory_order_relaxed));
}

void releaseAtThreadEnd(void *value) {
    static_cast<ThreadRecord *>(value)->owned.store(0, std::memory_order_release);
}

void chooseBarrier() {
    if (gBarrierChosen.load(std::memory_order_acquire)) return;
    gReadersFence.store(!prepareProcessWideBarrier(), std::memory_order_relaxed);
    gBarrierChosen.store(true, std::memory_order_release);
}

// A record of an ended thread, or a new one; claiming is a locked exchange,
// a full barrier, so what the new owner reads later sees every unlink made
// before it.
ThreadRecord *claimRecord() {
    for (ThreadRecord *r = gRecords.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        if (r == &gFallbackRecord) continue;
        uint32_t free = 0;
        if (r->owned.load(std::memory_order_relaxed) == 0 &&
            r->owned.compare_exchange_strong(free, 1, std::memory_order_acq_rel))
            return r;
    }
    void *memory = std::malloc(sizeof(ThreadRecord));
    if (memory == nullptr) return nullptr;
    ThreadRecord *r = new (memory) ThreadRecord{};
    r->owned.store(1, std::memory_order_relaxed);
    pushRecord(r);
    return r;
}

ThreadRecord &fallbackRecord() {
    if (!gFallbackListed.exchange(true, std::memory_order_acq_rel)) pushRecord(&gFallbackRecord);
    return gFallbackRecord;
}

ThreadRecord &claimOwnRecord() {
    lockSetup();
    chooseBarrier();
    ThreadRecord *r = claimRecord();
    if (r != nullptr && !callAtThreadEnd(releaseAtThreadEnd, r)) {
        // Without the hook the record stays the thread's for good.
    }
    unlockSetup();
    if (r == nullptr) return fallbackRecord();
    tRecord = r;
    return *r;
}

}  // namespace

ThreadRecord &ownThreadRecord() {
    ThreadRecord *r = tRecord;
    return r != nullptr ? *r : claimOwnRecord();
}

ThreadRecord *firstThreadRecord() { return gRecords.load(std::memory_order_acquire); }

TransferInFlight::TransferInFlight() : record_(nullptr), shared_(false) {
    ThreadRecord &r = ownThreadRecord();
    if (&r == &gFallbackRecord) {
        shared_ = true;
        gSharedInFlight.fetch_add(1, std::memory_order_seq_cst);
        return;
    }
    if (r.epoch.load(std::memory_order_relaxed) != 0) return;  // nested
    record_ = &r;
    const uint32_t epoch = gEpoch.load(std::memory_order_acquire);
    if (gReadersFence.load(std::memory_order_relaxed)) {
        r.epoch.exchange(epoch, std::memory_order_seq_cst);
    } else {
        // The writer's process-wide barrier orders this store before the
        // cache reads that follow; the compiler must not move them.
        r.epoch.store(epoch, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
}

TransferInFlight::~TransferInFlight() {
    if (shared_) gSharedInFlight.fetch_sub(1, std::memory_order_release);
    if (record_ != nullptr) record_->epoch.store(0, std::memory_order_release);
}

uint32_t closeEpoch() {
    const uint32_t closed = gEpoch.load(std::memory_order_relaxed);
    uint32_t next = closed + 1;
    if (next == 0) next = 1;  // 0 means idle
    gEpoch.store(next, std::memory_order_release);
    return closed;
}

bool safeToRelease(uint32_t closedEpoch) {
    // The unlink and the epoch stores come before the loads of the readers'
    // epochs below.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    ThreadRecord *self = tRecord;
    bool othersOwned = false;
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next)
        if (r != self && r != &gFallbackRecord && r->owned.load(std::memory_order_acquire) != 0) othersOwned = true;
    if (othersOwned && !gReadersFence.load(std::memory_order_relaxed) && !processWideBarrier()) return false;
    if (gSharedInFlight.load(std::memory_order_acquire) != 0) return false;
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next) {
        if (r == self) continue;  // the caller is between targets: it runs nothing it unlinks
        const uint32_t epoch = r->epoch.load(std::memory_order_acquire);
        if (epoch != 0 && static_cast<int32_t>(epoch - closedEpoch) <= 0) return false;
    }
    return true;
}

void releaseThreadRecords() {
    forgetThreadEndCalls();
    ThreadRecord *r = gRecords.exchange(nullptr, std::memory_order_acq_rel);
    while (r != nullptr) {
        ThreadRecord *next = r->next;
        if (r != &gFallbackRecord) {
            r->~ThreadRecord();
            std::free(r);
        }
        r = next;
    }
    gFallbackListed.store(false, std::memory_order_relaxed);
    gFallbackRecord.counts = TransferCounters{};
    tRecord = nullptr;
}

}  // namespace hox
