// The planner half of the code generator: decides whether a routine can be
// made for a target, walks one target tile in memory order to find the source
// address of every step, and condenses the walk into nested counted loops.
#pragma once

#include <cstdint>

#include "hox.h"
#include "transfer/routine_key.h"

namespace hox {

// How far the source address moves from one step to the next: dx bytes plus
// dy source rows (the row length arrives in ebx at run time).
struct StepDelta {
    int32_t dx;
    int32_t dy;
};

constexpr uint32_t kPlanPatternRoom = 64;  // room in the pattern list
constexpr uint32_t kPlanMaxPatterns = 32;  // levels up to 31
constexpr uint32_t kPlanLevelRoom = 32;    // loopCount[1..31]

struct RoutinePlan {
    uint32_t loadQwords;    // 1..4 (0 only for a refused 4-bit pair)
    uint32_t storeQwords;   // 1..4
    uint32_t pixelsPerStep;
    uint32_t sourceFormat;  // format indices from the key
    uint32_t targetFormat;
    uint32_t patternCount;  // u; patterns[0] is (0, 0)
    StepDelta patterns[kPlanPatternRoom];
    uint32_t loopCount[kPlanLevelRoom];  // levels 1..u-1, level 1 innermost
    uint32_t stepCount;     // steps of the walk over one target tile
};

// Process-wide scratch of the walk, overwritten by every generation.
constexpr uint32_t kWalkDeltaRoom = 16383;
constexpr uint32_t kWalkPatternRoom = 16384;
extern StepDelta walkDeltas[kWalkDeltaRoom];
extern uint32_t walkPatterns[kWalkPatternRoom];

// Whether both surfaces of target `targetIndex` can be addressed and hold the
// walked rectangle from their origin, so a routine run over it stays inside
// both. Checked for every target the generated path serves, cached or not.
bool surfacesSuitGeneratedPath(const RawTransferRequest *request, uint32_t targetIndex);

// Whether routines for this key depend on the source pitch (a tiled source
// whose tiles are shorter than the target's). Such routines are cached under
// key and pitch together.
bool routineDependsOnSourcePitch(RoutineKey key);

// The planner: fills `plan` and returns true, or returns false when no
// routine can be made for the target.
bool planRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                 RoutinePlan *plan);

// Plans and emits a routine for the target; returns its executable code, or
// null when none can be made. The context is not used.
const void *generateRoutine(hoxContext *context, RoutineKey key,
                            const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
