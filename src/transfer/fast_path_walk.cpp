#include "transfer/fast_path_walk.h"

namespace hox {

bool transferWithRoutine(hoxContext *, RoutineKey, const RawTransferRequest *, uint32_t) {
    return false;  // No generated routines yet: every target goes the portable way.
}

}  // namespace hox
