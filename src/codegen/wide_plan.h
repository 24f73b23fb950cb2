// What the wide planner hands the wide emitter: a routine of the SSE2 or
// AVX2 tier, whole rows of LINEAR tiles or whole rows of tiles of a tiled
// layout per call (see wide_emitter.h for the calling form).
#pragma once

#include <cstdint>

#include "format/code_tier_order.h"
#include "fragments/instruction_encoder.h"
#include "fragments/wide_stages.h"
#include "hox.h"

namespace hox {

// The processor mode of the routines this build makes and runs.
#if defined(__x86_64__)
constexpr CodeMode kHostCodeMode = CodeMode::Bits64;
#else
constexpr CodeMode kHostCodeMode = CodeMode::Bits32;
#endif

// Pixels one 16-byte lane of the stages converts a step.
constexpr uint32_t kLanePixels = 16;

struct WidePlan {
    hoxCodeTier tier;              // hoxTier_SSE2, hoxTier_SSE41 or hoxTier_AVX2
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
    // Tiled: the same band of every tile of the row, then the next band,
    // instead of tile after tile.
    bool bandMajor;
    // Tiled conversions into runs shorter than 16 bytes: each step takes its
    // 16 pixels from 16 / runBytes rows, runBytes pixels of each, so that
    // the stages give whole 16-byte pieces of sub-tiles (a row's part being
    // whole source registers).
    bool gathersRows;
    // The streaming store form (see wide_emitter.h): LINEAR targets of either
    // wide tier, tiled ones of any wide tier whose stores are all whole vectors.
    bool streamingStores;
    // The mode the routine is encoded for: the build's own (tests also
    // write the other mode's routines to read them back).
    CodeMode mode;
};

// The bytes of one vector register of a wide tier: the alignment the
// streaming store form needs of the target.
constexpr uint32_t wideVectorBytes(hoxCodeTier tier) { return tier == hoxTier_AVX2 ? 32 : 16; }

}  // namespace hox
