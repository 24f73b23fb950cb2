// The row functions built for AVX2.
#define HOX_ROW_TARGET __attribute__((target("avx2")))
#define HOX_ROW_TABLE rowConvertersAvx2
#define HOX_ROW_GATHERS rowGathersAvx2
#include "portable/row_tier_body.inc"
