// The wide tiers' machine code read back with a disassembler, as 32-bit code
// and as x86-64 code: every encoder form decodes to the instruction it names
// under both encodings in both modes, and every
// wide routine keeps the routine contract (memory only inside the step's
// source and target bytes and the wide pool, no general register changed but
// the ones the contract gives the routine, SSE2 code free of later forms,
// AVX2 code all VEX-encoded and ending with vzeroupper), and every LINEAR
// routine's streaming form stores only whole aligned vectors non-temporally
// and fences them before it returns. In 64-bit mode the same contract holds
// with the 64-bit registers, the pool reached through r8 (set by the
// routine's first instruction) and no one-byte inc or dec.
#if HOX_HAVE_CAPSTONE

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/transfer_request.h"
#include "codegen/wide_eligibility.h"
#include "codegen/wide_emitter.h"
#include "codegen/wide_planner.h"
#include "format/code_tier_order.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "fragments/wide_constant_pool.h"

namespace {

using namespace hox::vector;
using hox::VectorEncoding;
using hox::Instruction;

using hox::CodeMode;

struct Disassembler {
    explicit Disassembler(CodeMode mode = CodeMode::Bits32) {
        ok = cs_open(CS_ARCH_X86, mode == CodeMode::Bits64 ? CS_MODE_64 : CS_MODE_32, &handle) ==
                 CS_ERR_OK &&
             cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON) == CS_ERR_OK;
    }
    ~Disassembler() { cs_close(&handle); }
    csh handle = 0;
    bool ok = false;
};

std::string text(const cs_insn &insn) {
    std::string t = insn.mnemonic;
    if (insn.op_str[0] != '\0') t += std::string(" ") + insn.op_str;
    return t;
}

std::string poolOperand(const char *width, uint32_t entry) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s ptr [0x%x]", width,
                  static_cast<uint32_t>(hox::wideConstantPoolAddress()) + 32 * entry);
    return buffer;
}

// The 64-bit text of an instruction whose 32-bit text is `text32`: the
// pointer registers widen, and the pool operand is an offset from r8.
std::string longModeText(std::string text32) {
    for (const char *reg : {"esi", "edi"}) {
        for (size_t at = text32.find(reg); at != std::string::npos; at = text32.find(reg, at))
            text32[at] = 'r';
    }
    char absolute[32], relative[32];
    const uint32_t pool = static_cast<uint32_t>(hox::wideConstantPoolAddress());
    for (uint32_t entry = 0; entry < hox::kWidePoolEntryCount; ++entry) {
        std::snprintf(absolute, sizeof absolute, "[0x%x]", pool + 32 * entry);
        if (entry == 0)
            std::snprintf(relative, sizeof relative, "[r8]");
        else
            std::snprintf(relative, sizeof relative, "[r8 + 0x%x]", 32 * entry);
        const size_t at = text32.find(absolute);
        if (at != std::string::npos) text32.replace(at, std::strlen(absolute), relative);
    }
    return text32;
}

// The instruction with a VEX first source of its own: for a shift, `vvvv`
// is the destination and `source` the shifted register; otherwise `vvvv` is
// the first source.
Instruction threeOperand(Instruction in, hox::Xmm vvvv, hox::Xmm source) {
    in.vvvv = vvvv.index;
    if (in.form == hox::InstructionForm::ShiftImm) in.rm = source.index;
    return in;
}

