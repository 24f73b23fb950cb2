// The fragment contract, read from the bytes with a disassembler: whole
// straight-line instructions, memory only through esi, edi or the constant
// pool, no general register but the ones a fragment may use, and no MMX
// register read before it was loaded or written.
#if HOX_HAVE_CAPSTONE

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codegen/fragment_table.h"
#include "fragments/constant_pool.h"
#include "fragments/fragment_runner.h"
#include "support/pixel_model.h"

namespace {

using namespace hoxtest;

// Decodes the machine code of fragments into Instruction records and checks it without running it.
// Disassembler owns the Capstone handle, decode copies what Capstone reports, and small predicates
// judge control flow and memory operands. The conversion test walks each pair's code in order,
// carrying the registers defined so far and the stack depth, so an instruction is judged by what
// came before it. The load and store test instead compares every instruction with one exact form.
struct Disassembler {
    Disassembler() {
        // Detail mode is set only once the handle is open; without it decode would have no groups,
        // operands or register lists to read. Both tests assert ok before decoding.
        ok = cs_open(CS_ARCH_X86, CS_MODE_32, &handle) == CS_ERR_OK &&
             cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON) == CS_ERR_OK;
    }
    ~Disassembler() { cs_close(&handle); }
    csh handle = 0;
    bool ok = false;
};

// Holds copies, because decode frees Capstone's array before it returns.
struct Instruction {
    std::string text;
    unsigned id;
    std::set<unsigned> groups;
    std::set<unsigned> reads, writes;
    std::vector<x86_op_mem> memory;
    bool selfClear;  // pandn/pxor of a register with itself: writes 0, reads nothing
};

// Decodes `slot` into instructions; false unless the bytes are whole
// instructions from the first byte to the last.
bool decode(const Disassembler &d, hox::FragmentSlot slot, std::vector<Instruction> &out) {
    cs_insn *insn = nullptr;
    // The 0 asks for all instructions up to the end of the slot, but Capstone stops early at the
    // first bytes it cannot decode.
    const size_t count = cs_disasm(d.handle, slot.code, slot.length,
                                   reinterpret_cast<uintptr_t>(slot.code), 0, &insn);
    uint32_t decodedBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        Instruction in;
        in.text = std::string(insn[i].mnemonic) + " " + insn[i].op_str;
        in.id = insn[i].id;
        decodedBytes += insn[i].size;
        const cs_detail *detail = insn[i].detail;
        in.groups.insert(detail->groups, detail->groups + detail->groups_count);
        cs_regs reads, writes;
        uint8_t readCount = 0, writeCount = 0;
        // Covers implicit registers as well as operands, so a push shows up as using esp.
        cs_regs_access(d.handle, &insn[i], reads, &readCount, writes, &writeCount);
        in.reads.insert(reads, reads + readCount);
        in.writes.insert(writes, writes + writeCount);
        const cs_x86 &x86 = detail->x86;
        for (uint8_t k = 0; k < x86.op_count; ++k) {
            if (x86.operands[k].type == X86_OP_MEM) in.memory.push_back(x86.operands[k].mem);
        }
        in.selfClear = (in.id == X86_INS_PANDN || in.id == X86_INS_PXOR) && x86.op_count == 2 &&
                       x86.operands[0].type == X86_OP_REG && x86.operands[1].type == X86_OP_REG &&
                       x86.operands[0].reg == x86.operands[1].reg;
        out.push_back(in);
    }
    cs_free(insn, count);
    // The byte sum catches an early stop: a 10-byte slot whose last instruction breaks off after
    // byte 7 has a positive count but sums to 7.
    return count > 0 && decodedBytes == slot.length;
}

// Relies on Capstone numbering mm0 to mm7 consecutively, as does mmx below.
bool isMmx(unsigned reg) { return reg >= X86_REG_MM0 && reg <= X86_REG_MM7; }
unsigned mmx(uint32_t index) { return X86_REG_MM0 + index; }

bool isStraightLine(const Instruction &in) {
    for (unsigned group :
         {CS_GRP_JUMP, CS_GRP_CALL, CS_GRP_RET, CS_GRP_INT, CS_GRP_IRET, CS_GRP_BRANCH_RELATIVE}) {
        if (in.groups.count(group) != 0) return false;
    }
    // These two belong to none of the groups above but would end the MMX state between stitched
    // fragments, so they are refused by id.
    return in.id != X86_INS_EMMS && in.id != X86_INS_FEMMS;
}

bool addressesThePool(const x86_op_mem &mem) {
    const uint32_t pool = hox::constantPoolAddress();
    // Capstone gives the displacement as a signed 64-bit number; the cast brings an address above
    // 0x7FFFFFFF back to its unsigned 32-bit form.
    const uint32_t disp = static_cast<uint32_t>(mem.disp);
    // With 33 entries, offset 256 is the last one accepted: 260 is not a multiple of 8 and 264
    // lies past the end.
    return mem.base == X86_REG_INVALID && mem.index == X86_REG_INVALID &&
           mem.segment == X86_REG_INVALID && disp >= pool &&
           disp < pool + 8 * hox::kPoolEntryCount && (disp - pool) % 8 == 0;
}

