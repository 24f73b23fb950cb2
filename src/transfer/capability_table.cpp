#include "transfer/capability_table.h"

#include <atomic>
#include <initializer_list>

#include "codegen/fragment_table.h"
#include "codegen/routine_planner.h"
#include "codegen/wide_plan.h"
#include "fragments/wide_stage_choice.h"
#include "format/routine_key.h"
#include "format/tile_geometry.h"
#include "portable/converter_table.h"
#include "portable/portable_general.h"
#include "platform/cpu_features.h"
#include "transfer/plan_inputs.h"

namespace hox {
namespace {

constexpr uint32_t kCellCount = kFormatCount * kFormatCount * kTilingCount * kTilingCount;

constexpr uint8_t kSse2 = 1u << hoxTier_SSE2, kAvx2 = 1u << hoxTier_AVX2, kSse41 = 1u << hoxTier_SSE41;

// Pairs whose row functions are at least as fast as the wide row routine
// between LINEAR surfaces, so that the plan gives them the rows (reason
// PortableFaster); same-format copies among them. Measured on the
// development machine (x86-64 with AVX2, shared, load 2 to 40) by the
// benchmarks plancost/ of both builds: CPU time (HOX_BENCH_CLOCK=cpu),
// pinned to one core, medians of 3, the routine timed with these facts left
// out beside the rows; 256 x 256 and 1024 x 1024 for whole tiles, 1366 x 768
// (not whole tiles) for the split. Each wide tier has its own facts: the
// SSE4.1 tier's routines and row functions are not SSE2's. A tier is listed
// where the rows took no more than the routine's time in both builds, run
// after run, beyond the noise of the machine (rows / routine, the last runs:
// A8R8G8B8 copy split 0.76 to 0.99, one SSE4.1 run 1.09, whole 0.84 to
// 1.19; R5G6B5 copy split 0.70 to 1.02, whole 0.77 to 1.15; A8R8G8B8 ->
// R5G6B5 whole 0.96 to 1.71, split AVX2 0.73 to 0.91, SSE4.1 0.85 to 0.92
// with one run 1.06, SSE2 0.62 to 1.09 (not listed); R5G6B5 -> A8R8G8B8
// whole 0.62 to 1.02, split 0.61 to 0.99 (one AVX2 run 1.10); A8R8G8B8 ->
// A1R5G5B5 1.28 and more everywhere; A8R8G8B8 -> A8B8G8R8 0.87 to 1.34 in
// the 32-bit build except SSE4.1 (1.4 to 1.8), 4 and more in the 64-bit
// one, whose row function for it is slow). The two builds disagree beyond
// the noise on no pair the rows could take, so one table serves both. Pairs not listed keep the routine.
// The facts hold for targets the cache keeps: beyond the streaming
// threshold the routine streams its stores and the plan keeps it (at 4096 x
// 4096, load 5 to 11, the rows took 1.15 to 1.8 times the streaming
// routine's time for every listed pair on every tier). Revise by running
// those benchmarks again after a change to the wide stages or the row
// functions.
struct MeasuredRowCost {
    PixelFormat source, target;
    uint8_t wholeTiles;  // tiers whose rows beat the routine over whole tiles
    uint8_t split;       // tiers whose rows beat body by routine and edges by rows
};
constexpr MeasuredRowCost kMeasuredRowCosts[] = {
    {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, 0, kSse41 | kAvx2},
    {hoxFormat_R5G6B5, hoxFormat_A8R8G8B8, kSse2 | kSse41 | kAvx2, kSse2 | kSse41 | kAvx2},
    {hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, 0, kSse2 | kSse41 | kAvx2},
    {hoxFormat_R5G6B5, hoxFormat_R5G6B5, 0, kSse2 | kSse41 | kAvx2},
};

std::atomic<bool> measuredCostsApplied{true};

void applyMeasuredCosts(PixelFormat source, PixelFormat target, Capability *c) {
    if (!measuredCostsApplied.load(std::memory_order_relaxed)) return;
    if (c->portable != PortableKind::Converter && c->portable != PortableKind::Identity) return;
    // The SSE4.1 tier has routines wherever SSE2 has (the same shapes).
    const uint8_t served = c->wideRowTiers | ((c->wideRowTiers & kSse2) != 0 ? kSse41 : 0);
    for (const MeasuredRowCost &m : kMeasuredRowCosts) {
        if (m.source != source || m.target != target) continue;
        c->rowsFasterOnWholeTiles = m.wholeTiles & served;
        c->rowsFasterThanSplit = m.split & served;
    }
}

constexpr uint32_t cellIndex(uint32_t s, uint32_t t, uint32_t sourceTiling, uint32_t targetTiling) {
    return ((s * kFormatCount + t) * kTilingCount + sourceTiling) * kTilingCount + targetTiling;
}

FragmentSlotKind slotKind(uint32_t s, uint32_t t) {
    return fragmentSlotKind(fragmentSlot(conversionFragmentSlot(s, t)));
}

bool wideStagesConvert(uint32_t s, uint32_t t) {
    WideExpansion expansion;
    WideReduction reduction;
    return slotKind(s, t) == FragmentSlotKind::Fragment && !wideCompositeDiffersFromFragment(s, t) &&
           wideExpansionOf(s, &expansion) && wideReductionOf(t, &reduction);
}

// The MMX planner on the smallest whole-tile rectangle of the pair: one tile
// of the larger of the two, on surfaces that wide (and `extraTiles` of the
// larger tile wider in their pitch). What it serves there it serves on every
// surface that holds whole tiles, unless its routines depend on the source
// pitch (the tests walk the cells over other sizes and pitches to keep that
// true).
bool tileWalkServes(PixelFormat source, PixelFormat target, uint32_t sourceTiling, uint32_t targetTiling,
                    uint32_t extraTiles, bool *byPitch) {
    const FragmentSlotKind kind = slotKind(formatIndex(source), formatIndex(target));
    if (kind != FragmentSlotKind::Fragment && kind != FragmentSlotKind::RawCopy) return false;
    const TileExtent st = surfaceTile(sourceTiling, source), tt = surfaceTile(targetTiling, target);
    if (st.width == 0 || tt.width == 0 || st.height == 0 || tt.height == 0) return false;
    const uint32_t width = st.width > tt.width ? st.width : tt.width;
    const uint32_t height = st.height > tt.height ? st.height : tt.height;
    const uint32_t surfaceWidth = width * (1 + extraTiles);
    static uint8_t nothing;  // the planner reads no pixel
    SurfaceDesc surfaces[2] = {
        {0, source, sourceTiling, &nothing, height, surfaceWidth * bitsPerPixel(source) / 8, 0, 0},
        {0, target, targetTiling, &nothing, height, surfaceWidth * bitsPerPixel(target) / 8, 0, 0},
    };
    TargetRect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    static const float kOne = 1.0f;  // constant data: no floating-point instruction
    uint32_t flags = 0;
    RawTransferRequest request{};
    request.source = surfaces[0];
    request.srcWidth = width;
    request.srcHeight = height;
    request.targetCount = 1;
    request.targets = &surfaces[1];
    request.targetRects = &rect;
    request.scaleX = &kOne;
    request.scaleY = &kOne;
    request.targetFlags = &flags;
    const RoutineKey key = packRoutineKey(&request, 0);
    *byPitch = routineDependsOnSourcePitch(key);
    RoutinePlan plan;
    return planRoutine(key, &request, 0, &plan);
}

uint8_t wideRowTiers(PixelFormat source, PixelFormat target, uint32_t sourceTiling, uint32_t targetTiling,
                     bool tileWalk) {
    if (sourceTiling != LINEAR || targetTiling != LINEAR || !tileWalk) return 0;
    if (!isWholeBytePixel(source) || !isWholeBytePixel(target)) return 0;
    const uint32_t s = formatIndex(source), t = formatIndex(target);
    const uint32_t tileWidth = surfaceTile(LINEAR, target).width;
    uint8_t tiers = 0;
    for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_AVX2}) {
        if (slotKind(s, t) == FragmentSlotKind::RawCopy) {
            // A tile a step, in whole vectors.
            if (bitsPerPixel(source) == bitsPerPixel(target) &&
                tileWidth * bitsPerPixel(target) / 8 % wideVectorBytes(tier) == 0)
                tiers |= tierBit(tier);
        } else if (wideStagesConvert(s, t)) {
            const uint32_t pixelsPerStep = tier == hoxTier_AVX2 ? 2 * kLanePixels : kLanePixels;
            if (tileWidth % pixelsPerStep == 0) tiers |= tierBit(tier);
        }
    }
    return tiers;
}