TEST(WideInstructionForms, EachFormDecodesAsTheInstructionItNames) {
    Disassembler d;
    ASSERT_TRUE(d.ok);
    struct Case {
        Instruction instruction;
        std::string sse2, avx2;  // empty: the form does not exist under that encoding
    };
    const uint32_t e = hox::WideGreenTop6;
    const std::vector<Case> cases = {
        {por(hox::xmm1, hox::xmm2), "por xmm1, xmm2", "vpor ymm1, ymm1, ymm2"},
        {pand(hox::xmm7, hox::xmm0), "pand xmm7, xmm0", "vpand ymm7, ymm7, ymm0"},
        {pand(hox::xmm3, hox::WideGreenTop6), "pand xmm3, " + poolOperand("xmmword", e),
         "vpand ymm3, ymm3, " + poolOperand("ymmword", e)},
        {movdqa(hox::xmm6, hox::WideGreenTop6), "movdqa xmm6, " + poolOperand("xmmword", e),
         "vmovdqa ymm6, " + poolOperand("ymmword", e)},
        {movdqa(hox::xmm2, hox::xmm5), "movdqa xmm2, xmm5", "vmovdqa ymm2, ymm5"},
        {psrld(hox::xmm3, 5), "psrld xmm3, 5", "vpsrld ymm3, ymm3, 5"},
        {psraw(hox::xmm6, 15), "psraw xmm6, 0xf", "vpsraw ymm6, ymm6, 0xf"},
        {pslldq(hox::xmm1, 4), "pslldq xmm1, 4", "vpslldq ymm1, ymm1, 4"},
        {psrldq(hox::xmm4, 12), "psrldq xmm4, 0xc", "vpsrldq ymm4, ymm4, 0xc"},
        {packssdw(hox::xmm0, hox::xmm1), "packssdw xmm0, xmm1", "vpackssdw ymm0, ymm0, ymm1"},
        {punpckhwd(hox::xmm3, hox::xmm7), "punpckhwd xmm3, xmm7", "vpunpckhwd ymm3, ymm3, ymm7"},
        {pcmpeqb(hox::xmm7, hox::xmm7), "pcmpeqb xmm7, xmm7", "vpcmpeqb ymm7, ymm7, ymm7"},
        {pshufb(hox::xmm2, hox::xmm7), "pshufb xmm2, xmm7", "vpshufb ymm2, ymm2, ymm7"},
        {punpckldq(hox::xmm0, hox::xmm1), "punpckldq xmm0, xmm1", "vpunpckldq ymm0, ymm0, ymm1"},
        {punpckhdq(hox::xmm4, hox::xmm1), "punpckhdq xmm4, xmm1", "vpunpckhdq ymm4, ymm4, ymm1"},
        {punpcklqdq(hox::xmm0, hox::xmm2), "punpcklqdq xmm0, xmm2", "vpunpcklqdq ymm0, ymm0, ymm2"},
        {punpckhqdq(hox::xmm3, hox::xmm5), "punpckhqdq xmm3, xmm5", "vpunpckhqdq ymm3, ymm3, ymm5"},
        {packusdw(hox::xmm0, hox::xmm1), "packusdw xmm0, xmm1", "vpackusdw ymm0, ymm0, ymm1"},
        {pmaddubsw(hox::xmm3, hox::xmm6), "pmaddubsw xmm3, xmm6", "vpmaddubsw ymm3, ymm3, ymm6"},
        {pshuflw(hox::xmm4, hox::xmm0, 0xB1), "pshuflw xmm4, xmm0, 0xb1", "vpshuflw ymm4, ymm0, 0xb1"},
        {pshufhw(hox::xmm7, hox::xmm2, 0x1B), "pshufhw xmm7, xmm2, 0x1b", "vpshufhw ymm7, ymm2, 0x1b"},
        {psrlq(hox::xmm4, 8), "psrlq xmm4, 8", "vpsrlq ymm4, ymm4, 8"},
        {pmaddwd(hox::xmm4, hox::xmm6), "pmaddwd xmm4, xmm6", "vpmaddwd ymm4, ymm4, ymm6"},
        {storeHighQword(0x1e, hox::xmm2), "movhpd qword ptr [edi + 0x1e], xmm2", ""},
        {load(hox::xmm3, 0x30), "movdqu xmm3, xmmword ptr [esi + 0x30]",
         "vmovdqu ymm3, ymmword ptr [esi + 0x30]"},
        {load(hox::xmm0, 0), "movdqu xmm0, xmmword ptr [esi]", "vmovdqu ymm0, ymmword ptr [esi]"},
        {store(0x10, hox::xmm1), "movdqu xmmword ptr [edi + 0x10], xmm1",
         "vmovdqu ymmword ptr [edi + 0x10], ymm1"},
        {storeNonTemporal(0x20, hox::xmm2), "movntdq xmmword ptr [edi + 0x20], xmm2",
         "vmovntdq ymmword ptr [edi + 0x20], ymm2"},
        {storeLowQword(0x18, hox::xmm2), "movq qword ptr [edi + 0x18], xmm2",
         "vmovq qword ptr [edi + 0x18], xmm2"},
        {storeLowDword(0x80, hox::xmm3), "movd dword ptr [edi - 0x80], xmm3",
         "vmovd dword ptr [edi - 0x80], xmm3"},
        {loadLowLane(hox::xmm5, 0x20), "", "vmovdqu xmm5, xmmword ptr [esi + 0x20]"},
        {loadHighLane(hox::xmm5, 0x50), "", "vinserti128 ymm5, ymm5, xmmword ptr [esi + 0x50], 1"},
        {storeLowLane(0x10, hox::xmm6), "", "vmovdqu xmmword ptr [edi + 0x10], xmm6"},
        {storeHighLane(0x70, hox::xmm6), "", "vextracti128 xmmword ptr [edi + 0x70], ymm6, 1"},
        {vpermq(hox::xmm1, hox::xmm2, 0xD8), "", "vpermq ymm1, ymm2, 0xd8"},
        {vpermqFromSource(hox::xmm3, 0x20, 0xD8), "", "vpermq ymm3, ymmword ptr [esi + 0x20], 0xd8"},
        {pandFromSource(hox::xmm2, hox::xmm5, 0x60), "", "vpand ymm2, ymm5, ymmword ptr [esi + 0x60]"},
        {pandFromSource(hox::xmm0, hox::xmm5, 0), "", "vpand ymm0, ymm5, ymmword ptr [esi]"},
        {vpermd(hox::xmm0, hox::xmm7, hox::xmm0), "", "vpermd ymm0, ymm7, ymm0"},
        {vperm2i128(hox::xmm4, hox::xmm0, hox::xmm1, 0x20), "", "vperm2i128 ymm4, ymm0, ymm1, 0x20"},
        {vperm2i128(hox::xmm6, hox::xmm2, hox::xmm0, 0x31), "", "vperm2i128 ymm6, ymm2, ymm0, 0x31"},
        // Three-operand forms exist only in AVX2 code ("-": SSE2 not checked).
        {threeOperand(psrld(hox::xmm4, 3), hox::xmm4, hox::xmm1), "-", "vpsrld ymm4, ymm1, 3"},
        {threeOperand(pand(hox::xmm5, hox::WideGreenTop6), hox::xmm2, hox::xmm2), "-",
         "vpand ymm5, ymm2, " + poolOperand("ymmword", e)},
        {threeOperand(por(hox::xmm5, hox::xmm6), hox::xmm3, hox::xmm6), "-", "vpor ymm5, ymm3, ymm6"},
    };
    Disassembler d64(CodeMode::Bits64);
    ASSERT_TRUE(d64.ok);
    for (const Case &c : cases) {
      for (CodeMode mode : {CodeMode::Bits32, CodeMode::Bits64}) {
        for (VectorEncoding encoding : {VectorEncoding::Sse2, VectorEncoding::Avx2}) {
            const std::string &text32 = encoding == VectorEncoding::Sse2 ? c.sse2 : c.avx2;
            if (text32 == "-") continue;
            const std::string expected = mode == CodeMode::Bits64 ? longModeText(text32) : text32;
            SCOPED_TRACE(expected.empty() ? "(absent form)" : expected);
            SCOPED_TRACE(mode == CodeMode::Bits64 ? "64-bit mode" : "32-bit mode");
            uint8_t bytes[16] = {};
            const uint32_t length = hox::instructionLength(c.instruction, encoding, mode);
            const uint32_t written = hox::encodeInstruction(
                c.instruction, hox::EncodingTarget{encoding, 0, hox::wideConstantPoolAddress(), mode},
                bytes);
            if (expected.empty()) {
                EXPECT_EQ(length, 0u);
                EXPECT_EQ(written, 0u);
                continue;
            }
            ASSERT_EQ(written, length);
            cs_insn *insn = nullptr;
            const size_t count = cs_disasm((mode == CodeMode::Bits64 ? d64 : d).handle, bytes,
                                           length, 0, 0, &insn);
            ASSERT_EQ(count, 1u) << "not one whole instruction";
            EXPECT_EQ(insn[0].size, length);
            EXPECT_EQ(text(insn[0]), expected);
            cs_free(insn, count);
        }
      }
    }
}

