#include "transfer/transfer_threads.h"

#include <cstdlib>
#include <new>

#include "platform/thread_hooks.h"

namespace hox {

namespace thread_detail {
#if defined(_WIN32)
__thread ThreadRecord *ownRecord = nullptr;
#else
__thread ThreadRecord *ownRecord __attribute__((tls_model("initial-exec"))) = nullptr;
#endif
std::atomic<uint32_t> epoch{1};
std::atomic<bool> readersFence{false};  // decided when the first record is made
ThreadRecord fallbackRecord{};
}  // namespace thread_detail

namespace {

using thread_detail::fallbackRecord;
using thread_detail::ownRecord;
std::atomic<uint32_t> &gEpoch = thread_detail::epoch;
std::atomic<bool> &gReadersFence = thread_detail::readersFence;
ThreadRecord &gFallbackRecord = thread_detail::fallbackRecord;

std::atomic<ThreadRecord *> gRecords{nullptr};
// Transfers in flight in threads that share the fallback record.
std::atomic<uint32_t> gSharedInFlight{0};
std::atomic<bool> gBarrierChosen{false};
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

ThreadRecord &listedFallbackRecord() {
    if (!gFallbackListed.exchange(true, std::memory_order_acq_rel)) pushRecord(&gFallbackRecord);
    return gFallbackRecord;
}

}  // namespace

namespace thread_detail {

void enterShared() { gSharedInFlight.fetch_add(1, std::memory_order_seq_cst); }
void leaveShared() { gSharedInFlight.fetch_sub(1, std::memory_order_release); }

ThreadRecord &claimOwnRecord() {
    lockSetup();
    chooseBarrier();
    ThreadRecord *r = claimRecord();
    if (r != nullptr && !callAtThreadEnd(releaseAtThreadEnd, r)) {
        // Without the hook the record stays the thread's for good.
    }
    unlockSetup();
    if (r == nullptr) return listedFallbackRecord();
    ownRecord = r;
    return *r;
}

}  // namespace thread_detail

ThreadRecord *firstThreadRecord() { return gRecords.load(std::memory_order_acquire); }

uint32_t closeEpoch() {
    const uint32_t closed = gEpoch.load(std::memory_order_relaxed);
    uint32_t next = closed + 1;
    if (next == 0) next = 1;  // 0 means idle
    gEpoch.store(next, std::memory_order_release);
    return closed;
}

namespace {

bool inFlightSince(const ThreadRecord *r, uint32_t closedEpoch) {
    const uint32_t epoch = r->epoch.load(std::memory_order_acquire);
    return epoch != 0 && static_cast<int32_t>(epoch - closedEpoch) <= 0;
}

}  // namespace

bool safeToRelease(uint32_t closedEpoch) {
    ThreadRecord *self = ownRecord;
    // A transfer seen in flight from before the eviction is reason enough to
    // wait, without a barrier: the releases tried after transfers end then
    // cost no barrier while one of those transfers still runs.
    if (gSharedInFlight.load(std::memory_order_relaxed) != 0) return false;
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next)
        if (r != self && inFlightSince(r, closedEpoch)) return false;
    // The unlink and the epoch stores come before the loads of the readers'
    // epochs below.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool othersOwned = false;
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next)
        if (r != self && r != &gFallbackRecord && r->owned.load(std::memory_order_acquire) != 0) othersOwned = true;
    if (othersOwned && !gReadersFence.load(std::memory_order_relaxed) && !processWideBarrier()) return false;
    if (gSharedInFlight.load(std::memory_order_acquire) != 0) return false;
    // The caller is between targets (or past its transfer): it runs nothing
    // it unlinks.
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next)
        if (r != self && inFlightSince(r, closedEpoch)) return false;
    return true;
}

void releaseThreadRecords() {
    forgetThreadEndCalls();
    ThreadRecord *r = gRecords.exchange(nullptr, std::memory_order_acq_rel);
    while (r != nullptr) {
        ThreadRecord *next = r->next;
        std::free(r->planMemoBlock);
        r->planMemoBlock = r->planMemo = nullptr;
        if (r != &gFallbackRecord) {
            r->~ThreadRecord();
            std::free(r);
        }
        r = next;
    }
    gFallbackListed.store(false, std::memory_order_relaxed);
    gFallbackRecord.counts = TransferCounters{};
    gFallbackRecord.keptRuns = KeptRunCounts{};
    ownRecord = nullptr;
}

}  // namespace hox

// The counters are summed here, beside the list of records they live in.
namespace hox {

namespace {

constexpr uint32_t kCounterWords = sizeof(TransferCounters) / sizeof(uint32_t);
static_assert(sizeof(TransferCounters) % sizeof(uint32_t) == 0, "counters are words");
constexpr uint32_t kKeptRunWords = sizeof(KeptRunCounts) / sizeof(uint32_t);
static_assert(sizeof(KeptRunCounts) % sizeof(uint32_t) == 0, "counts of kept runs are words");

uint32_t *words(TransferCounters &c) { return reinterpret_cast<uint32_t *>(&c); }
uint32_t *words(KeptRunCounts &c) { return reinterpret_cast<uint32_t *>(&c); }

uint32_t load(const uint32_t &word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }

// What `n` runs of a kept call of `kind` (keptCallKind) stand for.
void addKeptCalls(TransferCounters &sum, uint32_t kind, uint32_t n) {
    const bool offered = kind % 2 != 0, streaming = (kind / 2) % 2 != 0;
    const uint32_t tierIndex = kind / 4;
    sum.targetsSeen += n;
    if (offered) sum.targetsOfferedToFastPath += n;
    sum.cacheHits += n;
    sum.wideRoutineCalls += n;
    if (streaming) sum.streamingRoutineCalls += n;
    sum.targetsServedByTier[tierIndex] += n;
    sum.targetsServedByRoutine += n;
    sum.targetsServedByShortcut += n;
}

// What `n` runs of kept rows stand for.
void addKeptRows(TransferCounters &sum, bool offered, uint32_t n) {
    sum.targetsSeen += n;
    if (offered) sum.targetsOfferedToFastPath += n;
    sum.targetsServedPortably += n;
    sum.targetsPortableUnscaled += n;
    sum.targetsServedByShortcut += n;
}

}  // namespace

TransferCounters transferCounters() {
    TransferCounters sum{};
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next) {
        for (uint32_t w = 0; w < kCounterWords; ++w) words(sum)[w] += load(words(r->counts)[w]);
        for (uint32_t k = 0; k < kKeptCallKinds; ++k) addKeptCalls(sum, k, load(r->keptRuns.calls[k]));
        for (uint32_t k = 0; k < kKeptRowsKinds; ++k) addKeptRows(sum, k != 0, load(r->keptRuns.rows[k]));
    }
    return sum;
}

void resetTransferCounters() {
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next) {
        for (uint32_t w = 0; w < kCounterWords; ++w) __atomic_store_n(&words(r->counts)[w], 0u, __ATOMIC_RELAXED);
        for (uint32_t w = 0; w < kKeptRunWords; ++w) __atomic_store_n(&words(r->keptRuns)[w], 0u, __ATOMIC_RELAXED);
    }
}

}  // namespace hox
