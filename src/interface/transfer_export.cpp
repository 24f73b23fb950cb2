// hoxSurface_RawTransfer: hands the request to the transfer driver.
#include "hox.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_driver.h"
#include "transfer/transfer_threads.h"

extern "C" HOX_API hoxStatus HOX_CALL hoxSurface_RawTransfer(hoxContext *context,
                                                              const RawTransferRequest *request) {
    // The context is only handed on: a transfer works on any context, and
    // what happens to individual targets is never reported.
    {
        // In flight until the block ends: no routine it may run is released
        // meanwhile.
        hox::TransferInFlight inFlight;
        hox::transferAllTargets(context, request, inFlight.record());
    }
    // Routines evicted while other transfers were in flight wait for them;
    // one that ends may be the last of them.
    if (__builtin_expect(hox::routineReleasePending(), 0)) hox::releaseDeferredRoutines();
    return hoxStatus_Ok;
}
