// The row functions built for SSE2.
#define HOX_ROW_TARGET __attribute__((target("sse2")))
#define HOX_ROW_TABLE rowConvertersSse2
#define HOX_ROW_GATHERS rowGathersSse2
#include "portable/row_tier_body.inc"