// The glue in 64-bit mode: pointer arithmetic on the 64-bit registers, counts
// on the 32-bit ones, two-byte dec, the pool base loaded whole.
TEST(WideInstructionForms, GlueDecodesAsSixtyFourBitCode) {
    Disassembler d(CodeMode::Bits64);
    ASSERT_TRUE(d.ok);
    struct Case {
        hox::Instruction instruction;
        std::string text;
    };
    const Case cases[] = {
        {hox::addEdi(-32), "add rdi, -0x20"},
        {hox::addEsi(0x100), "add rsi, 0x100"},
        {hox::imulEaxEbx(8), "imul rax, rbx, 8"},
        {hox::addEsiEax(), "add rsi, rax"},
        {hox::addEsiEbx(), "add rsi, rbx"},
        {hox::addEdiEax(), "add rdi, rax"},
        {hox::negEax(), "neg rax"},
        {hox::decEcx(), "dec ecx"},
        {hox::decEdx(), "dec edx"},
        {hox::imulEcx(3), "imul ecx, ecx, 3"},
        {hox::movEcx(8), "mov ecx, 8"},
        {hox::movEdx(2), "mov edx, 2"},
        {hox::pushEcx(), "push rcx"},
        {hox::popEsi(), "pop rsi"},
        {hox::pushEdi(), "push rdi"},
        {hox::pushEax(), "push rax"},
        {hox::jnz(-6), "jne 0"},
        {hox::ret(), "ret"},
        {hox::vzeroupper(), "vzeroupper"},
        {hox::sfence(), "sfence"},
        {hox::prefetchSource(0x800), "prefetchnta byte ptr [rsi + 0x800]"},
        {hox::setPoolBase(), "movabs r8, 0x123456789abcdef0"},
        {hox::addEsp(-272), "add rsp, -0x110"},
        {hox::addEdx(143), "add rdx, 0x8f"},
        {hox::andEdx(~15u), "and rdx, 0xfffffffffffffff0"},
        {hox::movEdxEsp(), "mov rdx, rsp"},
        {hox::xchgEdiEdx(), "xchg rdi, rdx"},
        {hox::xchgEsiEdx(), "xchg rsi, rdx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t bytes[16] = {};
        const hox::EncodingTarget target{VectorEncoding::Sse2, 0, 0x123456789ABCDEF0ull,
                                         CodeMode::Bits64};
        const uint32_t length = hox::instructionLength(c.instruction, target.vectors, target.mode);
        ASSERT_EQ(hox::encodeInstruction(c.instruction, target, bytes), length);
        cs_insn *insn = nullptr;
        const size_t count = cs_disasm(d.handle, bytes, length, 0, 0, &insn);
        ASSERT_EQ(count, 1u) << "not one whole instruction";
        EXPECT_EQ(insn[0].size, length);
        EXPECT_EQ(text(insn[0]), c.text);
        cs_free(insn, count);
    }
    // The MMX tier's pool form has no 64-bit encoding; the pool base none in
    // 32-bit mode.
    EXPECT_EQ(hox::instructionLength(hox::pand(hox::mm1, hox::PoolByte0), VectorEncoding::Sse2,
                                     CodeMode::Bits64),
              0u);
    EXPECT_EQ(hox::instructionLength(hox::setPoolBase(), VectorEncoding::Sse2, CodeMode::Bits32), 0u);
}

// ---- Routines ---------------------------------------------------------------------

bool isVexEncoded(const cs_insn &insn) { return insn.bytes[0] == 0xC4 || insn.bytes[0] == 0xC5; }

bool isVectorRegister(unsigned reg) {
    return (reg >= X86_REG_XMM0 && reg <= X86_REG_XMM15) ||
           (reg >= X86_REG_YMM0 && reg <= X86_REG_YMM15);
}
// xmm8-xmm15 (ymm8-ymm15): the call into a routine keeps whatever it holds
// there, so no instruction may name them (vzeroupper is listed as writing
// ymm0-ymm15; it leaves their low halves, all that a caller keeps).
bool isUpperVectorRegister(unsigned reg) {
    return (reg >= X86_REG_XMM8 && reg <= X86_REG_XMM15) || (reg >= X86_REG_YMM8 && reg <= X86_REG_YMM15);
}

// The general registers a routine's code may name in one mode. In 64-bit
// mode the pointers (and the pitches added to them) are the 64-bit
// registers: a write of esi or edi there would cut a pointer to 32 bits.
struct ModeRegisters {
    unsigned source, target, stack, counter, rows, sourcePitch, targetPitch;
};
constexpr ModeRegisters kRegisters32 = {X86_REG_ESI, X86_REG_EDI, X86_REG_ESP, X86_REG_ECX,
                                        X86_REG_EDX, X86_REG_EBX, X86_REG_EAX};
constexpr ModeRegisters kRegisters64 = {X86_REG_RSI, X86_REG_RDI, X86_REG_RSP, X86_REG_ECX,
                                        X86_REG_EDX, X86_REG_RBX, X86_REG_RAX};

// Checks one routine; `sourceStep` and `targetStep` are the bytes one step
// reads and writes from esi and edi (rsi and rdi in 64-bit mode).
// A tiled routine may also change eax (its bank flip), and its stores reach
// from `targetLow` (negative) to `targetStep` around edi.
void checkRoutine(const Disassembler &d, const uint8_t *code, uint32_t size, hoxCodeTier tier,
                  uint32_t sourceStep, uint32_t targetStep, bool writesEax = false,
                  int64_t targetLow = 0, int64_t sourceLow = 0, CodeMode mode = CodeMode::Bits32) {
    const bool avx = tier == hoxTier_AVX2;
    cs_insn *insn = nullptr;
    const size_t count = cs_disasm(d.handle, code, size, 0, 0, &insn);
    ASSERT_GT(count, 2u);
    const bool longMode = mode == CodeMode::Bits64;
    const ModeRegisters &r = longMode ? kRegisters64 : kRegisters32;
    uint32_t decoded = 0;
    int pushes = 0;
    const uint64_t pool = longMode ? 0 : static_cast<uint32_t>(hox::wideConstantPoolAddress());
    const uint64_t poolEnd = pool + sizeof(hox::WideConstantPool);
    // Pushes and pops of rcx, rsi, rdi and rax name the 64-bit counter and
    // flip; the counts themselves are counted in ecx and edx.
    std::set<unsigned> writable = {r.source, r.target, r.counter, r.rows, r.stack, X86_REG_EFLAGS};
    std::set<unsigned> readable = {r.source, r.target, r.counter, r.rows, r.stack, r.sourcePitch,
                                   r.targetPitch, X86_REG_EFLAGS};
    if (longMode) {
        // rdx: the pointer into a scratch window on the stack, where a
        // routine bounces its stores through one.
        for (unsigned reg : {X86_REG_RCX, X86_REG_R8, X86_REG_RDX}) {
            writable.insert(reg);
            readable.insert(reg);
        }
    }
    if (writesEax) writable.insert(r.targetPitch);
    if (longMode) {
        // The pool base, first of all, holding the pool's address.
        ASSERT_EQ(insn[0].id, X86_INS_MOVABS);
        const cs_x86 &first = insn[0].detail->x86;
        ASSERT_EQ(first.op_count, 2);
        EXPECT_EQ(first.operands[0].reg, X86_REG_R8);
        EXPECT_EQ(static_cast<uint64_t>(first.operands[1].imm), hox::wideConstantPoolAddress());
    }
    uint32_t decrements = 0;
    for (size_t i = 0; i < count; ++i) {
        const cs_insn &in = insn[i];
        SCOPED_TRACE(text(in));
        decoded += in.size;
        const cs_detail *detail = in.detail;
        const std::set<unsigned> groups(detail->groups, detail->groups + detail->groups_count);
        cs_regs reads, writes;
        uint8_t readCount = 0, writeCount = 0;
        cs_regs_access(d.handle, &in, reads, &readCount, writes, &writeCount);
        bool vector = false;
        for (uint8_t k = 0; k < readCount; ++k) {
            vector = vector || isVectorRegister(reads[k]);
            EXPECT_TRUE(isVectorRegister(reads[k]) || readable.count(reads[k]))
                << "reads " << cs_reg_name(d.handle, reads[k]);
            EXPECT_FALSE(isUpperVectorRegister(reads[k]) && in.id != X86_INS_VZEROUPPER)
                << "reads " << cs_reg_name(d.handle, reads[k]);
        }
        for (uint8_t k = 0; k < writeCount; ++k) {
            vector = vector || isVectorRegister(writes[k]);
            EXPECT_TRUE(isVectorRegister(writes[k]) || writable.count(writes[k]))
                << "writes " << cs_reg_name(d.handle, writes[k]);
            EXPECT_FALSE(isUpperVectorRegister(writes[k]) && in.id != X86_INS_VZEROUPPER)
                << "writes " << cs_reg_name(d.handle, writes[k]);
        }
        if (avx) {
            if (vector || in.id == X86_INS_VZEROUPPER) {
                EXPECT_TRUE(isVexEncoded(in));
            }
        } else {
            EXPECT_FALSE(isVexEncoded(in));
            for (unsigned g : {X86_GRP_AVX, X86_GRP_AVX2, X86_GRP_SSE42})
                EXPECT_EQ(groups.count(g), 0u) << "needs more than SSE4.1";
            if (tier == hoxTier_SSE2) {
                for (unsigned g : {X86_GRP_SSSE3, X86_GRP_SSE41})
                    EXPECT_EQ(groups.count(g), 0u) << "needs more than SSE2";
            }
        }
        const cs_x86 &x86 = detail->x86;
        for (uint8_t k = 0; k < x86.op_count; ++k) {
            const cs_x86_op &op = x86.operands[k];
            if (op.type != X86_OP_MEM) continue;
            EXPECT_EQ(op.mem.index, X86_REG_INVALID);
            EXPECT_EQ(op.mem.segment, X86_REG_INVALID);
            const int64_t disp = op.mem.disp;
            if (in.id == X86_INS_PREFETCHNTA) {
                // A hint, never a load: only ahead of the step, from the source.
                EXPECT_EQ(op.mem.base, r.source);
                EXPECT_GE(disp, int64_t(sourceStep)) << "a prefetch of bytes the step loads itself";
            } else if (op.mem.base == r.source) {
                EXPECT_TRUE(disp >= sourceLow && disp + op.size <= int64_t(sourceStep))
                    << "outside the step";
                // A legacy SSE operation on memory faults unless the address
                // is 16-byte aligned, which pixels need not be: the 128-bit
                // tiers read the source by moves alone.
                if (!avx) {
                    EXPECT_TRUE(in.id == X86_INS_MOVDQU || in.id == X86_INS_MOVQ || in.id == X86_INS_MOVD)
                        << "an operation on unaligned source bytes";
                }
            } else if (op.mem.base == r.target) {
                EXPECT_TRUE(disp >= targetLow && disp + op.size <= int64_t(targetStep))
                    << "outside the step";
            } else {
                // 32-bit: an absolute address; 64-bit: an offset from r8.
                EXPECT_EQ(op.mem.base, longMode ? X86_REG_R8 : X86_REG_INVALID);
                const uint64_t address = longMode ? uint64_t(disp) : uint32_t(disp);
                EXPECT_TRUE(address >= pool && address + op.size <= poolEnd) << "outside the pool";
                EXPECT_EQ((address - pool) % 32, 0u);
            }
        }
        if (in.id == X86_INS_PUSH) ++pushes;
        if (in.id == X86_INS_POP) --pushes;
        if (in.id == X86_INS_DEC) {
            ++decrements;
            // 48-4F would be REX prefixes in 64-bit mode: dec is FF /1 there.
            if (longMode) {
                EXPECT_EQ(in.size, 2u);
            }
        }
        if (in.id == X86_INS_JNE) {
            ASSERT_EQ(x86.op_count, 1);
            EXPECT_LT(uint64_t(x86.operands[0].imm), in.address) << "jumps only back";
            // Every loop counts down right before its jump.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(insn[i - 1].id, X86_INS_DEC);
        } else {
            EXPECT_EQ(groups.count(CS_GRP_JUMP) + groups.count(CS_GRP_CALL), 0u);
        }
    }
    EXPECT_GT(decrements, 0u);
    EXPECT_EQ(decoded, size) << "not whole instructions to the end";
    EXPECT_EQ(pushes, 0);
    EXPECT_EQ(insn[count - 1].id, X86_INS_RET);
    if (avx) {
        EXPECT_EQ(insn[count - 2].id, X86_INS_VZEROUPPER);
    }
    cs_free(insn, count);
}

// The store form of a LINEAR routine. Ordinary: no non-temporal store and no
// fence. Streaming: every store to the target a whole-vector movntdq at a
// multiple of the vector's bytes from edi (the step being such a multiple
// too, an aligned row keeps every store aligned), and sfence after the last
// of them, right before vzeroupper (AVX2) and ret; a LINEAR conversion
// prefetches its source ahead and a LINEAR copy does not (`prefetch`), the
// ordinary form never does.
// `nonTemporalBytes`: the size of each streaming store, 0 for the tier's
// vector (tiled routines store 16 bytes on every tier). Between an exchange
// of edi with edx and the exchange back, edi points into a scratch window
// on the stack: stores there are ordinary ones, counted in `bounced`.
enum class StreamingPrefetch { NotChecked, Ahead, None };

void checkStoreForm(const Disassembler &d, const uint8_t *code, uint32_t size, bool avx,
                    bool streaming, uint32_t targetStep, uint32_t nonTemporalBytes = 0,
                    uint32_t *bounced = nullptr, StreamingPrefetch prefetch = StreamingPrefetch::NotChecked) {
    const uint32_t vector = nonTemporalBytes != 0 ? nonTemporalBytes : avx ? 32 : 16;
    cs_insn *insn = nullptr;
    const size_t count = cs_disasm(d.handle, code, size, 0, 0, &insn);
    ASSERT_GT(count, 3u);
    size_t lastStore = 0, fences = 0, fenceAt = 0, nonTemporal = 0, scratchStores = 0, prefetches = 0;
    bool ediInScratch = false;
    auto isReg = [](const cs_x86_op &op, unsigned r32, unsigned r64) {
        return op.type == X86_OP_REG && (op.reg == r32 || op.reg == r64);
    };
    for (size_t i = 0; i < count; ++i) {
        const cs_insn &in = insn[i];
        SCOPED_TRACE(text(in));
        if (in.id == X86_INS_PREFETCHNTA) ++prefetches;
        if (in.id == X86_INS_SFENCE) {
            ++fences;
            fenceAt = i;
        }
        const bool isNonTemporal = in.id == X86_INS_MOVNTDQ || in.id == X86_INS_VMOVNTDQ;
        const cs_x86 &x86 = in.detail->x86;
        if (in.id == X86_INS_XCHG && x86.op_count == 2 &&
            ((isReg(x86.operands[0], X86_REG_EDI, X86_REG_RDI) &&
              isReg(x86.operands[1], X86_REG_EDX, X86_REG_RDX)) ||
             (isReg(x86.operands[1], X86_REG_EDI, X86_REG_RDI) &&
              isReg(x86.operands[0], X86_REG_EDX, X86_REG_RDX)))) {
            EXPECT_TRUE(streaming) << "a scratch window in a routine of the ordinary form";
            ediInScratch = !ediInScratch;
            continue;
        }
        for (uint8_t k = 0; k < x86.op_count; ++k) {
            const cs_x86_op &op = x86.operands[k];
            if (op.type != X86_OP_MEM ||
                (op.mem.base != X86_REG_EDI && op.mem.base != X86_REG_RDI))
                continue;
            if (ediInScratch) {
                EXPECT_FALSE(isNonTemporal) << "a non-temporal store into the scratch window";
                ++scratchStores;
                continue;
            }
            lastStore = i;
            if (!streaming) {
                EXPECT_FALSE(isNonTemporal);
                continue;
            }
            EXPECT_TRUE(isNonTemporal) << "an ordinary store in a streaming routine";
            EXPECT_EQ(op.size, vector);
            EXPECT_EQ(op.mem.disp % vector, 0) << "an unaligned non-temporal store";
            ++nonTemporal;
        }
    }
    if (!streaming) {
        EXPECT_EQ(fences, 0u);
        EXPECT_EQ(prefetches, 0u) << "the ordinary form prefetches";
    } else {
        if (prefetch == StreamingPrefetch::Ahead) {
            EXPECT_GT(prefetches, 0u) << "the streaming conversion does not prefetch its source";
        } else if (prefetch == StreamingPrefetch::None) {
            EXPECT_EQ(prefetches, 0u) << "the streaming copy prefetches";
        }
        EXPECT_EQ(targetStep % vector, 0u);
        EXPECT_GT(nonTemporal, 0u);
        ASSERT_EQ(fences, 1u);
        EXPECT_GT(fenceAt, lastStore);
        EXPECT_EQ(fenceAt, count - (avx ? 3 : 2)) << "sfence is not the last but vzeroupper and ret";
    }
    EXPECT_FALSE(ediInScratch) << "edi left in the scratch window";
    if (bounced != nullptr) *bounced = static_cast<uint32_t>(scratchStores);
    cs_free(insn, count);
}

void checkEveryLinearRoutine(CodeMode mode) {
    Disassembler d(mode);
    ASSERT_TRUE(d.ok);
    uint32_t routines[3] = {}, streamingRoutines = 0;  // SSE2, SSE4.1, AVX2
    for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
        for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
            const uint32_t w = 128, h = 2;
            hoxtest::TransferRequest r(
                hoxtest::surfaceDesc(s.code, hox::LINEAR, nullptr, w * s.bitsPerPixel / 8, h), 0, 0, w, h);
            r.addTarget(hoxtest::surfaceDesc(t.code, hox::LINEAR, nullptr, w * t.bitsPerPixel / 8, h),
                        hoxtest::targetRect(0, 0, w, h));
            for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
                hox::WidePlan plan;
                if (!hox::planWideRoutine(r.key(), r.get(), 0, tier, &plan)) continue;
                plan.mode = mode;
                SCOPED_TRACE(testing::Message() << s.name << " -> " << t.name << " tier " << tier);
                // A pass of the loop may run two steps.
                const uint32_t passPixels = plan.pixelsPerStep * plan.stepsPerPass;
                const uint32_t sourceStep = passPixels * plan.sourceBitsPerPixel / 8;
                const uint32_t targetStep = passPixels * plan.targetBitsPerPixel / 8;
                for (bool streaming : {false, true}) {
                    SCOPED_TRACE(streaming ? "streaming stores" : "ordinary stores");
                    plan.streamingStores = streaming;
                    static uint8_t code[hox::kWideRoutineBufferSize];
                    const uint32_t size = hox::writeWideRoutineCode(plan, code, sizeof code);
                    ASSERT_GT(size, 0u);
                    checkRoutine(d, code, size, tier, sourceStep, targetStep, false, 0, 0, mode);
                    checkStoreForm(d, code, size, tier == hoxTier_AVX2, streaming, targetStep, 0, nullptr,
                                   plan.copy ? StreamingPrefetch::None : StreamingPrefetch::Ahead);
                    streamingRoutines += streaming;
                }
                ++routines[hox::codeTierRank(tier) - hox::codeTierRank(hoxTier_SSE2)];
            }
        }
    }
    // The same pairs on every wide tier, some 120 of them.
    EXPECT_EQ(routines[0], routines[1]);
    EXPECT_EQ(routines[0], routines[2]);
    EXPECT_GT(routines[0], 100u);
    // Every LINEAR routine has a streaming form.
    EXPECT_EQ(streamingRoutines, routines[0] + routines[1] + routines[2]);
}

