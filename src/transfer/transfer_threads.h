// The threads that call into the library: one record per thread, holding its
// counters and the epoch its transfer in flight began in. The routine cache
// releases an evicted routine only once no transfer that might still run it
// is in flight (an epoch scheme: readers announce, the evicting writer waits
// for nobody, it defers).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/local_symbol.h"
#include "transfer/transfer_counters.h"

namespace hox {

namespace thread_detail {
extern std::atomic<uint32_t> epoch HOX_LOCAL_DATA;
// Whether readers must fence their announcement themselves (no process-wide
// barrier for the writer to use).
extern std::atomic<bool> readersFence HOX_LOCAL_DATA;
extern ThreadRecord fallbackRecord;
void enterShared();
void leaveShared();
}  // namespace thread_detail

// The list of every record ever made, newest first; records are reused by
// later threads, never removed while the library is loaded.
ThreadRecord *firstThreadRecord();

// Announces a transfer of the owner of `r` (a record of its own, no
// transfer of it in flight) as in flight from now on; everything it looks up
// in the routine cache stays valid until endTransfer(r).
__attribute__((always_inline)) inline void announceTransfer(ThreadRecord &r) {
    using namespace thread_detail;
    const uint32_t current = epoch.load(std::memory_order_acquire);
    if (__builtin_expect(readersFence.load(std::memory_order_relaxed), 0)) {
        r.epoch.exchange(current, std::memory_order_seq_cst);
    } else {
        // The writer's process-wide barrier orders this store before the
        // cache reads that follow; the compiler must not move them.
        r.epoch.store(current, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
}
__attribute__((always_inline)) inline void endTransfer(ThreadRecord &r) {
    r.epoch.store(0, std::memory_order_release);
}
// Whether the owner of `r` has a transfer in flight (read by the owner).
__attribute__((always_inline)) inline bool transferInFlight(const ThreadRecord &r) {
    return r.epoch.load(std::memory_order_relaxed) != 0;
}

// Marks the calling thread's transfer as in flight for the lifetime of the
// object (nested marks count as the outer one). Everything it looks up in
// the routine cache stays valid until then.
class TransferInFlight {
public:
    TransferInFlight() : record_(&ownThreadRecord()), outer_(false), shared_(false) {
        using namespace thread_detail;
        ThreadRecord &r = *record_;
        if (__builtin_expect(&r == &fallbackRecord, 0)) {
            shared_ = true;
            enterShared();
            return;
        }
        if (transferInFlight(r)) return;  // nested
        outer_ = true;
        announceTransfer(r);
    }
    ~TransferInFlight() {
        if (__builtin_expect(shared_, 0)) thread_detail::leaveShared();
        if (outer_) endTransfer(*record_);
    }
    TransferInFlight(const TransferInFlight &) = delete;
    TransferInFlight &operator=(const TransferInFlight &) = delete;

    // The calling thread's record, fetched once for the whole transfer (the
    // shared fallback record where the thread has none of its own).
    ThreadRecord &record() const { return *record_; }

private:
    ThreadRecord *record_;
    bool outer_;   // this mark announced the transfer (not nested, not shared)
    bool shared_;  // counted in the shared count
};

// For the cache's writer, which serialises these calls itself. Opens a new
// epoch and returns the one that ends; whatever was unlinked before the call
// is safe to release once safeToRelease(that epoch) holds.
uint32_t closeEpoch();
bool safeToRelease(uint32_t closedEpoch);

// The epoch now open. Read by a thread in flight, it tells whether an
// eviction has happened since an earlier read of the same thread.
__attribute__((always_inline)) inline uint32_t currentEpoch() {
    return thread_detail::epoch.load(std::memory_order_acquire);
}

// Releases every record (and the thread-end calls), when the library is
// unloaded; no thread may be inside the library then.
void releaseThreadRecords();

}  // namespace hox