uint8_t wideTileTiers(PixelFormat source, PixelFormat target, uint32_t sourceTiling, uint32_t targetTiling) {
    if (sourceTiling != LINEAR || !isTiledLayout(targetTiling)) return 0;
    const uint32_t s = formatIndex(source), t = formatIndex(target);
    bool serves;
    if (slotKind(s, t) == FragmentSlotKind::RawCopy) {
        serves = bitsPerPixel(source) == bitsPerPixel(target);
    } else {
        // Conversions: a 16-pixel step of the stages per row of a window.
        serves = source != target && wideStagesConvert(s, t) && isWholeBytePixel(source) &&
                 surfaceTile(targetTiling, target).width % kLanePixels == 0;
    }
    return serves ? static_cast<uint8_t>(tierBit(hoxTier_SSE2) | tierBit(hoxTier_AVX2)) : 0;
}

PortableKind portableKind(PixelFormat source, PixelFormat target, uint32_t sourceTiling, uint32_t targetTiling) {
    if (source == target) return PortableKind::Identity;
    if (converterCell(formatIndex(source), formatIndex(target)) == nullptr) return PortableKind::None;
    if (sourceTiling == LINEAR && targetTiling == LINEAR && portableHasOwnCaseFor(source, target))
        return PortableKind::OwnRows;
    return PortableKind::Converter;
}

