// The row functions built for SSE2.
#define HOX_ROW_TARGET __attribute__((target("sse2")))
#define HOX_ROW_TABLE rowConvertersSse2
#define HOX_ROW_GATHERS rowGathersSse2
#define HOX_RUN_COPIERS runCopiersSse2
#define HOX_ROW_SIMD 1
#define HOX_ROW_SSE41 0
#define HOX_ROW_AVX2 0
#include "portable/row_tier_body.inc"
