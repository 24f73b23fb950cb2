// The threads that call into the library: one record per thread, holding its
// counters and the epoch its transfer in flight began in. The routine cache
// releases an evicted routine only once no transfer that might still run it
// is in flight (an epoch scheme: readers announce, the evicting writer waits
// for nobody, it defers).
#pragma once

#include <atomic>
#include <cstdint>

#include "transfer/transfer_counters.h"

namespace hox {

struct ThreadRecord {
    TransferCounters counts;        // written by the owning thread only
    std::atomic<uint32_t> epoch;    // 0: no transfer of the owner in flight
    std::atomic<uint32_t> owned;    // 1 while a live thread holds the record
    ThreadRecord *next;             // fixed before the record is listed
};

// The calling thread's record, claimed (or made) on first use. Where no record
// can be had, every such thread shares one (its counts may then miss
// increments, and its transfers are announced by a shared count instead).
ThreadRecord &ownThreadRecord();

// The list of every record ever made, newest first; records are reused by
// later threads, never removed while the library is loaded.
ThreadRecord *firstThreadRecord();

// Marks the calling thread's transfer as in flight for the lifetime of the
// object (nested marks count as the outer one). Everything it looks up in
// the routine cache stays valid until then.
class TransferInFlight {
public:
    TransferInFlight();
    ~TransferInFlight();
    TransferInFlight(const TransferInFlight &) = delete;
    TransferInFlight &operator=(const TransferInFlight &) = delete;

private:
    ThreadRecord *record_;  // null: nested, or counted in the shared count
    bool shared_;
};

// For the cache's writer, which serialises these calls itself. Opens a new
// epoch and returns the one that ends; whatever was unlinked before the call
// is safe to release once safeToRelease(that epoch) holds.
uint32_t closeEpoch();
bool safeToRelease(uint32_t closedEpoch);

// Releases every record (and the thread-end calls), when the library is
// unloaded; no thread may be inside the library then.
void releaseThreadRecords();

}  // namespace hox
