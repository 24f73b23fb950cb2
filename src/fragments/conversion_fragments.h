// Which stages make up the conversion fragment of each format pair.
//
// A composite fragment S -> T is the expansion stage of S followed directly by
// the reduction stage of T; the pivot format A8R8G8B8 has an empty stage on
// either side. Six pairs have short direct fragments of their own instead.
// Refused slots carry bytes too (never copied into a routine); they begin
// with a NOP.
#pragma once

#include <cstdint>

#include "format/pixel_format.h"
#include "fragments/mmx_stages.h"
#include "hox.h"

namespace hox {

// Bytes of one fragment: NOPs, a stage, NOPs, a stage, NOPs.
struct FragmentRecipe {
    uint8_t leadingNops = 0;
    Stage first = Stage::None;
    uint8_t middleNops = 0;
    Stage second = Stage::None;
    uint8_t trailingNops = 0;
};

constexpr uint32_t recipeLength(const FragmentRecipe &recipe) {
    return recipe.leadingNops + stageLength(recipe.first) + recipe.middleNops +
           stageLength(recipe.second) + recipe.trailingNops;
}

// Writes the recipe's bytes at `out`, with pool operands addressing the pool
// at `poolAddress`; returns recipeLength(recipe).
constexpr uint32_t assembleRecipe(const FragmentRecipe &recipe, uint32_t poolAddress,
                                  uint8_t *out) {
    uint32_t size = 0;
    for (uint32_t i = 0; i < recipe.leadingNops; ++i) out[size++] = 0x90;
    size += stageList(recipe.first).encode(fragmentTarget(poolAddress), out + size);
    for (uint32_t i = 0; i < recipe.middleNops; ++i) out[size++] = 0x90;
    size += stageList(recipe.second).encode(fragmentTarget(poolAddress), out + size);
    for (uint32_t i = 0; i < recipe.trailingNops; ++i) out[size++] = 0x90;
    return size;
}

// Source formats the fragments convert from, with their expansion stage.
constexpr bool hasExpansionStage(uint32_t format) {
    switch (format) {
    case formatIndex(hoxFormat_L8):
    case formatIndex(hoxFormat_L4A4):
    case formatIndex(hoxFormat_L8_B):
    case formatIndex(hoxFormat_A8):
    case formatIndex(hoxFormat_R5G6B5):
    case formatIndex(hoxFormat_A1R5G5B5):
    case formatIndex(hoxFormat_A4R4G4B4):
    case formatIndex(hoxFormat_B8G8R8):
    case formatIndex(hoxFormat_A8R8G8B8):
    case formatIndex(hoxFormat_A8B8G8R8):
    case formatIndex(hoxFormat_R8G8B8A8):
    case formatIndex(hoxFormat_X8B8G8R8): return true;
    default: return false;
    }
}

constexpr Stage expansionStage(uint32_t source) {
    switch (source) {
    case formatIndex(hoxFormat_L8): return Stage::ExpandL8;
    case formatIndex(hoxFormat_L4A4): return Stage::ExpandL4A4;
    case formatIndex(hoxFormat_L8_B): return Stage::ExpandL8B;
    case formatIndex(hoxFormat_A8): return Stage::ExpandA8;
    case formatIndex(hoxFormat_R5G6B5): return Stage::ExpandR5G6B5;
    case formatIndex(hoxFormat_A1R5G5B5): return Stage::ExpandA1R5G5B5;
    case formatIndex(hoxFormat_A4R4G4B4): return Stage::ExpandA4R4G4B4;
    case formatIndex(hoxFormat_B8G8R8): return Stage::ExpandB8G8R8;
    case formatIndex(hoxFormat_A8B8G8R8): return Stage::ExpandA8B8G8R8;
    case formatIndex(hoxFormat_R8G8B8A8): return Stage::ExpandR8G8B8A8;
    case formatIndex(hoxFormat_X8B8G8R8): return Stage::ExpandX8B8G8R8;
    default: return Stage::None;  // A8R8G8B8 is the pivot itself
    }
}

// Target formats the fragments convert into, with their reduction stage.
constexpr bool hasReductionStage(uint32_t format) {
    switch (format) {
    case formatIndex(hoxFormat_L8):
    case formatIndex(hoxFormat_L4A4):
    case formatIndex(hoxFormat_L8_B):
    case formatIndex(hoxFormat_A8):
    case formatIndex(hoxFormat_R5G6B5):
    case formatIndex(hoxFormat_A1R5G5B5):
    case formatIndex(hoxFormat_A4R4G4B4):
    case formatIndex(hoxFormat_RAW16):
    case formatIndex(hoxFormat_B8G8R8):
    case formatIndex(hoxFormat_A8R8G8B8):
    case formatIndex(hoxFormat_A8B8G8R8):
    case formatIndex(hoxFormat_X8B8G8R8): return true;
    default: return false;
    }
}

constexpr Stage reductionStage(uint32_t target) {
    switch (target) {
    case formatIndex(hoxFormat_L8): return Stage::ReduceL8;
    case formatIndex(hoxFormat_L4A4): return Stage::ReduceL4A4;
    case formatIndex(hoxFormat_L8_B): return Stage::ReduceL8B;
    case formatIndex(hoxFormat_A8): return Stage::ReduceA8;
    case formatIndex(hoxFormat_R5G6B5): return Stage::ReduceR5G6B5;
    case formatIndex(hoxFormat_A1R5G5B5): return Stage::ReduceA1R5G5B5;
    case formatIndex(hoxFormat_A4R4G4B4): return Stage::ReduceA4R4G4B4;
    case formatIndex(hoxFormat_RAW16): return Stage::ReduceRaw16;
    case formatIndex(hoxFormat_B8G8R8): return Stage::ReduceB8G8R8;
    case formatIndex(hoxFormat_A8B8G8R8): return Stage::ReduceA8B8G8R8;
    case formatIndex(hoxFormat_X8B8G8R8): return Stage::ReduceX8B8G8R8;
    default: return Stage::None;  // A8R8G8B8 is the pivot itself
    }
}

// Qwords that 8 pixels of a format occupy (one conversion step): 1, 2, 3, 4
// for 8, 16, 24 and 32 bits; 0 for formats without a stage.
constexpr uint32_t stepQwords(uint32_t format) {
    return hasExpansionStage(format) || hasReductionStage(format)
               ? kFormatCatalogue[format].bitsPerPixel / 8
               : 0;
}

constexpr FragmentRecipe directRecipe(Stage stage) { return {0, stage, 0, Stage::None, 0}; }

// The fragment of a pair whose slot holds one (source and target differ, both
// have stages, and the pair is not a raw copy).
constexpr FragmentRecipe conversionFragmentRecipe(uint32_t source, uint32_t target) {
    constexpr uint32_t L8 = formatIndex(hoxFormat_L8), L4A4 = formatIndex(hoxFormat_L4A4),
                       L8B = formatIndex(hoxFormat_L8_B), A8 = formatIndex(hoxFormat_A8),
                       R5G6B5 = formatIndex(hoxFormat_R5G6B5),
                       A1R5G5B5 = formatIndex(hoxFormat_A1R5G5B5),
                       A4R4G4B4 = formatIndex(hoxFormat_A4R4G4B4),
                       A8B8G8R8 = formatIndex(hoxFormat_A8B8G8R8),
                       X8B8G8R8 = formatIndex(hoxFormat_X8B8G8R8);
    if ((source == L8 || source == L8B) && target == L4A4) {
        return directRecipe(Stage::DirectLuminanceToL4A4);
    }
    if (source == L4A4 && (target == L8 || target == L8B)) {
        return directRecipe(Stage::DirectL4A4ToLuminance);
    }
    if (source == A8 && target == L4A4) {
        return directRecipe(Stage::DirectA8ToL4A4);
    }
    if (source == A8B8G8R8 && target == X8B8G8R8) {
        return directRecipe(Stage::DirectA8B8G8R8ToX8B8G8R8);
    }
    if (source == R5G6B5 && target == A4R4G4B4) {
        // one NOP byte between the stages
        return {0, expansionStage(source), 1, reductionStage(target), 0};
    }
    if (source == A1R5G5B5 && target == L8B) {
        // The L8_B reduction without the pandn mm7,mm7 before its packing
        // (a register nothing reads): byte for byte the L8 reduction.
        return {0, expansionStage(source), 0, Stage::ReduceL8, 0};
    }
    return {0, expansionStage(source), 0, reductionStage(target), 0};
}

// The bytes kept behind the leading NOP of a refused slot. Into the raw 32-bit
// formats, a source with an expansion stage keeps that stage between two NOPs
// (L4A4 -> RAW32_B keeps the whole L4A4 -> L4A4 composite behind one NOP);
// every other refused slot is a single NOP.
constexpr FragmentRecipe refusedSlotRecipe(uint32_t source, uint32_t target) {
    const bool intoRaw32 =
        target == formatIndex(hoxFormat_RAW32_A) || target == formatIndex(hoxFormat_RAW32_B);
    if (intoRaw32 && hasExpansionStage(source)) {
        if (source == formatIndex(hoxFormat_L4A4) && target == formatIndex(hoxFormat_RAW32_B)) {
            return {1, Stage::ExpandL4A4, 0, Stage::ReduceL4A4, 0};
        }
        return {1, expansionStage(source), 0, Stage::None, 1};
    }
    return {1, Stage::None, 0, Stage::None, 0};
}

}  // namespace hox
