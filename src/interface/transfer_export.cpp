// hoxSurface_RawTransfer: hands the request to the transfer driver.
#include "hox.h"
#include "platform/cpu_features.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_driver.h"
#include "transfer/transfer_threads.h"

namespace {

template <bool kBlocks>
__attribute__((always_inline)) inline hoxStatus transferRequest(hoxContext *context, const RawTransferRequest *request,
                                                                hoxCodeTier tier) {
    // The context is only handed on: a transfer works on any context, and
    // what happens to individual targets is never reported.
    {
        // In flight until the block ends: no routine it may run is released
        // meanwhile.
        hox::TransferInFlight inFlight;
        hox::transferAllTargets<kBlocks>(context, request, inFlight.record(), tier);
    }
    // Routines evicted while other transfers were in flight wait for them;
    // one that ends may be the last of them.
    if (__builtin_expect(hox::routineReleasePending(), 0)) hox::releaseDeferredRoutines();
    return hoxStatus_Ok;
}

#if !defined(__SSE2__)
// The driver built for SSE2, for the processors that have it, and the one
// for the others; the export only chooses (each saves its own registers).
__attribute__((noinline, target("sse2"))) hoxStatus transferRequestWithSse2(hoxContext *context,
                                                                            const RawTransferRequest *request,
                                                                            hoxCodeTier tier) {
    return transferRequest<true>(context, request, tier);
}
__attribute__((noinline)) hoxStatus transferRequestWithoutSse2(hoxContext *context, const RawTransferRequest *request,
                                                               hoxCodeTier tier) {
    return transferRequest<false>(context, request, tier);
}
#endif

}  // namespace

extern "C" HOX_API hoxStatus HOX_CALL hoxSurface_RawTransfer(hoxContext *context,
                                                              const RawTransferRequest *request) {
    // The tier is read once a call and handed down: that of the row
    // functions, which the plan caps for routines where the build has fewer.
    const hoxCodeTier tier = hox::activeRowCodeTier();
#if defined(__SSE2__)
    return transferRequest<true>(context, request, tier);
#else
    if (hox::compareByBlocks(tier)) return transferRequestWithSse2(context, request, tier);
    return transferRequestWithoutSse2(context, request, tier);
#endif
}
