// What the library says about itself and about a transfer, through the
// extension exports hoxLibrary_GetInfo and hoxSurface_ExplainTarget.
#pragma once

#include <string>

#include "hox_transfers.h"

namespace hoxconvert {

// Text of --version: the header the tool was built with, the library's
// version and the code tier it uses, and what HOX_DISABLE switched off. False with a reason when the library
// gives no information.
bool versionText(std::string &text, std::string &error);

// A one-line account of what the library will do with a job's target (the
// path, the tier of a routine, or why it refuses), a line of the report's
// values by the library's names (path, tier, refusal, why no routine writes
// all of it), and a line with the routine key's fields. `step` names the job
// ("converting", "scaling"). `refused` tells whether the transfer would be
// refused (or the library gave no account of it).
std::string explainJob(HoxSession &session, const char *step, const TransferJob &job,
                       Surface &target, bool &refused);

}  // namespace hoxconvert
