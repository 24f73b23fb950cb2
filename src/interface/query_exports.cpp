// The extension exports: hoxSurface_ExplainTarget and hoxLibrary_GetInfo.
#include <cstring>

#include "hox.h"
#include "transfer/code_tier_switch.h"
#include "transfer/explain_target.h"
#include "transfer/transfer_counters.h"
#include "transfer/transfer_threads.h"

namespace {

// The first two words are the least a versioned record may declare: its size
// and one member. Anything smaller is not a record of this library's.
constexpr uint32_t kSmallestRecordBytes = 8;

bool recordSizeAccepted(uint32_t hostSize) { return hostSize >= kSmallestRecordBytes; }

// Copies the first `hostSize` bytes of the library's record (at most all of
// it) into the host's and stores the number copied in the host's size word,
// so a host built against an older, shorter header gets nothing past its end.
template <typename Record>
void writeVersionedRecord(Record *host, Record full) {
    const uint32_t hostSize = host->size;
    const uint32_t written = hostSize < sizeof(Record) ? hostSize : uint32_t(sizeof(Record));
    full.size = written;
    std::memcpy(host, &full, written);
}

}  // namespace

extern "C" {

HOX_API hoxStatus HOX_CALL hoxSurface_ExplainTarget(hoxContext * /*context*/, const RawTransferRequest *request,
                                                    uint32_t targetIndex, hoxTargetReport *report) {
    if (request == nullptr || report == nullptr || targetIndex >= request->targetCount)
        return hoxStatus_InvalidArgument;
    if (!recordSizeAccepted(report->size)) return hoxStatus_InvalidArgument;
    hox::TransferInFlight inFlight;  // the dry run reads the routine cache
    writeVersionedRecord(report, hox::explainTarget(request, targetIndex));
    return hoxStatus_Ok;
}

HOX_API hoxStatus HOX_CALL hoxLibrary_GetInfo(hoxLibraryInfo *info) {
    if (info == nullptr || !recordSizeAccepted(info->size)) return hoxStatus_InvalidArgument;
    const hox::TransferCounters c = hox::transferCounters();
    hoxLibraryInfo full{};
    full.versionMajor = HOX_VERSION_MAJOR;
    full.versionMinor = HOX_VERSION_MINOR;
    full.versionPatch = HOX_VERSION_PATCH;
    full.codeTier = hox::codeTierInUse();
    full.routinesGenerated = c.routinesGenerated;
    full.generationFailures = c.generationFailures;
    full.cacheHits = c.cacheHits;
    full.targetsSeen = c.targetsSeen;
    full.targetsServedByRoutine = c.targetsServedByRoutine;
    full.targetsServedPortably = c.targetsServedPortably;
    full.targetsUntouched = c.targetsUntouched;
    full.targetsPortableUnscaled = c.targetsPortableUnscaled;
    full.targetsPortableGeneral = c.targetsPortableGeneral;
    const hox::DisableSetting disabled = hox::codeTierDisableSetting();
    full.tiersSwitchedOff = disabled.tiersOff;
    full.disableWordsUnknown = disabled.unknownWords;
    writeVersionedRecord(info, full);
    return hoxStatus_Ok;
}

}  // extern "C"