// LINEAR to TILED_2K and TILED_4K copies: a 256-byte window of sub-tiles at a time, so
// a load stays within one tile's row of source pixels and a store within
// the 128 bytes either side of edi.
void checkEveryTiledRoutine(CodeMode mode) {
    Disassembler d(mode);
    ASSERT_TRUE(d.ok);
    // Tiled routines of the streaming form (every wide tier's copies and
    // conversions): whole aligned 16-byte movntdq (AVX2: VEX.128 vmovntdq)
    // stores into the target only, and one sfence right before vzeroupper
    // and ret.
    uint32_t routines = 0, bandMajor = 0, streamingCopies = 0, streamingConversions = 0,
             avxStreamingConversions = 0, bouncing[2] = {};  // 128-bit tiers, AVX2
    for (const hox::FormatInfo &f : hox::kFormatCatalogue) {
      for (uint32_t tiling : {hox::TILED_2K, hox::TILED_4K}) {
        const hox::TileExtent tile = hox::surfaceTile(tiling, f.code);
        if (tile.width == 0) continue;
        const uint32_t w = 2 * tile.width, h = 2 * tile.height;
        hoxtest::TransferRequest r(
            hoxtest::surfaceDesc(f.code, hox::LINEAR, nullptr, w * f.bitsPerPixel / 8, h), 0, 0, w, h);
        r.addTarget(hoxtest::surfaceDesc(f.code, tiling, nullptr, w * f.bitsPerPixel / 8, h),
                    hoxtest::targetRect(0, 0, w, h));
        for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
            hox::WidePlan plan;
            if (!hox::planWideRoutine(r.key(), r.get(), 0, tier, &plan)) continue;
            plan.mode = mode;
            SCOPED_TRACE(testing::Message() << f.name << " layout " << tiling << " tier " << tier);
            ASSERT_EQ(plan.targetTiling, tiling);
            static uint8_t code[hox::kWideRoutineBufferSize];
            const uint32_t size = hox::writeWideRoutineCode(plan, code, sizeof code);
            ASSERT_GT(size, 0u);
            checkRoutine(d, code, size, tier, plan.tileRowBytes, 128, true, -128, 0, mode);
            checkStoreForm(d, code, size, tier == hoxTier_AVX2, false, 16);
            plan.streamingStores = true;
            const uint32_t streamingSize = hox::writeWideRoutineCode(plan, code, sizeof code);
            ASSERT_GT(streamingSize, 0u);
            checkRoutine(d, code, streamingSize, tier, plan.tileRowBytes, 128, true, -128, 0, mode);
            uint32_t bounced = 0;
            checkStoreForm(d, code, streamingSize, tier == hoxTier_AVX2, true, 16, 16, &bounced);
            EXPECT_EQ(bounced, 0u) << "copies store whole vectors into the target";
            ++streamingCopies;
            ++routines;
            bandMajor += plan.bandMajor ? 1 : 0;
        }
      }
    }
    // The band-by-band form (8-bit TILED_4K copies) is among those checked.
    EXPECT_GT(bandMajor, 0u);
    // Conversions into either layout: esi, too, sits 128 bytes into a tile's
    // row of source pixels, and stores beyond a window's first 256 bytes
    // move edi on first.
    uint32_t conversions = 0, bandMajorConversions = 0, wholePieceConversions = 0;
    std::set<uint32_t> targetSizes;
    for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
      for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
        for (uint32_t tiling : {hox::TILED_2K, hox::TILED_4K}) {
            if (s.code == t.code) continue;
            const hox::TileExtent tile = hox::surfaceTile(tiling, t.code);
            if (tile.width == 0) continue;
            const uint32_t w = 2 * tile.width, h = 2 * tile.height;
            hoxtest::TransferRequest r(
                hoxtest::surfaceDesc(s.code, hox::LINEAR, nullptr, w * s.bitsPerPixel / 8, h), 0, 0, w, h);
            r.addTarget(hoxtest::surfaceDesc(t.code, tiling, nullptr, w * t.bitsPerPixel / 8, h),
                        hoxtest::targetRect(0, 0, w, h));
            for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41, hoxTier_AVX2}) {
                hox::WidePlan plan;
                if (!hox::planWideRoutine(r.key(), r.get(), 0, tier, &plan) || plan.copy) continue;
                plan.mode = mode;
                SCOPED_TRACE(testing::Message() << s.name << " -> " << t.name << " layout " << tiling
                                                << " tier " << tier);
                static uint8_t code[hox::kWideRoutineBufferSize];
                const uint32_t size = hox::writeWideRoutineCode(plan, code, sizeof code);
                ASSERT_GT(size, 0u);
                checkRoutine(d, code, size, tier, 128, 128, true, -128, -128, mode);
                checkStoreForm(d, code, size, tier == hoxTier_AVX2, false, 16);
                plan.streamingStores = true;
                const uint32_t streamingSize = hox::writeWideRoutineCode(plan, code, sizeof code);
                ASSERT_GT(streamingSize, 0u);
                checkRoutine(d, code, streamingSize, tier, 128, 128, true, -128, -128, mode);
                uint32_t bounced = 0;
                checkStoreForm(d, code, streamingSize, tier == hoxTier_AVX2, true, 16, 16, &bounced);
                // Runs of 16 bytes or more, AVX2's 8-byte runs paired into
                // lanes, and short runs whose 16-byte pieces take whole
                // source registers of each row (8 pixels of a 16- or 32-bit
                // source into 8-byte runs, 4 pixels of a 32-bit one into
                // 4-byte runs) stream straight; other qword and dword runs
                // bounce.
                // (A piece is 16 / runBytes rows of runBytes pixels each.)
                const uint32_t rowPartBytes = plan.runBytes * s.bitsPerPixel / 8;
                const bool wholePieces = plan.runBytes < 16 && rowPartBytes % 16 == 0;
                const bool wholeVectors = plan.runBytes >= 16 || wholePieces ||
                                          (tier == hoxTier_AVX2 && plan.runBytes == 8);
                EXPECT_EQ(bounced == 0, wholeVectors);
                wholePieceConversions += wholePieces ? 1 : 0;
                ++streamingConversions;
                avxStreamingConversions += tier == hoxTier_AVX2 ? 1 : 0;
                bouncing[tier == hoxTier_AVX2 ? 1 : 0] += bounced != 0 ? 1 : 0;
                targetSizes.insert(t.bitsPerPixel * 4 + tiling);
                bandMajorConversions += plan.bandMajor ? 1 : 0;
                ++conversions;
            }
        }
      }
    }
    // Some 80 pairs into each layout; 8-, 16- and 32-bit targets in both.
    EXPECT_GE(conversions, 2 * 2 * 75u);
    EXPECT_EQ(targetSizes.size(), 6u);
    // TILED_4K conversions go band by band across the row of tiles.
    EXPECT_GT(bandMajorConversions, 0u);
    // 8-, 16- and 32-bit formats into both layouts on both tiers.
    EXPECT_GE(routines, 2 * 2 * 3u);
    // Copies of every pixel size into both layouts stream on all three tiers.
    EXPECT_GE(streamingCopies, 3 * 2 * 3u);
    EXPECT_GT(streamingConversions, avxStreamingConversions);
    EXPECT_GT(avxStreamingConversions, 0u);
    // Short runs in whole pieces on every tier (A8R8G8B8 -> R5G6B5 into
    // TILED_2K among them); the others bounce on the 128-bit tiers and, for
    // 8-bit targets, on AVX2.
    EXPECT_GE(wholePieceConversions, 3u);
    EXPECT_GT(bouncing[0], bouncing[1]);
    EXPECT_GT(bouncing[1], 0u);
}

