// The extension exports: hoxSurface_ExplainTarget and hoxLibrary_GetInfo.
#include "hox.h"
#include "transfer/target_decision.h"
#include "transfer/transfer_counters.h"
#include "transfer/transfer_threads.h"

extern "C" {

HOX_API hoxStatus HOX_CALL hoxSurface_ExplainTarget(hoxContext * /*context*/, const RawTransferRequest *request,
                                                    uint32_t targetIndex, hoxTargetReport *report) {
    if (request == nullptr || report == nullptr || targetIndex >= request->targetCount)
        return hoxStatus_InvalidArgument;
    hox::TransferInFlight inFlight;  // the dry run reads the routine cache
    *report = hox::explainTarget(request, targetIndex);
    return hoxStatus_Ok;
}

HOX_API hoxStatus HOX_CALL hoxLibrary_GetInfo(hoxLibraryInfo *info) {
    if (info == nullptr) return hoxStatus_InvalidArgument;
    const hox::TransferCounters c = hox::transferCounters();
    *info = hoxLibraryInfo{};
    info->versionMajor = HOX_VERSION_MAJOR;
    info->versionMinor = HOX_VERSION_MINOR;
    info->versionPatch = HOX_VERSION_PATCH;
    info->codeTier = hox::codeTierInUse();
    info->routinesGenerated = c.routinesGenerated;
    info->generationFailures = c.generationFailures;
    info->cacheHits = c.cacheHits;
    info->targetsSeen = c.targetsSeen;
    info->targetsServedByRoutine = c.targetsServedByRoutine;
    info->targetsServedPortably = c.targetsServedPortably;
    info->targetsUntouched = c.targetsUntouched;
    info->targetsPortableUnscaled = c.targetsPortableUnscaled;
    info->targetsPortableGeneral = c.targetsPortableGeneral;
    return hoxStatus_Ok;
}

}  // extern "C"
