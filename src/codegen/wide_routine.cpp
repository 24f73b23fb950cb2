#include "codegen/wide_routine.h"

#include "codegen/fragment_table.h"
#include "codegen/routine_generator.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "platform/executable_memory.h"

namespace hox {
namespace {

constexpr uint32_t kLanePixels = 16;  // pixels of one 16-byte lane step

bool isWholeBytePixel(uint32_t format) {
    uint32_t bits = bitsPerPixel(format);
    return (format & 0x30000) == 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// Pairs whose MMX fragment is not the composite of the two stages: a wide
// composite would compute something else.
bool hasDirectFragment(uint32_t sourceIndex, uint32_t targetIndex) {
    const uint32_t l8 = formatIndex(hoxFormat_L8), l8b = formatIndex(hoxFormat_L8_B),
                   a8 = formatIndex(hoxFormat_A8), l4a4 = formatIndex(hoxFormat_L4A4);
    return targetIndex == l4a4 && (sourceIndex == l8 || sourceIndex == l8b || sourceIndex == a8);
}

// ---- Writing ------------------------------------------------------------------

// The routine's bytes: glue through the encoder's glue forms, steps as wide
// instruction lists, into a CodeHolder.
struct WideWriter {
    CodeHolder code;

    void glue(const Instruction &instruction) { code.emit(instruction); }
    void list(const VectorInstructionList &l, VectorEncoding encoding) {
        const uint32_t length = l.byteLength(encoding);
        if (l.overflowed() || !code.hasRoomFor(length)) {
            code.overflowed = true;
            return;
        }
        code.size += l.encode(encoding, wideConstantPoolAddress(), code.bytes + code.size);
    }
    // jnz back to `target`, a position already written.
    void jnzBackTo(uint32_t target) {
        glue(jnz(static_cast<int32_t>(target - (code.size + 6))));
    }
};

// ---- Steps ----------------------------------------------------------------------

using vector::load;
using vector::loadHighLane;
using vector::loadLowLane;
using vector::store;
using vector::storeHighLane;
using vector::storeLowLane;

constexpr Xmm kRegisters[8] = {xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7};

uint32_t registerBytes(hoxCodeTier tier) { return tier == hoxTier_AVX2 ? 32 : 16; }

// A same-format step: one tile's bytes (96 or 128) through up to 8 registers.
VectorInstructionList copyStep(uint32_t stepBytes, uint32_t regBytes) {
    VectorInstructionList l;
    uint32_t regs = stepBytes / regBytes;
    for (uint32_t k = 0; k < regs; ++k) l << load(kRegisters[k], static_cast<uint8_t>(k * regBytes));
    for (uint32_t k = 0; k < regs; ++k) l << store(static_cast<uint8_t>(k * regBytes), kRegisters[k]);
    return l;
}

// Loads `regs` 16-byte registers of source. Under AVX2 with lanes, lane 0 of
// register k takes the first half step's bytes 16k.., lane 1 the second
// half's, so each lane runs the stages on its own 16 pixels.
VectorInstructionList loadStep(uint32_t regs, hoxCodeTier tier, bool wholeRegisters) {
    VectorInstructionList l;
    for (uint32_t k = 0; k < regs; ++k) {
        if (tier != hoxTier_AVX2) {
            l << load(kRegisters[k], static_cast<uint8_t>(16 * k));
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

// With whole registers a 16-bit source register is loaded with qwords 0, 2
// in lane 0 and 1, 3 in lane 1, so that each lane's low and high halves
// spread into two registers of eight consecutive pixels.
VectorInstructionList loadWholeStep(uint32_t regs, bool permuteQwords) {
    VectorInstructionList l;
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
VectorInstructionList reorderPacked(WideReduction r) {
    VectorInstructionList l;
    if (packsTwoToOne(r)) {
        l << vector::vpermq(xmm0, xmm0, 0xD8) << vector::vpermq(xmm1, xmm1, 0xD8);
    } else if (packsFourToOne(r)) {
        l << vector::movdqa(xmm7, WideDwordOrderAfterPack) << vector::vpermd(xmm0, xmm7, xmm0);
    }
    return l;
}

// AVX2: "movdqa d, s" followed by an instruction that writes d from d and
// another operand becomes one three-operand instruction reading s.
VectorInstructionList fuseCopies(const VectorInstructionList &in) {
    VectorInstructionList out;
    for (uint32_t i = 0; i < in.count; ++i) {
        const VectorInstruction &move = in.items[i];
        if (move.form == VectorForm::Move && i + 1 < in.count) {
            VectorInstruction next = in.items[i + 1];
            const uint8_t d = move.reg, s = move.rm;
            const bool plain = next.vvvv == kVvvvFromOperands;
            bool fused = false;
            if (plain && next.reg == d &&
                (next.form == VectorForm::RegPool ? next.opcode != 0x6F
                                                  : (next.form == VectorForm::RegReg ||
                                                     next.form == VectorForm::RegRegMap38) &&
                                                        next.rm != d)) {
                next.vvvv = s;
                fused = true;
            } else if (plain && next.form == VectorForm::ShiftImm && next.rm == d) {
                next.vvvv = d;
                next.rm = s;
                fused = true;
            }
            if (fused) {
                out << next;
                ++i;
                continue;
            }
        }
        out << move;
    }
    return out;
}

VectorInstructionList storeStep(uint32_t regs, hoxCodeTier tier, bool wholeRegisters) {
    VectorInstructionList l;
    for (uint32_t k = 0; k < regs; ++k) {
        if (tier != hoxTier_AVX2) {
            l << store(static_cast<uint8_t>(16 * k), kRegisters[k]);
        } else if (wholeRegisters) {
            l << store(static_cast<uint8_t>(32 * k), kRegisters[k]);
        } else {
            l << storeLowLane(static_cast<uint8_t>(16 * k), kRegisters[k])
              << storeHighLane(static_cast<uint8_t>(16 * (regs + k)), kRegisters[k]);
        }
    }
    return l;
}

}  // namespace

bool wideExpansionOf(uint32_t index, WideExpansion *e) {
    switch (index) {
    case formatIndex(hoxFormat_A8R8G8B8): *e = WideExpansion::None; return true;
    case formatIndex(hoxFormat_L8):
    case formatIndex(hoxFormat_L8_B): *e = WideExpansion::L8; return true;
    case formatIndex(hoxFormat_A8): *e = WideExpansion::A8; return true;
    case formatIndex(hoxFormat_R5G6B5): *e = WideExpansion::R5G6B5; return true;
    case formatIndex(hoxFormat_A1R5G5B5): *e = WideExpansion::A1R5G5B5; return true;
    case formatIndex(hoxFormat_A4R4G4B4): *e = WideExpansion::A4R4G4B4; return true;
    case formatIndex(hoxFormat_B8G8R8): *e = WideExpansion::B8G8R8; return true;
    case formatIndex(hoxFormat_A8B8G8R8): *e = WideExpansion::A8B8G8R8; return true;
    case formatIndex(hoxFormat_X8B8G8R8): *e = WideExpansion::X8B8G8R8; return true;
    case formatIndex(hoxFormat_R8G8B8A8): *e = WideExpansion::R8G8B8A8; return true;
    default: return false;
    }
}

bool wideReductionOf(uint32_t index, WideReduction *r) {
    switch (index) {
    case formatIndex(hoxFormat_A8R8G8B8): *r = WideReduction::None; return true;
    case formatIndex(hoxFormat_L8):
    case formatIndex(hoxFormat_L8_B): *r = WideReduction::L8; return true;
    case formatIndex(hoxFormat_L4A4): *r = WideReduction::L4A4; return true;
    case formatIndex(hoxFormat_A8): *r = WideReduction::A8; return true;
    case formatIndex(hoxFormat_R5G6B5): *r = WideReduction::R5G6B5; return true;
    case formatIndex(hoxFormat_A1R5G5B5): *r = WideReduction::A1R5G5B5; return true;
    case formatIndex(hoxFormat_A4R4G4B4): *r = WideReduction::A4R4G4B4; return true;
    case formatIndex(hoxFormat_B8G8R8): *r = WideReduction::B8G8R8; return true;
    case formatIndex(hoxFormat_A8B8G8R8): *r = WideReduction::A8B8G8R8; return true;
    case formatIndex(hoxFormat_X8B8G8R8): *r = WideReduction::X8B8G8R8; return true;
    default: return false;
    }
}

bool planWideRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                     hoxCodeTier tier, WidePlan *plan) {
    *plan = WidePlan{};
    if (tier != hoxTier_SSE2 && tier != hoxTier_AVX2) return false;
    // What the MMX planner demands of every routine: unscaled whole tiles,
    // surfaces that hold the rectangle, and a key that describes the target.
    RoutinePlan mmxPlan;
    if (!planRoutine(key, request, targetIndex, &mmxPlan)) return false;
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    if (source.tiling != LINEAR || target.tiling != LINEAR) return false;
    if (!isWholeBytePixel(source.format) || !isWholeBytePixel(target.format)) return false;

    const uint32_t s = keySourceFormat(key), t = keyTargetFormat(key);
    FragmentSlotKind kind = fragmentSlotKind(fragmentSlot(conversionFragmentSlot(s, t)));
    plan->tier = tier;
    plan->sourceBitsPerPixel = bitsPerPixel(source.format);
    plan->targetBitsPerPixel = bitsPerPixel(target.format);
    TileExtent tile = surfaceTile(LINEAR, target.format);
    if (kind == FragmentSlotKind::RawCopy) {
        if (plan->sourceBitsPerPixel != plan->targetBitsPerPixel) return false;
        plan->copy = true;
        plan->pixelsPerStep = tile.width;  // one tile a step
        plan->stepsPerTile = 1;
        return tile.width * plan->targetBitsPerPixel / 8 % registerBytes(tier) == 0;
    }
    if (kind != FragmentSlotKind::Fragment || hasDirectFragment(s, t)) return false;
    if (!wideExpansionOf(s, &plan->expansion) || !wideReductionOf(t, &plan->reduction))
        return false;
    plan->pixelsPerStep = tier == hoxTier_AVX2 ? 2 * kLanePixels : kLanePixels;
    if (tile.width == 0 || tile.width % plan->pixelsPerStep != 0) return false;
    plan->stepsPerTile = tile.width / plan->pixelsPerStep;
    return true;
}

uint32_t writeWideRoutineCode(const WidePlan &plan, uint8_t *out, uint32_t room) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const VectorEncoding encoding = avx ? VectorEncoding::Avx2 : VectorEncoding::Sse2;
    WideWriter w{CodeHolder{out, room}};
    const uint32_t sourceStep = plan.pixelsPerStep * plan.sourceBitsPerPixel / 8;
    const uint32_t targetStep = plan.pixelsPerStep * plan.targetBitsPerPixel / 8;

    // ecx: tiles per row, made steps per row.
    if (plan.stepsPerTile > 1) w.glue(imulEcx(plan.stepsPerTile));
    const uint32_t rowStart = w.code.size;
    w.glue(pushEsi());
    w.glue(pushEdi());
    w.glue(pushEcx());
    const uint32_t stepStart = w.code.size;
    if (plan.copy) {
        w.list(copyStep(targetStep, registerBytes(plan.tier)), encoding);
    } else {
        const LaneUse lanes = laneUse(plan);
        const bool whole = lanes != LaneUse::Split;
        const uint32_t sourceRegs = plan.sourceBitsPerPixel / 8;
        const uint32_t targetRegs = plan.targetBitsPerPixel / 8;
        VectorInstructionList step;
        if (whole)
            step << loadWholeStep(sourceRegs, plan.sourceBitsPerPixel == 16);
        else
            step << loadStep(sourceRegs, plan.tier, false);
        step << wide_stages::expansion(plan.expansion, avx)
             << wide_stages::reduction(plan.reduction, avx);
        if (lanes == LaneUse::WholeRepacked) step << reorderPacked(plan.reduction);
        step << storeStep(targetRegs, plan.tier, whole);
        w.list(avx ? fuseCopies(step) : step, encoding);
    }
    w.glue(addEsi(sourceStep));
    w.glue(addEdi(static_cast<int32_t>(targetStep)));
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
    if (avx) w.glue(vzeroupper());
    w.glue(ret());
    return w.code.overflowed ? 0 : w.code.size;
}

TieredRoutine generateTieredRoutine(hoxContext *context, RoutineKey key,
                                    const RawTransferRequest *request, uint32_t targetIndex,
                                    hoxCodeTier tier) {
    WidePlan plan;
    if (planWideRoutine(key, request, targetIndex, tier, &plan)) {
        static uint8_t code[kWideRoutineBufferSize];  // scratch, like the walk arrays
        uint32_t size = writeWideRoutineCode(plan, code, sizeof code);
        if (size != 0) return TieredRoutine{publishExecutableCode(code, size), tier};
    }
    if (tier < hoxTier_MMX) return TieredRoutine{nullptr, hoxTier_Portable};
    return TieredRoutine{generateRoutine(context, key, request, targetIndex), hoxTier_MMX};
}

}  // namespace hox
