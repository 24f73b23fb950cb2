// hoxSurface_RawTransfer: hands the request to the transfer driver.
#include "hox.h"
#include "platform/cpu_features.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_driver.h"
#include "transfer/transfer_threads.h"

// The repeated call of a one-target request is written into the export with
// no call of its own but the routine's: on x86-64 every other way leaves it
// by a tail call, so that it saves no register it does not need. The
// functions below come in two forms: kBlocks, built for SSE2 (the driver's
// compare by blocks), and the one for processors without SSE2 (32-bit
// builds only).
namespace {

#define HOX_FORM_WITH_BLOCKS __attribute__((noinline, target("sse2")))
#define HOX_FORM_WITHOUT_BLOCKS __attribute__((noinline))

__attribute__((noinline)) hoxStatus releaseWaitingRoutines() {
    hox::releaseDeferredRoutines();
    return hoxStatus_Ok;
}

// Routines evicted while other transfers were in flight wait for them; one
// that ends may be the last of them.
__attribute__((always_inline)) inline hoxStatus succeedReleasingWhatWaits() {
    if (__builtin_expect(hox::routineReleasePending(), 0)) return releaseWaitingRoutines();
    return hoxStatus_Ok;
}

// Every target of the request from `from` on. `tierIfChosen` is
// rowCodeTierIfChosen() of the call: the tier is chosen here where no call
// has chosen it yet.
template <bool kBlocks>
__attribute__((always_inline)) inline hoxStatus transferInFullInline(hoxContext *context,
                                                                     const RawTransferRequest *request,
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
    return succeedReleasingWhatWaits();
}
template <bool kBlocks>
hoxStatus transferInFull(hoxContext *context, const RawTransferRequest *request, uint32_t tier, uint32_t from);
template <>
HOX_FORM_WITH_BLOCKS hoxStatus transferInFull<true>(hoxContext *context, const RawTransferRequest *request,
                                                     uint32_t tier, uint32_t from) {
    return transferInFullInline<true>(context, request, tier, from);
}

// After the one target of a request: the targets the request has now beyond
// it (the count is read again, as the full way reads it: a target may lie
// over the request; the tier is read again rather than kept across the
// call), and the releases that wait.
template <bool kBlocks>
__attribute__((always_inline)) inline hoxStatus finishSoleTarget(hoxContext *context,
                                                                 const RawTransferRequest *request) {
    if (__builtin_expect(request->targetCount > 1, 0))
        return transferInFull<kBlocks>(context, request, hox::rowCodeTierIfChosen(), 1);
    return succeedReleasingWhatWaits();
}

#if !defined(__i386__)
// The ways a repeated one-target request may take besides its kept call,
// each taking the place of the export's call (x86-64 only: see
// transferRequest).

// The one target by the plan remembered for it in every way but the kept
// call made again below: kept rows, a plan that keeps neither, a kept call
// whose routine may have left the cache, a transfer of the thread already in
// flight (the full way then).
template <bool kBlocks>
__attribute__((always_inline)) inline hoxStatus transferByRememberedInline(hoxContext *context,
                                                                           const RawTransferRequest *request,
                                                                           uint32_t tier, hox::ThreadRecord *record,
                                                                           hox::RememberedPlan *first) {
    if (!hox::transferSoleTarget(context, request, *record, *first))
        return transferInFull<kBlocks>(context, request, tier, 0);
    return finishSoleTarget<kBlocks>(context, request);
}
template <bool kBlocks>
hoxStatus transferByRemembered(hoxContext *context, const RawTransferRequest *request, uint32_t tier,
                               hox::ThreadRecord *record, hox::RememberedPlan *first);
template <>
HOX_FORM_WITH_BLOCKS hoxStatus transferByRemembered<true>(hoxContext *context, const RawTransferRequest *request,
                                                           uint32_t tier, hox::ThreadRecord *record,
                                                           hox::RememberedPlan *first) {
    return transferByRememberedInline<true>(context, request, tier, record, first);
}

// The one target by a remembered plan that keeps no routine call: its kept
// LINEAR rows again (they run no routine, so nothing is announced), else as
// transferByRemembered.
template <bool kBlocks>
__attribute__((always_inline)) inline hoxStatus transferWithoutKeptCallInline(hoxContext *context,
                                                                              const RawTransferRequest *request,
                                                                              uint32_t tier,
                                                                              hox::ThreadRecord *record,
                                                                              hox::RememberedPlan *first) {
    if (!hox::rerunKeptRows(first->rows, first->plan.offered, record->keptRuns))
        return transferByRememberedInline<kBlocks>(context, request, tier, record, first);
    return finishSoleTarget<kBlocks>(context, request);
}
template <bool kBlocks>
hoxStatus transferWithoutKeptCall(hoxContext *context, const RawTransferRequest *request, uint32_t tier,
                                  hox::ThreadRecord *record, hox::RememberedPlan *first);
template <>
HOX_FORM_WITH_BLOCKS hoxStatus transferWithoutKeptCall<true>(hoxContext *context, const RawTransferRequest *request,
                                                              uint32_t tier, hox::ThreadRecord *record,
                                                              hox::RememberedPlan *first) {
    return transferWithoutKeptCallInline<true>(context, request, tier, record, first);
}

// The kept call of `first`, announced in flight and its hit counted, whose
// entry is due to move forward in the cache (moved here, still in flight);
// or whose routine may have left the cache (`gone`: the transfer ends and
// starts again by the remembered plan).
template <bool kBlocks>
__attribute__((always_inline)) inline hoxStatus finishKeptCallInline(hoxContext *context,
                                                                     const RawTransferRequest *request,
                                                                     uint32_t tier, hox::ThreadRecord *record,
                                                                     hox::RememberedPlan *first, bool gone) {
    if (gone) {
        hox::endTransfer(*record);
        return transferByRemembered<kBlocks>(context, request, tier, record, first);
    }
    hox::moveHitAt(first->routine.ref);
    hox::runCountedKeptCall(*record, first->routine);
    hox::endTransfer(*record);
    return finishSoleTarget<kBlocks>(context, request);
}
template <bool kBlocks>
hoxStatus finishKeptCall(hoxContext *context, const RawTransferRequest *request, uint32_t tier,
                         hox::ThreadRecord *record, hox::RememberedPlan *first, bool gone);
template <>
HOX_FORM_WITH_BLOCKS hoxStatus finishKeptCall<true>(hoxContext *context, const RawTransferRequest *request,
                                                     uint32_t tier, hox::ThreadRecord *record,
                                                     hox::RememberedPlan *first, bool gone) {
    return finishKeptCallInline<true>(context, request, tier, record, first, gone);
}
#endif

#if !defined(__SSE2__)
template <>
HOX_FORM_WITHOUT_BLOCKS hoxStatus transferInFull<false>(hoxContext *context, const RawTransferRequest *request,
                                                         uint32_t tier, uint32_t from) {
    return transferInFullInline<false>(context, request, tier, from);
}
#endif

template <bool kBlocks>
__attribute__((always_inline)) inline hoxStatus transferRequest(hoxContext *context, const RawTransferRequest *request,
                                                                uint32_t tier) {
    // A one-target request of a shape the thread planned a moment ago takes
    // that plan, and where it kept one routine call (or LINEAR rows), that
    // call (those rows) again; anything else takes the full way.
    hox::ThreadRecord *record = hox::claimedThreadRecord();
    hox::RememberedPlan *first = hox::soleTargetRemembered<kBlocks>(record, request, tier);
#if defined(__i386__)
    // 32-bit calls pass their arguments on the stack: the ways below could
    // not take the caller's place, and would cost it the saves they are to
    // spare. There the remembered plan is carried out here.
    if (first == nullptr || !hox::transferSoleTarget(context, request, *record, *first))
        return transferInFull<kBlocks>(context, request, tier, 0);
    return finishSoleTarget<kBlocks>(context, request);
#else
    if (first == nullptr) return transferInFull<kBlocks>(context, request, tier, 0);
    const hox::KeptRoutine &kept = first->routine;
    if (kept.call.routine == nullptr) return transferWithoutKeptCall<kBlocks>(context, request, tier, record, first);
    if (hox::transferInFlight(*record)) return transferByRemembered<kBlocks>(context, request, tier, record, first);
    hox::announceTransfer(*record);
    const hox::KeptHit hit = hox::countHitAtLeavingTheMove(kept.ref);
    if (__builtin_expect(hit != hox::KeptHit::Counted, 0))
        return finishKeptCall<kBlocks>(context, request, tier, record, first, hit == hox::KeptHit::Gone);
    hox::runCountedKeptCall(*record, kept);
    hox::endTransfer(*record);
    return finishSoleTarget<kBlocks>(context, request);
#endif
}

#if !defined(__SSE2__)
// The driver built for SSE2, for the processors that have it, and the one
// for the others; the export only chooses (each saves its own registers).
HOX_FORM_WITH_BLOCKS hoxStatus transferRequestWithSse2(hoxContext *context, const RawTransferRequest *request,
                                                       uint32_t tier) {
    return transferRequest<true>(context, request, tier);
}
HOX_FORM_WITHOUT_BLOCKS hoxStatus transferRequestWithoutSse2(hoxContext *context, const RawTransferRequest *request,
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
