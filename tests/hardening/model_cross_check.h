// The portable general path against its unit-by-unit walk, for the targets
// of a hostile case: each target alone, transferred once as the library
// serves it (maps where they apply) and once walked unit by unit, from the
// same bytes; status and every target byte must agree.
#pragma once

#include "hardening/hostile_request.h"
#include "hardening/hostile_transfer.h"

namespace hoxtest {

// Sources and targets of up to this many pixels of work are compared; the
// walk of larger ones costs more than a fuzz input should.
constexpr uint64_t kMaxModelCheckPixels = uint64_t{1} << 18;

CaseOutcome crossCheckPortableModels(const HostileCase &c);

}  // namespace hoxtest