TEST(FragmentDisassembly, ConversionFragmentsKeepTheContract) {
    Disassembler d;
    ASSERT_TRUE(d.ok);
    for (const FormatPair &pair : fragmentPairs()) {
        const std::string name =
            std::string(formatName(pair.source)) + " -> " + formatName(pair.target);
        SCOPED_TRACE(name);
        std::vector<Instruction> code;
        ASSERT_TRUE(decode(
            d, hox::fragmentSlot(hox::conversionFragmentSlot(pair.source, pair.target)), code));
        const bool into24 = pair.target == kB8G8R8;
        // MMX registers that hold something this step put there
        std::set<unsigned> defined;
        // The load fragment runs first, so its registers count as defined: three for B8G8R8, whose
        // eight pixels take 24 bytes.
        for (uint32_t k = 0; k < hox::stepQwords(pair.source); ++k) defined.insert(mmx(k));
        const bool direct = convertsDirectly(pair.source, pair.target);
        int stackDepth = 0, deepest = 0;
        for (const Instruction &in : code) {
            SCOPED_TRACE(in.text);
            EXPECT_TRUE(isStraightLine(in));
            for (const x86_op_mem &mem : in.memory) EXPECT_TRUE(addressesThePool(mem));
            // Reads are checked before this instruction's writes are added, so outside direct
            // pairs a first use such as paddb mm5, mm5 fails, while pxor mm5, mm5 passes.
            for (unsigned reg : in.reads) {
                const bool allowed =
                    isMmx(reg) || (into24 && (reg == X86_REG_EAX || reg == X86_REG_ESP));
                EXPECT_TRUE(allowed) << "reads " << reg;
                // direct fragments transform mm0-mm3 whatever was loaded
                if (isMmx(reg) && !direct && !in.selfClear) {
                    EXPECT_EQ(defined.count(reg), 1u)
                        << "reads mm" << reg - X86_REG_MM0 << " before writing it";
                }
            }
            for (unsigned reg : in.writes) {
                const bool allowed =
                    isMmx(reg) ||
                    (into24 && (reg == X86_REG_EAX || reg == X86_REG_ESP || reg == X86_REG_EFLAGS));
                EXPECT_TRUE(allowed) << "writes " << reg;
                defined.insert(reg);
            }
            // Only push and pop are counted. Conversions into B8G8R8 must reach a depth of exactly
            // seven and return to zero; the others must not push at all.
            if (in.id == X86_INS_PUSH) deepest = std::max(deepest, ++stackDepth);
            if (in.id == X86_INS_POP) {
                EXPECT_GE(--stackDepth, 0);
            }
        }
        EXPECT_EQ(stackDepth, 0);
        EXPECT_EQ(deepest, into24 ? 7 : 0);
        // the result registers hold what the step stores
        for (uint32_t k = 0; k < hox::stepQwords(pair.target); ++k)
            EXPECT_EQ(defined.count(mmx(k)), 1u);
    }
}

TEST(FragmentDisassembly, LoadAndStoreFragmentsTouchOnlyTheirQwords) {
    Disassembler d;
    ASSERT_TRUE(d.ok);
    for (uint32_t n = 1; n <= 4; ++n) {
        for (bool load : {true, false}) {
            SCOPED_TRACE((load ? "load " : "store ") + std::to_string(n));
            std::vector<Instruction> code;
            const hox::FragmentSlot slot =
                hox::fragmentSlot(load ? hox::loadFragmentSlot(n) : hox::storeFragmentSlot(n));
            ASSERT_TRUE(decode(d, slot, code));
            ASSERT_EQ(code.size(), n);
            for (uint32_t k = 0; k < n; ++k) {
                const Instruction &in = code[k];
                EXPECT_TRUE(isStraightLine(in));
                EXPECT_EQ(in.id, X86_INS_MOVQ);
                ASSERT_EQ(in.memory.size(), 1u);
                EXPECT_EQ(in.memory[0].base, load ? X86_REG_ESI : X86_REG_EDI);
                EXPECT_EQ(in.memory[0].index, X86_REG_INVALID);
                // Qword k must go with mmk, so n = 4 uses offsets 0, 8, 16 and 24 in that order.
                EXPECT_EQ(in.memory[0].disp, int64_t(8 * k));
                if (load) {
                    // The set is exact, so a load that also advanced esi would fail.
                    EXPECT_EQ(in.writes, std::set<unsigned>({mmx(k)}));
                    EXPECT_EQ(in.reads, std::set<unsigned>({X86_REG_ESI}));
                } else {
                    EXPECT_TRUE(in.writes.empty());
                    EXPECT_EQ(in.reads, std::set<unsigned>({X86_REG_EDI, mmx(k)}));
                }
            }
        }
    }
}

}  // namespace

#endif  // HOX_HAVE_CAPSTONE
