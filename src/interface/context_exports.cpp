// The context lifecycle exports: Create, Destroy, Initialise, Terminate.
// They take one lock among themselves, so that threads calling them at once
// see one context at most; transfers neither read the context nor wait for
// these calls (what they do while transfers run is in hox.h).
#include <atomic>
#include <cstdlib>

#include "interface/context.h"
#include "transfer/routine_cache.h"

namespace hox {
int32_t contextCount = 0;
hoxContext *liveContext = nullptr;
}  // namespace hox

using hox::ContextRecord;
using hox::contextCount;
using hox::liveContext;

namespace {

std::atomic<uint32_t> gContextLock{0};

// Held for the few instructions of one lifecycle call.
class ContextLock {
public:
    ContextLock() {
        while (gContextLock.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    ~ContextLock() { gContextLock.store(0, std::memory_order_release); }
    ContextLock(const ContextLock &) = delete;
    ContextLock &operator=(const ContextLock &) = delete;
};

void setInitialFields(ContextRecord *record) {
    record->status = hoxStatus_Ok;
    record->unnamedByte4 = 0;
    record->unnamedWord132 = 0;
    record->unnamedWord160 = 0;
    record->unnamedWord164 = 0;
    record->unnamedWord168 = hox::kContextWord168Initial;
    record->unnamedWord176 = 0;
    record->componentInitialised = 0;
}

}  // namespace

extern "C" {

HOX_API hoxStatus HOX_CALL hoxContext_Create(uint32_t /*ignored*/, hoxContext **out) {
    if (out == nullptr) return hoxStatus_InvalidArgument;
    auto *record = static_cast<ContextRecord *>(std::malloc(sizeof(ContextRecord)));
    if (record == nullptr) return hoxStatus_OutOfMemory;
    setInitialFields(record);
    ContextLock lock;
    if (contextCount != 0) {
        std::free(record);
        return hoxStatus_ContextExists;
    }
    contextCount = 1;
    liveContext = reinterpret_cast<hoxContext *>(record);
    *out = liveContext;
    return hoxStatus_Ok;
}

// Only the live context is freed. Anything else (a pointer Create did not
// hand out, or one already destroyed) is left alone: freeing it would free
// memory twice, and counting it would take the count below 0, after which
// no context could ever be created again. A null pointer is ignored as
// hosts expect.
HOX_API hoxStatus HOX_CALL hoxContext_Destroy(hoxContext *context) {
    if (context == nullptr) return hoxStatus_Ok;
    {
        ContextLock lock;
        if (context != liveContext) return hoxStatus_InvalidArgument;
        std::free(context);
        liveContext = nullptr;
        contextCount -= 1;
    }
    // A host winding down: routines evicted while transfers ran need not
    // wait for another generation to be released.
    hox::releaseDeferredRoutines();
    return hoxStatus_Ok;
}

// Initialise and Terminate write into the context, so a pointer other than
// the live context (null, or one already destroyed) is refused untouched.
HOX_API hoxStatus HOX_CALL hoxSurface_Component_Initialise(hoxContext *context) {
    ContextLock lock;
    if (context == nullptr || context != liveContext) return hoxStatus_InvalidArgument;
    ContextRecord *record = hox::contextRecord(context);
    if (record->componentInitialised == 0) record->componentInitialised = 1;
    return hoxStatus_Ok;
}

HOX_API hoxStatus HOX_CALL hoxSurface_Component_Terminate(hoxContext *context) {
    hoxStatus status = hoxStatus_Ok;
    {
        ContextLock lock;
        if (context == nullptr || context != liveContext) return hoxStatus_InvalidArgument;
        ContextRecord *record = hox::contextRecord(context);
        if (record->componentInitialised == 0) {
            record->status = hoxStatus_NotInitialised;
            status = hoxStatus_NotInitialised;
        }
    }
    hox::releaseDeferredRoutines();  // as at Destroy
    return status;
}

}  // extern "C"
