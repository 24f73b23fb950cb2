// The short way through the driver for the commonest target: LINEAR to
// LINEAR, unflagged, the source rectangle's size, every origin 0. For such a
// target the outcome of the full decision follows from a few fields, so the
// request is checked once, the routine looked up once, and the work done.
#pragma once

#include <cstdint>

#include "hox.h"

namespace hox {

// Serves target `targetIndex` when it is a plain LINEAR target whose outcome
// is known without the full decision: a cached routine of its key, or rows
// the portable path would write with no routine to try first. Counts what
// the full decision would count and returns true. Otherwise returns false
// having written, counted and looked up nothing; the full decision then
// serves the target.
bool transferPlainLinearTarget(const RawTransferRequest *request, uint32_t targetIndex);

// Whether the driver takes the short way (on unless a test compares it with
// the full decision). Returns the previous setting.
bool setPlainLinearShortcut(bool enabled);

}  // namespace hox
