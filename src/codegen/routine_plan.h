// What the planner hands the emitter: the step's load and store sizes, the
// conversion, and the loop nest that repeats the step over one target tile.
#pragma once

#include <cstdint>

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
};

}  // namespace hox
