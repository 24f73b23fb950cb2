#include "codegen/wide_emitter.h"

#include "codegen/wide_writer.h"
#include "fragments/wide_constant_pool.h"
#include "format/tiling_mode.h"

namespace hox {
namespace {

// Whether the plan's store form can be written: the streaming one only
// where every store it makes stays a whole aligned vector (tiled plans
// always: their short runs bounce through a window on the stack).
bool storeFormHolds(const WidePlan &plan) {
    if (!plan.streamingStores || plan.targetTiling != LINEAR) return true;
    const uint32_t targetStep = plan.pixelsPerStep * plan.targetBitsPerPixel / 8;
    return targetStep % wideVectorBytes(plan.tier) == 0;
}

}  // namespace

InstructionList fuseCopies(const InstructionList &in) {
    // An overflowed list has lost its tail: it stays overflowed, so that the
    // routine is refused rather than written without it.
    if (in.overflowed()) return in;
    InstructionList out;
    for (uint32_t i = 0; i < in.count; ++i) {
        const Instruction &move = in.items[i];
        if (move.form == InstructionForm::Move && i + 1 < in.count) {
            Instruction next = in.items[i + 1];
            const uint8_t d = move.reg, s = move.rm;
            const bool plain = next.vvvv == kVvvvFromOperands;
            bool fused = false;
            if (plain && next.reg == d &&
                (next.form == InstructionForm::RegPool ? next.opcode != 0x6F
                                                  : (next.form == InstructionForm::RegReg ||
                                                     next.form == InstructionForm::RegRegMap38) &&
                                                        next.rm != d)) {
                next.vvvv = s;
                fused = true;
            } else if (plain && next.form == InstructionForm::ShiftImm && next.rm == d) {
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

uint32_t writeWideRoutineCode(const WidePlan &plan, uint8_t *out, uint32_t room) {
    if (!storeFormHolds(plan)) return 0;
    const bool avx = plan.tier == hoxTier_AVX2;
    const VectorEncoding encoding = avx ? VectorEncoding::Avx2 : VectorEncoding::Sse2;
    WideWriter w{CodeHolder{out, room, EncodingTarget{encoding, 0, wideConstantPoolAddress(), plan.mode}}};
    // 64-bit mode reaches the pool through r8 (see instruction_encoder.h).
    if (plan.mode == CodeMode::Bits64) w.glue(setPoolBase());
    if (plan.targetTiling == LINEAR)
        writeLinearRows(plan, w);
    else
        writeTiledRow(plan, w);
    // Non-temporal stores are weakly ordered: the caller reads the target
    // (or hands it on) after the call, so they are fenced here.
    if (plan.streamingStores) w.glue(sfence());
    if (avx) w.glue(vzeroupper());
    w.glue(ret());
    return w.code.overflowed ? 0 : w.code.size;
}

}  // namespace hox
