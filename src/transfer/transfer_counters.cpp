/*
 * Reads and clears the per-thread counter blocks by walking the list of thread records and
 * treating each block as a flat array of 32-bit words.
 */
#include "transfer/transfer_counters.h"

#include "transfer/transfer_threads.h"

namespace hox {

namespace {

constexpr uint32_t kCounterWords = sizeof(TransferCounters) / sizeof(uint32_t);
static_assert(sizeof(TransferCounters) % sizeof(uint32_t) == 0, "counters are words");

uint32_t *words(TransferCounters &c) { return reinterpret_cast<uint32_t *>(&c); }

}  // namespace

TransferCounters transferCounters() {
    TransferCounters sum{};
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next) {
        // Relaxed loads read each word whole, but counters read while transfers run may not match
        // one another.
        for (uint32_t w = 0; w < kCounterWords; ++w)
            words(sum)[w] += __atomic_load_n(&words(r->counts)[w], __ATOMIC_RELAXED);
    }
    return sum;
}

void resetTransferCounters() {
    for (ThreadRecord *r = firstThreadRecord(); r != nullptr; r = r->next) {
        for (uint32_t w = 0; w < kCounterWords; ++w) __atomic_store_n(&words(r->counts)[w], 0u, __ATOMIC_RELAXED);
    }
}

}  // namespace hox
