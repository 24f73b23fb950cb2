#include "codegen/routine_emitter.h"

#include "codegen/fragment_table.h"
#include "fragments/instruction_encoder.h"
#include "platform/executable_memory.h"

namespace hox {
namespace {

// Room tests: each leaves space for what follows it.
constexpr uint32_t kRoomForSixBytes = kRoutineBufferSize - 6;    // loop head, edi step
constexpr uint32_t kRoomForSourceStep = kRoutineBufferSize - 14; // imul + add + add
constexpr uint32_t kRoomForLoopEnd = kRoutineBufferSize - 8;     // dec, jnz, pop
constexpr uint32_t kLastRoomForRet = kRoutineBufferSize - 2;

constexpr uint32_t kJnzLength = 6;

// Copies the slot's bytes when it holds a fragment; returns the status its
// kind gives, hoxStatus_Ok for a fragment or a raw copy.
hoxStatus copyFragment(CodeHolder &out, uint32_t slotIndex) {
    const FragmentSlot slot = fragmentSlot(slotIndex);
    if (!out.hasRoomFor(slot.length)) return hoxStatus_BufferFull;
    switch (slot.kind) {
        case FragmentSlotKind::Absent: return hoxStatus_Unsupported;
        case FragmentSlotKind::Refused: return hoxStatus_NotSupported;
        case FragmentSlotKind::RawCopy: return hoxStatus_Ok;
        case FragmentSlotKind::Fragment: out.append(slot.code, slot.length); return hoxStatus_Ok;
    }
    return hoxStatus_Unsupported;
}

// The step body's three slots in order; the first that fails gives the status.
hoxStatus copyStepFragments(CodeHolder &out, const RoutinePlan &plan) {
    hoxStatus status = copyFragment(out, loadFragmentSlot(plan.loadQwords));
    if (status == hoxStatus_Ok)
        status = copyFragment(out, conversionFragmentSlot(plan.sourceFormat, plan.targetFormat));
    if (status == hoxStatus_Ok) status = copyFragment(out, storeFragmentSlot(plan.storeQwords));
    return status;
}

EmitOutcome failed(RoutineCode *code, const CodeHolder &out, hoxStatus status) {
    code->size = out.size;
    return EmitOutcome{false, status};
}

}  // namespace

EmitOutcome writeRoutineCode(const RoutinePlan &plan, RoutineCode *code) {
    CodeHolder out{code->bytes, kRoutineBufferSize};
    uint32_t patterns = plan.patternCount;
    if (patterns == 0 || patterns > kPlanMaxPatterns) return failed(code, out, hoxStatus_Ok);
    if (plan.loadQwords < 1 || plan.loadQwords > 4 || plan.storeQwords < 1 ||
        plan.storeQwords > 4)
        return failed(code, out, hoxStatus_Ok);
    int32_t storeBytes = static_cast<int32_t>(8 * plan.storeQwords);
    uint32_t loopStart[kPlanLevelRoom] = {};

    // Entry: the first step's edi advance brings edi back to the tile start.
    out.emit(addEdi(-storeBytes));

    // Loop heads, outermost first.
    for (uint32_t level = patterns - 1; level >= 1; --level) {
        if (out.size > kRoomForSixBytes) return failed(code, out, hoxStatus_BufferFull);
        out.emit(pushEcx());
        out.emit(movEcx(plan.loopCount[level]));
        loopStart[level] = out.size;
    }

    // Step body: advance edi, then load, convert, store.
    if (out.size > kRoomForSixBytes) return failed(code, out, hoxStatus_BufferFull);
    out.emit(addEdi(storeBytes));
    hoxStatus status = copyStepFragments(out, plan);
    if (status != hoxStatus_Ok) return failed(code, out, status);

    // Loop tails, innermost first: each moves the source from the pattern of
    // the level inside to its own.
    for (uint32_t level = 1; level < patterns; ++level) {
        uint32_t dx = static_cast<uint32_t>(plan.patterns[level].dx) -
                      static_cast<uint32_t>(plan.patterns[level - 1].dx);
        uint32_t dy = static_cast<uint32_t>(plan.patterns[level].dy) -
                      static_cast<uint32_t>(plan.patterns[level - 1].dy);
        if (out.size > kRoomForSourceStep) return failed(code, out, hoxStatus_Ok);
        if (dy > 1) out.emit(imulEaxEbx(dy));
        if (dx != 0) out.emit(addEsi(dx));
        if (dy > 1)
            out.emit(addEsiEax());
        else if (dy == 1)
            out.emit(addEsiEbx());
        if (out.size > kRoomForLoopEnd) return failed(code, out, hoxStatus_Ok);
        out.emit(decEcx());
        out.emit(jnz(static_cast<int32_t>(loopStart[level] - (out.size + kJnzLength))));
        out.emit(popEcx());
    }

    // Exit: leave edi just past the tile.
    if (out.size > kRoomForSixBytes) return failed(code, out, hoxStatus_Ok);
    out.emit(addEdi(storeBytes));
    if (out.size >= kLastRoomForRet) return failed(code, out, hoxStatus_Ok);
    out.emit(ret());
    code->size = out.size;
    // The room tests above keep every write inside the buffer.
    return EmitOutcome{!out.overflowed, out.overflowed ? hoxStatus_BufferFull : hoxStatus_Ok};
}

const void *emitRoutine(const RoutinePlan &plan) {
    RoutineCode code;  // the call's own: threads generate at once
    if (!writeRoutineCode(plan, &code).complete) return nullptr;
    return publishExecutableCode(code.bytes, code.size);
}

}  // namespace hox