Capability deriveCell(PixelFormat source, PixelFormat target, uint32_t sourceTiling, uint32_t targetTiling) {
    Capability c{};
    c.blockFormat = blockKind(source) != 0 || blockKind(target) != 0;
    c.copies = slotKind(formatIndex(source), formatIndex(target)) == FragmentSlotKind::RawCopy &&
               bitsPerPixel(source) == bitsPerPixel(target);
    // Pitch-dependent pairs serve some pitches and not others: a pitch of one
    // to three tiles.
    for (uint32_t extra = 0; extra < 3 && !c.tileWalk; ++extra) {
        c.tileWalk = tileWalkServes(source, target, sourceTiling, targetTiling, extra, &c.tileWalkByPitch);
        if (!c.tileWalkByPitch) break;
    }
    c.wideRowTiers = wideRowTiers(source, target, sourceTiling, targetTiling, c.tileWalk);
    c.wideTileTiers = wideTileTiers(source, target, sourceTiling, targetTiling);
    c.portable = portableKind(source, target, sourceTiling, targetTiling);
    // Conversions into RAW16 write 0: the portable path fills the rows at
    // memory speed, a routine would still read and convert every pixel.
    // Judged before the MMX walk is dropped below, so that a build without
    // MMX routines gives the same reason as one with them.
    const FormatInfo &into = kFormatCatalogue[formatIndex(target)];
    c.portableFaster = source != target && into.portableInto == kPortableZero &&
                       c.portable != PortableKind::None &&
                       (c.tileWalk || c.wideRowTiers != 0 || c.wideTileTiers != 0);
    // MMX routines are 32-bit code: a 64-bit build has none (its row
    // routines still take the pairs the walk admits).
    if (!kHasMmxTier) c.tileWalk = c.tileWalkByPitch = false;
    if (sourceTiling == LINEAR && targetTiling == LINEAR) applyMeasuredCosts(source, target, &c);
    return c;
}

// Cells are worked out at first use, one by one: a word per cell, 0 until
// known, then the packed cell (bit 0 set). Two threads may both work a cell out;
// they store the same value.
std::atomic<uint32_t> knownCells[kCellCount];

uint32_t packCell(const Capability &c) {
    return 1u | (c.tileWalk ? 2u : 0u) | (c.portableFaster ? 4u : 0u) | (c.blockFormat ? 8u : 0u) |
           (uint32_t(c.portable) << 4) | (c.copies ? 64u : 0u) | (c.tileWalkByPitch ? 128u : 0u) |
           (uint32_t(c.wideRowTiers >> 2) << 8) | (uint32_t(c.wideTileTiers >> 2) << 10) |
           (uint32_t(c.rowsFasterOnWholeTiles >> 2) << 12) | (uint32_t(c.rowsFasterThanSplit >> 2) << 15);
}

Capability unpackCell(uint32_t v) {
    Capability c{};
    c.tileWalk = (v & 2u) != 0;
    c.portableFaster = (v & 4u) != 0;
    c.blockFormat = (v & 8u) != 0;
    c.copies = (v & 64u) != 0;
    c.tileWalkByPitch = (v & 128u) != 0;
    c.portable = static_cast<PortableKind>((v >> 4) & 3u);
    c.wideRowTiers = static_cast<uint8_t>(((v >> 8) & 3u) << 2);
    c.wideTileTiers = static_cast<uint8_t>(((v >> 10) & 3u) << 2);
    c.rowsFasterOnWholeTiles = static_cast<uint8_t>(((v >> 12) & 7u) << 2);
    c.rowsFasterThanSplit = static_cast<uint8_t>(((v >> 15) & 7u) << 2);
    return c;
}

static_assert(tierBit(hoxTier_SSE2) == 4 && tierBit(hoxTier_AVX2) == 8 && tierBit(hoxTier_SSE41) == 16,
              "wide tiers are bits 2 to 4");

}  // namespace

Capability capabilityOf(PixelFormat sourceFormat, PixelFormat targetFormat, uint32_t sourceTiling,
                        uint32_t targetTiling) {
    if (!isCatalogueCode(sourceFormat) || !isCatalogueCode(targetFormat) || !isKnownTiling(sourceTiling) ||
        !isKnownTiling(targetTiling))
        return Capability{};
    std::atomic<uint32_t> &cell =
        knownCells[cellIndex(formatIndex(sourceFormat), formatIndex(targetFormat), sourceTiling, targetTiling)];
    uint32_t v = cell.load(std::memory_order_relaxed);
    if (v == 0) {
        v = packCell(deriveCell(sourceFormat, targetFormat, sourceTiling, targetTiling));
        cell.store(v, std::memory_order_relaxed);
    }
    return unpackCell(v);
}

void applyMeasuredRowCosts(bool apply) {
    measuredCostsApplied.store(apply, std::memory_order_relaxed);
    // Worked out again at next use, with or without the costs.
    for (std::atomic<uint32_t> &cell : knownCells) cell.store(0, std::memory_order_relaxed);
    planInputsChanged();
}

}  // namespace hox
