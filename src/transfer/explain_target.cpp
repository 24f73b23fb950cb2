#include "transfer/explain_target.h"

#include "platform/cpu_features.h"
#include "platform/executable_memory.h"
#include "transfer/routine_cache.h"
#include "transfer/target_plan.h"

namespace hox {
namespace {

// Whether the system hands out executable memory now: a one-byte routine is
// published and released at once.
bool executableMemoryAvailable() {
    static const uint8_t kReturn = 0xC3;
    const void *probe = publishExecutableCode(&kReturn, 1);
    if (probe == nullptr) return false;
    releaseExecutableCode(probe);
    return true;
}

// A planned routine that is not cached needs executable memory to be made;
// without it the driver serves the whole target portably.
void withoutUncachedRoutine(const RawTransferRequest *request, uint32_t i, TargetPlan *plan) {
    if (plan->routine.form == RoutineForm::None) return;
    const RoutinePart &r = plan->routine;
    if (routineIsCached(r.key, r.cachePitch, r.streaming, r.tier) || executableMemoryAvailable()) return;
    const SurfaceRecords records = surfaceRecordsOf(*plan);
    const PortableRoute route = portableRoute(plan->repeats, request, i, &records);
    plan->path = route.path;
    plan->refusal = route.refusal;
    plan->miss = hoxRoutineMiss_NoExecutableMemory;
    plan->routine = RoutinePart{};
}

// The one place the dry run reads the process's tier (that of the row
// functions; the plan caps it for routines).
hoxCodeTier processTier() { return activeRowCodeTier(); }

}  // namespace

// The tier of generated routines.
hoxCodeTier codeTierInUse() { return executableMemoryAvailable() ? activeCodeTier() : hoxTier_Portable; }

hoxTargetReport explainTarget(const RawTransferRequest *request, uint32_t i) {
    TargetPlan plan = planTarget(request, i, processTier());
    withoutUncachedRoutine(request, i, &plan);
    hoxTargetReport report{};
    report.routineKey = plan.key;
    report.sourceFormatIndex = keySourceFormat(plan.key);
    report.targetFormatIndex = keyTargetFormat(plan.key);
    report.sourceVariant = keySourceVariant(plan.key);
    report.targetVariant = keyTargetVariant(plan.key);
    report.sourceTiling = keySourceTiling(plan.key);
    report.targetTiling = keyTargetTiling(plan.key);
    report.alignedX = keyAlignedX(plan.key) ? 1 : 0;
    report.alignedY = keyAlignedY(plan.key) ? 1 : 0;
    report.repeatX = plan.repeats.x;
    report.repeatY = plan.repeats.y;
    report.path = plan.path;
    report.refusal = plan.refusal;
    report.tier = plan.routine.form == RoutineForm::None ? hoxTier_Portable : plan.routine.tier;
    report.routineMiss = plan.miss;
    return report;
}

}  // namespace hox
