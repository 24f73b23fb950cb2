// The wide tiers' routines as src/transfer knows them: what they serve
// (wide_eligibility.h), their plans (wide_planner.h), their code
// (wide_emitter.h) and the chain down to the MMX tier (tiered_routine.h).
#pragma once

#include "codegen/tiered_routine.h"
#include "codegen/wide_eligibility.h"
#include "codegen/wide_emitter.h"
#include "codegen/wide_plan.h"
#include "codegen/wide_planner.h"
#include "fragments/wide_stage_choice.h"
