// Benchmarks of the routine cache and of routine generation.
#pragma once

namespace hoxbench {

// Registers the cache-hit and generation benchmarks: through the public
// entry point always, and directly on the core's cache and generator where
// their headers exist in this build.
void registerCacheBenchmarks();

// Registers the scaled and repeated targets of the portable general path and
// pixman's nearest-filter scaling and REPEAT_NORMAL beside them.
void registerScaledBenchmarks();

}  // namespace hoxbench
