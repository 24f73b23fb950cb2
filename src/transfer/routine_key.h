// The 32-bit key under which a generated routine is cached.
#pragma once

#include <cstdint>

namespace hox {

using RoutineKey = uint32_t;

}  // namespace hox
