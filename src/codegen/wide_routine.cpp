#include "codegen/wide_routine.h"

#include "codegen/fragment_table.h"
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

// ---- Loop glue ----------------------------------------------------------------

struct GlueWriter {
    uint8_t *out;
    uint32_t room;
    uint32_t size = 0;
    bool overflow = false;

    void byte(uint8_t b) {
        if (size < room)
            out[size++] = b;
        else
            overflow = true;
    }
    void dword(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void list(const VectorInstructionList &l, VectorEncoding encoding) {
        uint32_t length = l.byteLength(encoding);
        if (length > room - size) {
            overflow = true;
            return;
        }
        size += l.encode(encoding, wideConstantPoolAddress(), out + size);
    }
    void imulEcx(uint32_t factor) { byte(0x69); byte(0xC9); dword(factor); }  // imul ecx,ecx,imm32
    void pushRow() { byte(0x56); byte(0x57); byte(0x51); }                     // push esi, edi, ecx
    void popRow() { byte(0x59); byte(0x5F); byte(0x5E); }                      // pop ecx, edi, esi
    void addEsi(uint32_t v) { byte(0x81); byte(0xC6); dword(v); }
    void addEdi(uint32_t v) { byte(0x81); byte(0xC7); dword(v); }
    void addEsiEbx() { byte(0x03); byte(0xF3); }
    void addEdiEax() { byte(0x03); byte(0xF8); }
    void decEcx() { byte(0x49); }
    void decEdx() { byte(0x4A); }
    void jnzBackTo(uint32_t target) {  // jnz rel32
        byte(0x0F);
        byte(0x85);
        dword(target - (size + 4));
    }
    void vzeroupper() { byte(0xC5); byte(0xF8); byte(0x77); }
    void ret() { byte(0xC3); }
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
    GlueWriter w{out, room};
    const uint32_t sourceStep = plan.pixelsPerStep * plan.sourceBitsPerPixel / 8;
    const uint32_t targetStep = plan.pixelsPerStep * plan.targetBitsPerPixel / 8;

    if (plan.stepsPerTile > 1) w.imulEcx(plan.stepsPerTile);
    const uint32_t rowStart = w.size;
    w.pushRow();
    const uint32_t stepStart = w.size;
    if (plan.copy) {
        w.list(copyStep(targetStep, registerBytes(plan.tier)), encoding);
    } else {
        const bool whole = avx && expansionKeepsDwords(plan.expansion) &&
                           reductionKeepsDwords(plan.reduction);
        w.list(loadStep(plan.sourceBitsPerPixel / 8, plan.tier, whole), encoding);
        w.list(wide_stages::expansion(plan.expansion, avx), encoding);
        w.list(wide_stages::reduction(plan.reduction, avx), encoding);
        w.list(storeStep(plan.targetBitsPerPixel / 8, plan.tier, whole), encoding);
    }
    w.addEsi(sourceStep);
    w.addEdi(targetStep);
    w.decEcx();
    w.jnzBackTo(stepStart);
    w.popRow();
    w.addEsiEbx();
    w.addEdiEax();
    w.decEdx();
    w.jnzBackTo(rowStart);
    if (avx) w.vzeroupper();
    w.ret();
    return w.overflow ? 0 : w.size;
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
