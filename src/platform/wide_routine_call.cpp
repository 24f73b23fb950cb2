// The register-level call into a routine of the wide tiers as a function of
// its own (the call itself is in the header).
#include "platform/wide_routine_call.h"

namespace hox {

void callWideRoutine(const WideRoutineArguments &arguments) { callWideRoutineInline(arguments); }

}  // namespace hox
