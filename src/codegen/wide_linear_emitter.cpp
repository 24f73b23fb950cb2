#include "codegen/wide_writer.h"

namespace hox {
namespace {

using vector::load;
using vector::loadHighLane;
using vector::loadLowLane;
using vector::store;
using vector::storeHighLane;
using vector::storeLowLane;

// A same-format step: one tile's bytes (96 or 128) through up to 8 registers.
InstructionList copyStep(uint32_t stepBytes, uint32_t regBytes, bool streaming) {
    InstructionList l;
    uint32_t regs = stepBytes / regBytes;
    for (uint32_t k = 0; k < regs; ++k) l << load(kRegisters[k], static_cast<uint8_t>(k * regBytes));
    for (uint32_t k = 0; k < regs; ++k)
        l << storeWhole(static_cast<uint8_t>(k * regBytes), kRegisters[k], streaming);
    return l;
}

// Loads `regs` 16-byte registers of source. Under AVX2 with lanes, lane 0 of
// register k takes the first half step's bytes 16k.., lane 1 the second
// half's, so each lane runs the stages on its own 16 pixels.
InstructionList loadStep(uint32_t regs, hoxCodeTier tier, bool wholeRegisters,
                               uint32_t offset = 0) {
    InstructionList l;
    for (uint32_t k = 0; k < regs; ++k) {
        if (tier != hoxTier_AVX2) {
            l << load(kRegisters[k], static_cast<uint8_t>(offset + 16 * k));
        } else if (wholeRegisters) {
            l << load(kRegisters[k], static_cast<uint8_t>(32 * k));
        } else {
            l << loadLowLane(kRegisters[k], static_cast<uint8_t>(16 * k))
              << loadHighLane(kRegisters[k], static_cast<uint8_t>(16 * (regs + k)));
        }
    }
    return l;
}

// How an AVX2 step moves its pixels between memory and the lanes.
enum class LaneUse {
    Split,         // lane 0 the first half step, lane 1 the second (every pair)
    Whole,         // whole registers in order: stages that keep each dword alone
    WholeRepacked, // whole registers; 16-bit sources loaded with their qwords
                   // permuted, packed results put back in order before the store
};

bool expansionTakesWholeRegisters(WideExpansion e) {
    return expansionKeepsDwords(e) || e == WideExpansion::R5G6B5 ||
           e == WideExpansion::A1R5G5B5 || e == WideExpansion::A4R4G4B4;
}

bool packsTwoToOne(WideReduction r) {
    return r == WideReduction::R5G6B5 || r == WideReduction::A1R5G5B5 ||
           r == WideReduction::A4R4G4B4;
}
bool packsFourToOne(WideReduction r) {
    return r == WideReduction::L8 || r == WideReduction::L4A4 || r == WideReduction::A8;
}

LaneUse laneUse(const WidePlan &plan) {
    if (plan.tier != hoxTier_AVX2) return LaneUse::Split;
    if (expansionKeepsDwords(plan.expansion) && reductionKeepsDwords(plan.reduction))
        return LaneUse::Whole;
    if (expansionTakesWholeRegisters(plan.expansion) &&
        (reductionKeepsDwords(plan.reduction) || packsTwoToOne(plan.reduction) ||
         packsFourToOne(plan.reduction)))
        return LaneUse::WholeRepacked;
    return LaneUse::Split;
}

// AVX2 A8R8G8B8 -> R5G6B5 in whole registers: the reduction loads its own
// source (wide_stages::loadAndReduceToR5G6B5Avx2).
bool reductionLoadsSource(const WidePlan &plan, LaneUse lanes) {
    return lanes == LaneUse::WholeRepacked && plan.expansion == WideExpansion::None &&
           plan.reduction == WideReduction::R5G6B5;
}

// With whole registers a 16-bit source register is loaded with qwords 0, 2
// in lane 0 and 1, 3 in lane 1, so that each lane's low and high halves
// spread into two registers of eight consecutive pixels.
InstructionList loadWholeStep(uint32_t regs, bool permuteQwords) {
    InstructionList l;
    for (uint32_t k = 0; k < regs; ++k) {
        const uint8_t disp = static_cast<uint8_t>(32 * k);
        if (permuteQwords)
            l << vector::vpermqFromSource(kRegisters[k], disp, 0xD8);
        else
            l << load(kRegisters[k], disp);
    }
    return l;
}

// Packing two registers of whole-register pixels interleaves their lanes'
// qwords (or, packing four, dwords); this puts the pixels back in order.
InstructionList reorderPacked(WideReduction r) {
    InstructionList l;
    if (packsTwoToOne(r)) {
        l << vector::vpermq(xmm0, xmm0, 0xD8) << vector::vpermq(xmm1, xmm1, 0xD8);
    } else if (packsFourToOne(r)) {
        l << vector::movdqa(xmm7, WideDwordOrderAfterPack) << vector::vpermd(xmm0, xmm7, xmm0);
    }
    return l;
}

// The streaming form of an AVX2 step whose registers hold their lanes apart
// (lane 0 of register k for bytes 16k, lane 1 for 16(regs + k)): the lanes of
// each 32 bytes of target are put together in a spare register (registers
// regs.. are free once the stages are done) and stored whole.
InstructionList streamingSplitLaneStore(uint32_t regs) {
    struct Lane {
        uint32_t reg;
        bool high;
    };
    auto laneAt = [regs](uint32_t i) { return i < regs ? Lane{i, false} : Lane{i - regs, true}; };
    InstructionList l;
    for (uint32_t j = 0; j < regs; ++j) {
        const Lane low = laneAt(2 * j), high = laneAt(2 * j + 1);
        const uint8_t disp = static_cast<uint8_t>(32 * j);
        if (low.reg == high.reg && !low.high && high.high) {
            l << vector::storeNonTemporal(disp, kRegisters[low.reg]);
            continue;
        }
        const Xmm spare = kRegisters[regs + j];
        const uint8_t select = static_cast<uint8_t>((low.high ? 1 : 0) | ((high.high ? 3 : 2) << 4));
        l << vector::vperm2i128(spare, kRegisters[low.reg], kRegisters[high.reg], select)
          << vector::storeNonTemporal(disp, spare);
    }
    return l;
}

InstructionList storeStep(uint32_t regs, hoxCodeTier tier, bool wholeRegisters,
                                bool streaming, uint32_t offset = 0) {
    InstructionList l;
    if (streaming && tier == hoxTier_AVX2 && !wholeRegisters) return streamingSplitLaneStore(regs);
    if (streaming) {
        for (uint32_t k = 0; k < regs; ++k)
            l << vector::storeNonTemporal(static_cast<uint8_t>(offset + wideVectorBytes(tier) * k),
                                          kRegisters[k]);
        return l;
    }
    for (uint32_t k = 0; k < regs; ++k) {
        if (tier != hoxTier_AVX2) {
            l << store(static_cast<uint8_t>(offset + 16 * k), kRegisters[k]);
        } else if (wholeRegisters) {
            l << store(static_cast<uint8_t>(32 * k), kRegisters[k]);
        } else {
            l << storeLowLane(static_cast<uint8_t>(16 * k), kRegisters[k])
              << storeHighLane(static_cast<uint8_t>(16 * (regs + k)), kRegisters[k]);
        }
    }
    return l;
}

// How far ahead of a streaming conversion its source is prefetched, in
// bytes. A large conversion (the streaming form is for transfers beyond the
// last-level cache) otherwise waits on memory for its loads. For A8R8G8B8 ->
// R5G6B5 at 4096 x 4096 on the AVX2 tier every distance from 512 bytes to 4
// KiB was faster than none, by 10-25% on a shared machine; 1, 2 and 4 KiB
// measured alike, and the middle one is kept. The hint is the non-temporal
// one (prefetchnta): the lines are read once, and fetching them past the
// outer caches took 5-20% off A8R8G8B8 -> R5G6B5 and R5G6B5 -> A8R8G8B8 at
// 4096 x 4096 on every wide tier, both builds, against the same distance
// with prefetcht0 (interleaved in one process, load 9 to 18). Copies fetch
// nothing ahead: their loads stream in order and the processor's own
// prefetcher keeps up; the AVX2 copy at 4096 x 4096 took 13% longer with the
// prefetches (at the streaming limit without), the 128-bit copies 0-5%.
constexpr uint32_t kPrefetchAhead = 2048;
constexpr uint32_t kCacheLineBytes = 64;

// One prefetch for each cache line a pass reads, kPrefetchAhead bytes on.
InstructionList prefetchAhead(uint32_t passSourceBytes) {
    InstructionList l;
    for (uint32_t at = 0; at < passSourceBytes; at += kCacheLineBytes)
        l << prefetchSource(kPrefetchAhead + at);
    return l;
}

}  // namespace

// Rows of LINEAR tiles: a loop over the passes of a row inside a loop over
// the rows.
void writeLinearRows(const WidePlan &plan, WideWriter &w) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const bool sse41 = tierHasSse41Stages(plan.tier);
    const uint32_t sourceStep = plan.pixelsPerStep * plan.sourceBitsPerPixel / 8;
    const uint32_t targetStep = plan.pixelsPerStep * plan.targetBitsPerPixel / 8;
    const bool streaming = plan.streamingStores;
    // ecx: tiles per row, made loop passes per row.
    const uint32_t passesPerTile = plan.stepsPerTile / plan.stepsPerPass;
    if (passesPerTile > 1) w.glue(imulEcx(passesPerTile));
    // Registers 5-7 hold the reduction's constants for the whole call when
    // no expansion runs before it.
    const bool constantsOnce = !plan.copy && plan.expansion == WideExpansion::None;
    if (constantsOnce) w.list(wide_stages::reductionConstants(plan.reduction, sse41));
    // The streaming form stores whole registers only.
    const bool partialStores = !streaming;
    const uint32_t rowStart = w.code.size;
    w.glue(pushEsi());
    w.glue(pushEdi());
    w.glue(pushEcx());
    const uint32_t stepStart = w.code.size;
    if (streaming && !plan.copy) w.list(prefetchAhead(plan.stepsPerPass * sourceStep));
    if (plan.copy) {
        w.list(copyStep(targetStep, wideVectorBytes(plan.tier), streaming));
    } else {
        const LaneUse lanes = laneUse(plan);
        const bool whole = lanes != LaneUse::Split;
        const uint32_t sourceRegs = plan.sourceBitsPerPixel / 8;
        const uint32_t targetRegs = plan.targetBitsPerPixel / 8;
        InstructionList step;
        for (uint32_t pass = 0; pass < plan.stepsPerPass; ++pass) {
            const uint8_t sourceBase = static_cast<uint8_t>(pass * sourceStep);
            const uint8_t targetBase = static_cast<uint8_t>(pass * targetStep);
            if (reductionLoadsSource(plan, lanes)) {
                step << wide_stages::loadAndReduceToR5G6B5Avx2(sourceBase) << reorderPacked(plan.reduction)
                     << storeStep(targetRegs, plan.tier, whole, streaming, targetBase);
                continue;
            }
            if (whole)
                step << loadWholeStep(sourceRegs, plan.sourceBitsPerPixel == 16);
            else if (!wide_stages::expansionLoadsItself(plan.expansion, sse41))
                step << loadStep(sourceRegs, plan.tier, false, sourceBase);
            step << wide_stages::loadAndExpand(plan.expansion, sse41, sourceBase);
            if (constantsOnce)
                step << wide_stages::reductionAfterConstants(plan.reduction, sse41, targetBase,
                                                             partialStores);
            else
                step << wide_stages::reductionWithConstants(plan.reduction, sse41, targetBase,
                                                            partialStores);
            if (lanes == LaneUse::WholeRepacked) step << reorderPacked(plan.reduction);
            if (!wide_stages::reductionStoresItself(plan.reduction, sse41, partialStores))
                step << storeStep(targetRegs, plan.tier, whole, streaming, targetBase);
        }
        w.list(avx ? fuseCopies(step) : step);
    }
    w.glue(addEsi(plan.stepsPerPass * sourceStep));
    w.glue(addEdi(static_cast<int32_t>(plan.stepsPerPass * targetStep)));
    w.glue(decEcx());
    w.jnzBackTo(stepStart);
    // The next row starts a pitch after this row's start on both surfaces.
    w.glue(popEcx());
    w.glue(popEdi());
    w.glue(popEsi());
    w.glue(addEsiEbx());
    w.glue(addEdiEax());
    w.glue(decEdx());
    w.jnzBackTo(rowStart);
}

}  // namespace hox
