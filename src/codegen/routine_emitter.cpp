#include "codegen/routine_emitter.h"

#include <cstring>

#include "codegen/fragment_table.h"
#include "platform/executable_memory.h"

namespace hox {
namespace {

// Room tests: each leaves space for what follows it.
constexpr uint32_t kRoomForSixBytes = kRoutineBufferSize - 6;    // loop head, edi step
constexpr uint32_t kRoomForSourceStep = kRoutineBufferSize - 14; // imul + add + add
constexpr uint32_t kRoomForLoopEnd = kRoutineBufferSize - 8;     // dec, jnz, pop
constexpr uint32_t kLastRoomForRet = kRoutineBufferSize - 2;

struct CodeWriter {
    RoutineCode *code;

    void byte(uint8_t value) { code->bytes[code->size++] = value; }
    void dword(uint32_t value) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(value >> (8 * i)));
    }
    uint32_t size() const { return code->size; }

    void addEdi(int32_t step) { byte(0x81); byte(0xC7); dword(static_cast<uint32_t>(step)); }
    void addEsi(uint32_t step) { byte(0x81); byte(0xC6); dword(step); }
    void imulEaxEbx(uint32_t rows) { byte(0x69); byte(0xC3); dword(rows); }
    void addEsiEax() { byte(0x03); byte(0xF0); }
    void addEsiEbx() { byte(0x03); byte(0xF3); }
    void pushEcx() { byte(0x51); }
    void movEcx(uint32_t count) { byte(0xB9); dword(count); }
    void decEcx() { byte(0x49); }
    void jnzBackTo(uint32_t loopStart) {
        uint32_t next = size() + 6;
        byte(0x0F);
        byte(0x85);
        dword(loopStart - next);
    }
    void popEcx() { byte(0x59); }
    void ret() { byte(0xC3); }

    // Copies the slot's fragment; returns the status its slot notes, 0 if copied.
    hoxStatus fragment(uint32_t slot) {
        FragmentSlot s = fragmentSlot(slot);
        uint32_t length = s.length;
        if (length > kRoutineBufferSize || size() > kRoutineBufferSize - length)
            return hoxStatus_BufferFull;
        if (s.code == nullptr && length == 0) return hoxStatus_Unsupported;
        if (length != 0 && s.code[0] == kRefusedSlotMarker) return hoxStatus_NotSupported;
        if (length != 0) std::memcpy(code->bytes + size(), s.code, length);
        code->size += length;
        return hoxStatus_Ok;
    }
};

EmitOutcome failed(hoxStatus status) { return EmitOutcome{false, status}; }

}  // namespace

EmitOutcome writeRoutineCode(const RoutinePlan &plan, RoutineCode *code) {
    code->size = 0;
    CodeWriter out{code};
    uint32_t patterns = plan.patternCount;
    if (patterns == 0 || patterns > kPlanMaxPatterns) return failed(hoxStatus_Ok);
    if (plan.loadQwords < 1 || plan.loadQwords > 4 || plan.storeQwords < 1 ||
        plan.storeQwords > 4)
        return failed(hoxStatus_Ok);
    int32_t storeBytes = static_cast<int32_t>(8 * plan.storeQwords);
    uint32_t loopStart[kPlanLevelRoom] = {};

    // Entry: the first step's edi advance brings edi back to the tile start.
    out.addEdi(-storeBytes);

    // Loop heads, outermost first.
    for (uint32_t level = patterns - 1; level >= 1; --level) {
        if (out.size() > kRoomForSixBytes) return failed(hoxStatus_BufferFull);
        out.pushEcx();
        out.movEcx(plan.loopCount[level]);
        loopStart[level] = out.size();
    }

    // Step body: advance edi, then load, convert, store.
    if (out.size() > kRoomForSixBytes) return failed(hoxStatus_BufferFull);
    out.addEdi(storeBytes);
    hoxStatus noted = out.fragment(loadFragmentSlot(plan.loadQwords));
    noted |= out.fragment(conversionFragmentSlot(plan.sourceFormat, plan.targetFormat));
    noted |= out.fragment(storeFragmentSlot(plan.storeQwords));
    if (noted != hoxStatus_Ok) return failed(noted);

    // Loop tails, innermost first: each moves the source from the pattern of
    // the level inside to its own.
    for (uint32_t level = 1; level < patterns; ++level) {
        uint32_t dx = static_cast<uint32_t>(plan.patterns[level].dx) -
                      static_cast<uint32_t>(plan.patterns[level - 1].dx);
        uint32_t dy = static_cast<uint32_t>(plan.patterns[level].dy) -
                      static_cast<uint32_t>(plan.patterns[level - 1].dy);
        if (out.size() > kRoomForSourceStep) return failed(hoxStatus_Ok);
        if (dy > 1) out.imulEaxEbx(dy);
        if (dx != 0) out.addEsi(dx);
        if (dy > 1)
            out.addEsiEax();
        else if (dy == 1)
            out.addEsiEbx();
        if (out.size() > kRoomForLoopEnd) return failed(hoxStatus_Ok);
        out.decEcx();
        out.jnzBackTo(loopStart[level]);
        out.popEcx();
    }

    // Exit: leave edi just past the tile.
    if (out.size() > kRoomForSixBytes) return failed(hoxStatus_Ok);
    out.addEdi(storeBytes);
    if (out.size() >= kLastRoomForRet) return failed(hoxStatus_Ok);
    out.ret();
    return EmitOutcome{true, hoxStatus_Ok};
}

const void *emitRoutine(const RoutinePlan &plan) {
    static RoutineCode code;  // scratch, like the walk arrays
    if (!writeRoutineCode(plan, &code).complete) return nullptr;
    return publishExecutableCode(code.bytes, code.size);
}

}  // namespace hox