TEST(WideRoutineDisassembly, EveryWideRoutineKeepsTheContract) {
    for (CodeMode mode : {CodeMode::Bits32, CodeMode::Bits64}) {
        SCOPED_TRACE(mode == CodeMode::Bits64 ? "64-bit mode" : "32-bit mode");
        checkEveryLinearRoutine(mode);
    }
}

// LINEAR to TILED_2K and TILED_4K: see checkEveryTiledRoutine.
TEST(WideRoutineDisassembly, EveryWideTiledRoutineKeepsTheContract) {
    for (CodeMode mode : {CodeMode::Bits32, CodeMode::Bits64}) {
        SCOPED_TRACE(mode == CodeMode::Bits64 ? "64-bit mode" : "32-bit mode");
        checkEveryTiledRoutine(mode);
    }
}

// The SSE4.1 tier is the SSE2 tier's 128-bit routines with the later
// forms where its stages have them: for the pairs whose stages use pshufb,
// pmaddubsw or packusdw, the SSE4.1 routine holds that instruction in its legacy
// encoding, and the SSE2 routine of the same pair does not.
TEST(WideRoutineDisassembly, TheSse41TierUsesItsFormsInTheLegacyEncoding) {
    // The routines are planned for this build's mode; read in another mode,
    // a 64-bit routine's pool address (its first instruction's immediate)
    // decodes as instructions and shifts the rest by chance of the address.
    Disassembler d(hox::kHostCodeMode);
    ASSERT_TRUE(d.ok);
    struct Pair {
        uint32_t source, target, tiling;
        unsigned instruction;
    } const pairs[] = {
        {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hox::LINEAR, X86_INS_PMADDUBSW},
        {hoxFormat_A8R8G8B8, hoxFormat_A1R5G5B5, hox::LINEAR, X86_INS_PACKUSDW},
        {hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8, hox::LINEAR, X86_INS_PSHUFB},
        {hoxFormat_B8G8R8, hoxFormat_A8R8G8B8, hox::LINEAR, X86_INS_PSHUFB},
        {hoxFormat_A8R8G8B8, hoxFormat_B8G8R8, hox::LINEAR, X86_INS_PSHUFB},
        {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, hox::TILED_4K, X86_INS_PMADDUBSW},
        {hoxFormat_A8B8G8R8, hoxFormat_A8R8G8B8, hox::TILED_2K, X86_INS_PSHUFB},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(testing::Message() << std::hex << p.source << " -> " << p.target << " layout " << p.tiling);
        const uint32_t w = 256, h = 64;
        hoxtest::TransferRequest r(
            hoxtest::surfaceDesc(p.source, hox::LINEAR, nullptr, w * hox::bitsPerPixel(p.source) / 8, h), 0, 0, w, h);
        r.addTarget(hoxtest::surfaceDesc(p.target, p.tiling, nullptr, w * hox::bitsPerPixel(p.target) / 8, h),
                    hoxtest::targetRect(0, 0, w, h));
        uint32_t found[2] = {};
        for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_SSE41}) {
            hox::WidePlan plan;
            ASSERT_TRUE(hox::planWideRoutine(r.key(), r.get(), 0, tier, &plan));
            static uint8_t code[hox::kWideRoutineBufferSize];
            const uint32_t size = hox::writeWideRoutineCode(plan, code, sizeof code);
            ASSERT_GT(size, 0u);
            cs_insn *insn = nullptr;
            const size_t count = cs_disasm(d.handle, code, size, 0, 0, &insn);
            ASSERT_GT(count, 0u);
            EXPECT_EQ(insn[count - 1].address + insn[count - 1].size, size) << "not decoded to its end";
            for (size_t i = 0; i < count; ++i) {
                if (insn[i].id != p.instruction) continue;
                ++found[tier == hoxTier_SSE41];
                EXPECT_EQ(insn[i].bytes[0], 0x66) << "not the legacy encoding";
            }
            cs_free(insn, count);
        }
        EXPECT_EQ(found[0], 0u) << "in the SSE2 routine";
        EXPECT_GT(found[1], 0u) << "not in the SSE4.1 routine";
    }
}

