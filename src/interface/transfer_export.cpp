// hoxSurface_RawTransfer: hands the request to the transfer driver.
#include "hox.h"
#include "platform/cpu_features.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_driver.h"
#include "transfer/transfer_threads.h"

namespace {

// Routines evicted while other transfers were in flight wait for them; one
// that ends may be the last of them.
__attribute__((always_inline)) inline void releaseWhatWaitsForTransfers() {
    if (__builtin_expect(hox::routineReleasePending(), 0)) hox::releaseDeferredRoutines();
}

// Every target of the request from `from` on. `tierIfChosen` is
// rowCodeTierIfChosen() of the call: the tier is chosen here where no call
// has chosen it yet.
template <bool kBlocks>
__attribute__((always_inline)) inline void transferInFullInline(hoxContext *context, const RawTransferRequest *request,
                                                                uint32_t tierIfChosen, uint32_t from) {
    const hoxCodeTier tier = tierIfChosen != hox::tier_detail::kNotChosen ? static_cast<hoxCodeTier>(tierIfChosen)
                                                                          : hox::activeRowCodeTier();
    // The context is only handed on: a transfer works on any context, and
    // what happens to individual targets is never reported.
    {
        // In flight until the block ends: no routine it may run is released
        // meanwhile.
        hox::TransferInFlight inFlight;
        hox::transferTargetsFrom<kBlocks>(context, request, inFlight.record(), tier, from);
    }
    releaseWhatWaitsForTransfers();
}

// The same apart from the repeated call below, so that what it needs of
// registers and stack is not paid there; the form that compares by blocks
// is built for SSE2 (as its callers are).
template <bool kBlocks>
void transferInFull(hoxContext *context, const RawTransferRequest *request, uint32_t tier, uint32_t from);
template <>
__attribute__((noinline, target("sse2"))) void transferInFull<true>(hoxContext *context,
                                                                    const RawTransferRequest *request,
                                                                    uint32_t tier, uint32_t from) {
    transferInFullInline<true>(context, request, tier, from);
}
#if !defined(__SSE2__)
template <>
__attribute__((noinline)) void transferInFull<false>(hoxContext *context, const RawTransferRequest *request,
                                                     uint32_t tier, uint32_t from) {
    transferInFullInline<false>(context, request, tier, from);
}
#endif

template <bool kBlocks>
__attribute__((always_inline)) inline hoxStatus transferRequest(hoxContext *context, const RawTransferRequest *request,
                                                                uint32_t tier) {
    // A one-target request of a shape the thread planned a moment ago takes
    // that plan, and where it kept one routine call or LINEAR rows, those
    // again, written here; anything else takes the full way.
    hox::ThreadRecord *record = hox::claimedThreadRecord();
    hox::RememberedPlan *first = hox::soleTargetRemembered<kBlocks>(record, request, tier);
    if (first == nullptr || !hox::transferSoleTarget(context, request, *record, *first)) {
        transferInFull<kBlocks>(context, request, tier, 0);
        return hoxStatus_Ok;
    }
    // The count is read again after the call, as the full way reads it (a
    // target may lie over the request). The tier is read again for the
    // targets after the first rather than kept across the call.
    if (__builtin_expect(request->targetCount > 1, 0)) {
        transferInFull<kBlocks>(context, request, hox::rowCodeTierIfChosen(), 1);
        return hoxStatus_Ok;
    }
    releaseWhatWaitsForTransfers();
    return hoxStatus_Ok;
}

#if !defined(__SSE2__)
// The driver built for SSE2, for the processors that have it, and the one
// for the others; the export only chooses (each saves its own registers).
__attribute__((noinline, target("sse2"))) hoxStatus transferRequestWithSse2(hoxContext *context,
                                                                            const RawTransferRequest *request,
                                                                            uint32_t tier) {
    return transferRequest<true>(context, request, tier);
}
__attribute__((noinline)) hoxStatus transferRequestWithoutSse2(hoxContext *context, const RawTransferRequest *request,
                                                               uint32_t tier) {
    return transferRequest<false>(context, request, tier);
}
#endif

}  // namespace

extern "C" HOX_API hoxStatus HOX_CALL hoxSurface_RawTransfer(hoxContext *context,
                                                              const RawTransferRequest *request) {
    // The tier is read once a call and handed down: that of the row
    // functions, which the plan caps for routines where the build has fewer.
    // The full way chooses it where no call has yet (no remembered plan is
    // then found, and the form without blocks serves that call).
    const uint32_t tier = hox::rowCodeTierIfChosen();
#if defined(__SSE2__)
    return transferRequest<true>(context, request, tier);
#else
    // Not chosen yet: no value of the enumeration, and no plan is remembered.
    if (tier != hox::tier_detail::kNotChosen && hox::compareByBlocks(static_cast<hoxCodeTier>(tier)))
        return transferRequestWithSse2(context, request, tier);
    return transferRequestWithoutSse2(context, request, tier);
#endif
}
