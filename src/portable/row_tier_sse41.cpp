// The row functions built for SSE4.1 (with SSSE3): the processors of the
// SSE4.1 code tier.
#define HOX_ROW_TARGET __attribute__((target("sse4.1")))
#define HOX_ROW_TABLE rowConvertersSse41
#define HOX_ROW_GATHERS rowGathersSse41
#define HOX_RUN_COPIERS runCopiersSse41
#define HOX_ROW_SIMD 1
#define HOX_ROW_SSE41 1
#define HOX_ROW_AVX2 0
#include "portable/row_tier_body.inc"