// AVX2 A8R8G8B8 -> R5G6B5: each of a step's four source registers is read by
// the vpand of its kept bits, with no load of its own, in both modes.
TEST(WideRoutineDisassembly, TheAvx2ReductionToR5G6B5ReadsItsSourceInItsFirstStage) {
    for (CodeMode mode : {CodeMode::Bits32, CodeMode::Bits64}) {
        SCOPED_TRACE(mode == CodeMode::Bits64 ? "64-bit mode" : "32-bit mode");
        Disassembler d(mode);
        ASSERT_TRUE(d.ok);
        const uint32_t w = 256, h = 4;
        hoxtest::TransferRequest r(hoxtest::surfaceDesc(hoxFormat_A8R8G8B8, hox::LINEAR, nullptr, w * 4, h), 0, 0,
                                   w, h);
        r.addTarget(hoxtest::surfaceDesc(hoxFormat_R5G6B5, hox::LINEAR, nullptr, w * 2, h),
                    hoxtest::targetRect(0, 0, w, h));
        for (bool streaming : {false, true}) {
            hox::WidePlan plan;
            ASSERT_TRUE(hox::planWideRoutine(r.key(), r.get(), 0, hoxTier_AVX2, &plan));
            plan.mode = mode;
            plan.streamingStores = streaming;
            static uint8_t code[hox::kWideRoutineBufferSize];
            const uint32_t size = hox::writeWideRoutineCode(plan, code, sizeof code);
            ASSERT_GT(size, 0u);
            cs_insn *insn = nullptr;
            const size_t count = cs_disasm(d.handle, code, size, 0, 0, &insn);
            ASSERT_GT(count, 0u);
            const unsigned source = mode == CodeMode::Bits64 ? X86_REG_RSI : X86_REG_ESI;
            std::set<int64_t> andedFrom;
            uint32_t otherReads = 0;
            for (size_t i = 0; i < count; ++i) {
                const cs_x86 &x86 = insn[i].detail->x86;
                for (uint8_t k = 0; k < x86.op_count; ++k) {
                    const cs_x86_op &op = x86.operands[k];
                    if (op.type != X86_OP_MEM || op.mem.base != source || insn[i].id == X86_INS_PREFETCHNTA) continue;
                    if (insn[i].id == X86_INS_VPAND)
                        andedFrom.insert(op.mem.disp);
                    else
                        ++otherReads;
                }
            }
            cs_free(insn, count);
            EXPECT_EQ(andedFrom, (std::set<int64_t>{0, 32, 64, 96}));
            EXPECT_EQ(otherReads, 0u);
        }
    }
}

}  // namespace

#endif  // HOX_HAVE_CAPSTONE
