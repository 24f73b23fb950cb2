// Benchmarks that reach the core's internals: the routine cache, routine
// generation and pixel addressing.
#pragma once

namespace hoxbench {

// Registers the cache-hit and generation benchmarks: through the public
// entry point always, and directly on the core's cache and generator where
// their headers exist in this build.
void registerCacheBenchmarks();

// Registers the scaled and repeated targets of the portable general path and
// pixman's nearest-filter scaling and REPEAT_NORMAL beside them.
void registerScaledBenchmarks();
// Registers the wide LINEAR routines with ordinary and streaming stores at
// sizes around the last-level cache, beside memcpy.
void registerStoreFormBenchmarks();
// Registers the per-call timings of a pixel offset in each common layout.
void registerAddressingBenchmarks();
// Registers the shapes whose path depends on more than the format pair:
// frames into tiled targets that are not whole tiles high, conversions into
// RAW16; each beside the portable path.
void registerShapeBenchmarks();

// The routine against the row functions, for the plan's measured row costs.
void registerPlanCostBenchmarks();

// The row functions called directly on one cached row, per pair and row tier.
void registerRowBenchmarks();

}  // namespace hoxbench
