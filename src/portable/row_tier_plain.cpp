// The plain build of the row functions, for processors without SSE2.
#define HOX_ROW_TARGET 
#define HOX_ROW_TABLE rowConvertersPlain
#define HOX_ROW_GATHERS rowGathersPlain
#define HOX_RUN_COPIERS runCopiersPlain
#define HOX_ROW_SIMD 0
#define HOX_ROW_SSE41 0
#define HOX_ROW_AVX2 0
#include "portable/row_tier_body.inc"
