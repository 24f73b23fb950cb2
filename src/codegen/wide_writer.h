// Shared by the wide emitter's two forms (LINEAR rows, rows of tiles): the
// writer that collects a routine's bytes and the pieces both forms use.
// Internal to src/codegen.
#pragma once

#include <cstdint>

#include "codegen/wide_plan.h"
#include "fragments/instruction_encoder.h"

namespace hox {

// The routine's bytes: glue instructions and lists of vector instructions,
// into a CodeHolder that knows the vector encoding and the wide pool.
struct WideWriter {
    CodeHolder code;

    void glue(const Instruction &instruction) { code.emit(instruction); }
    void list(const InstructionList &l) { code.emit(l); }
    // jnz back to `target`, a position already written.
    void jnzBackTo(uint32_t target) {
        glue(jnz(static_cast<int32_t>(target - (code.size + 6))));
    }
};

constexpr Xmm kRegisters[8] = {xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7};

// A whole register to [edi + disp]: ordinary, or non-temporal.
inline Instruction storeWhole(uint8_t disp, Xmm src, bool streaming) {
    return streaming ? vector::storeNonTemporal(disp, src) : vector::store(disp, src);
}

// AVX2: one 16-byte lane of src to [edi + disp]. vmovntdq has no lane
// form for the high lane, so the streaming form first moves it down into
// `spare` (a register the caller has free) and stores that one's low lane.
inline InstructionList storeLane(uint8_t disp, Xmm src, bool high, bool streaming, Xmm spare) {
    InstructionList l;
    if (!streaming)
        l << (high ? vector::storeHighLane(disp, src) : vector::storeLowLane(disp, src));
    else if (!high)
        l << vector::storeLowLaneNonTemporal(disp, src);
    else
        l << vector::vperm2i128(spare, src, src, 0x11) << vector::storeLowLaneNonTemporal(disp, spare);
    return l;
}

// AVX2: "movdqa d, s" followed by an instruction that writes d from d and
// another operand becomes one three-operand instruction reading s.
InstructionList fuseCopies(const InstructionList &in);

// The body of each form, everything before the routine's end.
void writeLinearRows(const WidePlan &plan, WideWriter &w);
void writeTiledRow(const WidePlan &plan, WideWriter &w);

}  // namespace hox
