/*
 * Writes the edge parts of one target first, as linear rows or through the portable path, and then
 * the body with the planned routine; only the body's outcome decides the return value.
 */
#include "transfer/body_and_edge.h"

#include "portable/portable_general.h"
#include "portable/portable_unscaled.h"
#include "transfer/fast_path_walk.h"
#include "transfer/part_request.h"
#include "transfer/transfer_counters.h"

namespace hox {

bool transferBodyAndEdges(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                          const TargetPlan &plan) {
    // The plan found that the portable path serves every part unscaled.
    for (uint32_t k = 0; k < plan.portablePartCount; ++k) {
        const PortablePart &p = plan.portableParts[k];
        PartRequest part(*request, targetIndex, p.x, p.y, p.width, p.height);
        if (plan.linearRows) {
            portableTransferLinearRows(part.request.source, part.target, p.width, p.height,
                                       portableRowTierOf(plan));
            continue;
        }
        const PartRequest::Records records = part.recordsFrom(plan.source, plan.target);
        // The index is 0, not targetIndex, because the part request was already built for that one
        // target.
        const SurfaceRecords refs = records.refs();
        (void)portableTransfer(context, &part.request, 0, RepeatCounts{1, 1}, portableRowTierOf(plan), nullptr, &refs);
    }
    // The body starts at offset 0, 0 and takes the size held in the planned routine.
    PartRequest body(*request, targetIndex, 0, 0, plan.routine.width, plan.routine.height);
    if (!runPlannedRoutine(context, &body.request, 0, plan.routine, plan.source, plan.target)) return false;
    // Reached only once the routine has run, so a target handed back with false is not counted
    // here.
    tally(&TransferCounters::targetsServedByBodyAndEdge);
    return true;
}

}  // namespace hox
