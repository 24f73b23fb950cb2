// The planner half of the code generator: decides whether a routine can be
// made for a target, walks one target tile in memory order to find the source
// address of every step, and condenses the walk into nested counted loops.
#pragma once

#include <cstdint>

#include "codegen/routine_plan.h"
#include "format/routine_key.h"
#include "hox.h"

namespace hox {

// Steps of the longest walk: a 4096-byte tile in steps of one qword. The walk
// is the planning call's own (threads plan at once), on its stack.
constexpr uint32_t kWalkRoom = 512;
struct TileWalk {
    StepDelta deltas[kWalkRoom];
    uint32_t patterns[kWalkRoom];  // the pattern number of every step
};

// Whether both surfaces of target `targetIndex` can be addressed and hold the
// walked rectangle from their origin, so a routine run over it stays inside
// both. Checked for every target the generated path serves, cached or not.
bool surfacesSuitGeneratedPath(const RawTransferRequest *request, uint32_t targetIndex);

// Whether routines for this key depend on the source pitch (a tiled source
// whose tiles are shorter than the target's). Such routines are cached under
// key and pitch together.
bool routineDependsOnSourcePitch(RoutineKey key);

// The planner's tests of a target before its walk: the key, the surfaces,
// the layout pair, the step's qword counts and the tile fit. Fills `plan`
// but for its patterns and loop counts; false when no routine can be made.
bool admitRoutineTarget(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                        RoutinePlan *plan);

// The planner: fills `plan` and returns true, or returns false when no
// routine can be made for the target.
bool planRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                 RoutinePlan *plan);

}  // namespace hox
