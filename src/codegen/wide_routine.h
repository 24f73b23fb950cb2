// Routines of the wide code tiers (SSE2, AVX2): whole rows of LINEAR tiles per
// call, stitched from the wide stages, and the choice between them and the
// MMX tier's routines.
//
// A wide routine is entered with
//   esi = source, edi = target, ebx = source pitch, eax = target pitch,
//   ecx = target tiles per row (at least 1), edx = rows (at least 1)
// and converts `rows` rows of `ecx` tiles each, the next row starting a pitch
// further on both surfaces. It may change every general register but ebp and
// esp, the flags and the vector registers; AVX2 routines end with vzeroupper.
#pragma once

#include <cstdint>

#include "codegen/routine_planner.h"
#include "fragments/wide_stages.h"
#include "hox.h"

namespace hox {

struct WidePlan {
    hoxCodeTier tier;              // hoxTier_SSE2 or hoxTier_AVX2
    bool copy;                     // the step stores what it loads
    WideExpansion expansion;       // conversions only
    WideReduction reduction;
    uint32_t sourceBitsPerPixel;
    uint32_t targetBitsPerPixel;
    uint32_t pixelsPerStep;        // 16 (SSE2) or 32 (AVX2) for conversions
    uint32_t stepsPerTile;         // target tile width / pixelsPerStep
};

// The wide stages a format index has, if any.
bool wideExpansionOf(uint32_t formatIndex, WideExpansion *expansion);
bool wideReductionOf(uint32_t formatIndex, WideReduction *reduction);

// Plans a wide routine of `tier` for the target; false when the tier does not
// serve it (the MMX tier may still).
bool planWideRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                     hoxCodeTier tier, WidePlan *plan);

constexpr uint32_t kWideRoutineBufferSize = 4096;

// Writes the routine's bytes; returns their count, or 0 when they do not fit.
uint32_t writeWideRoutineCode(const WidePlan &plan, uint8_t *out, uint32_t room);

// A generated routine and the tier whose calling form it has.
struct TieredRoutine {
    const void *code;  // null: none could be made
    hoxCodeTier tier;  // hoxTier_MMX: one tile per call; SSE2, AVX2: as above
};

// A routine of `tier` when that tier serves the target, otherwise (for the
// SSE2 and AVX2 tiers too) the MMX tier's routine from generateRoutine.
TieredRoutine generateTieredRoutine(hoxContext *context, RoutineKey key,
                                    const RawTransferRequest *request, uint32_t targetIndex,
                                    hoxCodeTier tier);

}  // namespace hox
