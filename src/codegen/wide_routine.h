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
//
// A LINEAR routine comes in two store forms. The ordinary one stores with
// unaligned moves. The streaming one stores every vector with a non-temporal
// store (movntdq) at a multiple of the vector's bytes (16 for SSE2, 32 for
// AVX2) from the start of its step, and every step is such a multiple long;
// it ends with sfence (before vzeroupper). It must only be entered with a
// target row start and a target pitch (when rows > 1) that are multiples of
// the vector's bytes: then every store it makes is aligned.
//
// A routine into a tiled layout (same-format copies of 8-, 16- and 32-bit
// pixels, and conversions into 8-, 16- and 32-bit targets, on surfaces whose
// tiles have their whole-tile layout) is entered with
//   esi = source at the first pixel of a row of tiles, edi = the unflipped
//   origin of its first target tile, ebx = source pitch, eax = the bank flip
//   of the first tile (TILED_4K: +4096 or 0; TILED_2K: 0), ecx = tiles in
//   the row (at least 1)
// and fills `ecx` consecutive tiles, tile k at edi + k * tile bytes + eax
// negated k times (the flip moves even tiles up and odd ones down). Most
// fill tile after tile; 8-bit TILED_4K copies fill the first band of 8 rows
// of every tile, then the next band (`bandMajor`), counting bands in edx.
#pragma once

#include <cstdint>

#include "codegen/routine_planner.h"
#include "format/surface_addressing.h"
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
    uint32_t stepsPerPass;         // LINEAR: steps one pass of the loop runs, 1 or 2
    uint32_t targetTiling;         // LINEAR, TILED_2K or TILED_4K
    // Tiled: a tile (`tileBytes`) is `bands` bands of 8 rows; a band is
    // `columns` sub-tiles (micro-tiles) of 8 rows of `runBytes` consecutive
    // bytes each, one after the other; a tile's row of source pixels is
    // `tileRowBytes` long.
    uint32_t runBytes, columns, bands, tileRowBytes, tileBytes;
    // Tiled copies: the same band of every tile of the row, then the next
    // band, instead of tile after tile.
    bool bandMajor;
    // The streaming store form (see above): LINEAR targets of either wide
    // tier, tiled ones of the SSE2 tier whose stores are all whole vectors.
    bool streamingStores;
};

// The bytes of one vector register of a wide tier: the alignment the
// streaming store form needs of the target.
constexpr uint32_t wideVectorBytes(hoxCodeTier tier) { return tier == hoxTier_AVX2 ? 32 : 16; }

// Whether a tiled target has the whole-tile layout the wide tiled routines
// write: whole tiles of bands of sub-tiles, every tile of the rectangle's
// rows a plain tile number.
bool wideTiledLayoutFits(const SurfaceAddressing &target, uint32_t tilesAcross);
// The same for a width x height rectangle from the target's first pixel,
// which must also be whole tiles of it.
bool wideTiledTargetFits(const SurfaceDesc &target, uint32_t width, uint32_t height);

// Whether a key may have a wide tiled routine: unscaled, LINEAR into a tiled
// layout, its rows whole tiles high. Its width need only be whole target
// tiles (the planner checks that on the target), not whole LINEAR tiles of
// the source as other routines' keys must be.
bool keyAdmitsWideTiledRoutine(RoutineKey key);

// Whether the SSE2 tiled routine from `source` into `target` stores whole
// aligned vectors only (copies, and conversions into runs of 16 bytes or
// more), so that it has a streaming form. False for other tiers and layouts.
bool wideTiledStoresStayWhole(const SurfaceDesc &source, const SurfaceDesc &target,
                              hoxCodeTier tier);

// Whether a plan has a streaming store form.
bool widePlanCanStream(const WidePlan &plan);

// The wide stages a format index has, if any.
bool wideExpansionOf(uint32_t formatIndex, WideExpansion *expansion);
bool wideReductionOf(uint32_t formatIndex, WideReduction *reduction);

// Plans a wide routine of `tier` for the target; false when the tier does not
// serve it (the MMX tier may still).
bool planWideRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                     hoxCodeTier tier, WidePlan *plan);

constexpr uint32_t kWideRoutineBufferSize = 4096;

// Writes the routine's bytes; returns their count, or 0 when they do not fit
// (or when the streaming form is asked of a plan that cannot keep its stores
// aligned).
uint32_t writeWideRoutineCode(const WidePlan &plan, uint8_t *out, uint32_t room);

// A generated routine and the tier whose calling form it has.
struct TieredRoutine {
    const void *code;  // null: none could be made
    hoxCodeTier tier;  // hoxTier_MMX: one tile per call; SSE2, AVX2: as above
    bool streaming;    // a wide routine of the streaming store form
};

// A routine of `tier` when that tier serves the target, otherwise (for the
// SSE2 and AVX2 tiers too) the MMX tier's routine from generateRoutine.
// `streaming` asks a wide routine for the streaming store form; routines
// without one (see widePlanCanStream) have the ordinary form whatever it says.
TieredRoutine generateTieredRoutine(hoxContext *context, RoutineKey key,
                                    const RawTransferRequest *request, uint32_t targetIndex,
                                    hoxCodeTier tier, bool streaming = false);

}  // namespace hox
