// The row functions built for AVX2.
#define HOX_ROW_TARGET __attribute__((target("avx2")))
#define HOX_ROW_TABLE rowConvertersAvx2
#define HOX_ROW_GATHERS rowGathersAvx2
#define HOX_RUN_COPIERS runCopiersAvx2
#define HOX_ROW_SIMD 1
#define HOX_ROW_SSE41 1
#define HOX_ROW_AVX2 1
#include "portable/row_tier_body.inc"
