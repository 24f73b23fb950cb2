// The one x86 encoder of HOX, for exactly the instruction forms the
// fragments and the routine glue use: one instruction record, one length
// table, one encoding function, one list and one code holder for the MMX
// fragments, the glue and the wide tiers' vector forms alike. Every form has
// one fixed encoding and length (per vector encoding, for the vector forms):
// operands in a constant pool always take a 32-bit absolute displacement;
// MMX shift counts and movq displacements are one byte, glue immediates and
// the loop jump four.
//
// Fragments:
//   MMX register, register           0F op modrm(11 dst src)            3 bytes
//   MMX register, pool constant      0F op modrm(00 dst 101) disp32     7 bytes
//   MMX shift by immediate           0F 71|72|73 modrm(11 /n reg) ib    4 bytes
//   movd eax,mm / movd mm,eax        0F 7E|6E modrm(11 mm eax)          3 bytes
//   bswap eax                        0F C8                              2 bytes
//   shr eax,imm8                     C1 E8 ib                           3 bytes
//   push eax / pop eax / nop         50 / 58 / 90                       1 byte
//   movq mm,[esi+d8] / [edi+d8],mm   0F 6F|7F modrm(00|01 mm 110|111)   3 or 4 bytes
// Glue (loops and pointer steps):
//   add edi,imm32 / add esi,imm32    81 C7|C6 id                        6 bytes
//   imul eax,ebx,imm32               69 C3 id                           6 bytes
//   add esi,eax / add esi,ebx        03 F0|F3                           2 bytes
//   mov ecx,imm32                    B9 id                              5 bytes
//   push ecx / pop ecx / dec ecx     51 / 59 / 49                       1 byte
//   jnz rel32                        0F 85 cd                           6 bytes
//   ret                              C3                                 1 byte
// Glue of the wide tiers' routines (a rectangle of rows per call):
//   imul ecx,ecx,imm32               69 C9 id                           6 bytes
//   add edi,eax                      03 F8                              2 bytes
//   push esi / push edi              56 / 57                            1 byte
//   pop esi / pop edi / dec edx      5E / 5F / 4A                       1 byte
//   neg eax                          F7 D8                              2 bytes
//   mov edx,imm32                    BA id                              5 bytes
//   vzeroupper                       C5 F8 77                           3 bytes
//   sfence                           0F AE F8                           3 bytes
// Glue of a routine that bounces its stores through a window on the stack:
//   add esp,imm32 / add edx,imm32    81 C4|C2 id                        6 bytes
//   and edx,imm32                    81 E2 id                           6 bytes
//   mov edx,esp                      89 E2                              2 bytes
//   xchg edi,edx / xchg esi,edx      87 D7|D6                           2 bytes
//
// The same forms encode for 64-bit mode (x86-64 routines of the wide tiers):
//   add rdi|rsi,imm32                48 81 C7|C6 id                     7 bytes
//   imul rax,rbx,imm32               48 69 C3 id                        7 bytes
//   add rsi,rax|rbx / add rdi,rax    48 03 F0|F3|F8                     3 bytes
//   neg rax                          48 F7 D8                           3 bytes
//   add rsp|rdx,imm32 / and rdx,imm32  48 81 C4|C2|E2 id                7 bytes
//   mov rdx,rsp / xchg rdi|rsi,rdx   48 89 E2 / 48 87 D7|D6             3 bytes
//   dec ecx / dec edx                FF C9 / FF CA                      2 bytes
//     (40-4F are REX prefixes there, so no one-byte inc or dec)
//   mov r8,imm64 (the pool base)     49 B8 iq                          10 bytes
// push, pop, mov ecx|edx, imul ecx, jnz, ret, vzeroupper and sfence keep
// their bytes (push and pop move 8 bytes; a 32-bit count zero-extends).
// Memory operands [esi+d8] and [edi+d8] keep their bytes and address
// [rsi+d8] and [rdi+d8]. A pool operand cannot be absolute there (mod 00
// rm 101 is RIP-relative), so it is [r8 + disp32], r8 holding the wide
// pool's address from the routine's first instruction on: one byte longer,
// a REX.B prefix (SSE2) or a three-byte VEX prefix (AVX2). The MMX tier is
// 32-bit code only: its pool form has no 64-bit encoding.
//
// Instructions are plain constexpr values, so a list of them has a length
// known at compile time; bytes are produced once the pools' addresses are
// known. Running out of room has one meaning everywhere: a list counts the
// instructions it could not hold and encodes to nothing, a code holder
// writes nothing that does not fit; both then say `overflowed`. A
// CodeHolder collects encoded bytes in ordinary memory; making them
// executable is the platform layer's business, not the encoder's.
#pragma once

#include <cstdint>

#include "fragments/constant_pool.h"

namespace hox {

struct Mm {
    uint8_t index;  // 0..7
};
constexpr Mm mm0{0}, mm1{1}, mm2{2}, mm3{3}, mm4{4}, mm5{5}, mm6{6}, mm7{7};

struct Xmm {
    uint8_t index;  // 0..7: xmm under SSE2, ymm under AVX2
};
constexpr Xmm xmm0{0}, xmm1{1}, xmm2{2}, xmm3{3}, xmm4{4}, xmm5{5}, xmm6{6}, xmm7{7};

// The encoding of the vector forms: legacy SSE2 on xmm registers, or VEX on
// ymm registers (AVX2). The MMX and glue forms have one encoding only.
enum class VectorEncoding : uint8_t { Sse2, Avx2 };

enum class InstructionForm : uint8_t {
    // MMX fragments.
    MmxRegReg,
    MmxRegPool,
    MmxShiftImm,
    MovdMmToEax,
    MovdEaxToMm,
    BswapEax,
    ShrEaxImm,
    PushEax,
    PopEax,
    Nop,
    MovqLoadEsi,   // movq mm,[esi+disp8]
    MovqStoreEdi,  // movq [edi+disp8],mm
    // Glue.
    AddEdiImm32,
    AddEsiImm32,
    ImulEaxEbxImm32,
    AddEsiEax,
    AddEsiEbx,
    MovEcxImm32,
    PushEcx,
    PopEcx,
    DecEcx,
    JnzRel32,      // displacement from the end of the jump
    Ret,
    // Glue of the wide tiers.
    ImulEcxImm32,
    AddEdiEax,
    PushEsi,
    PushEdi,
    PopEsi,
    PopEdi,
    DecEdx,
    Vzeroupper,
    NegEax,
    Sfence,  // orders non-temporal stores before the routine returns
    MovEdxImm32,
    SetPoolBase,  // mov r8, the wide pool's address (64-bit mode only)
    PrefetchSource,  // prefetchnta [esi+disp32]: a hint, never a load
    AddEspImm32,
    AddEdxImm32,
    AndEdxImm32,
    MovEdxEsp,
    XchgEdiEdx,
    XchgEsiEdx,
    // Vector forms of the wide tiers (see below).
    RegReg,
    RegRegMap38,  // the 0F 38 opcode map (SSSE3, SSE4.1 forms)
    RegPool,
    ShiftImm,
    Move,
    LoadSource,
    StoreTarget,
    LoadSourceLowLane,
    StoreTargetLowLane,
    LoadSourceHighLane,
    StoreTargetHighLane,
    StoreTargetNonTemporal,
    StoreTargetNonTemporalLowLane,  // VEX.128 vmovntdq (AVX2 only)
    StoreTargetLowBytes,  // the low qword (D6) or dword (7E) of an xmm register
    PermuteQwords,        // vpermq reg, reg, imm (AVX2 only)
    PermuteQwordsSource,  // vpermq reg, [esi+disp8], imm8 in `vvvv` (AVX2 only)
    RegSource,            // vop reg, vvvv, [esi+disp8] (AVX2 only: a VEX memory operand
                          // needs no alignment, a legacy SSE one would)
    PermuteDwords,        // vpermd reg, index in `vvvv`, reg (AVX2 only)
    PermuteLanes,         // vperm2i128 reg, first source in `vvvv`, reg, imm8 (AVX2 only)
    ShuffleImm,           // pshuflw/pshufhw reg, reg, imm8
    StoreTargetHighQword, // movhpd [edi+disp8], reg (SSE2 only)
};

constexpr bool isVectorForm(InstructionForm form) { return form >= InstructionForm::RegReg; }

constexpr uint8_t kVvvvFromOperands = 0xFF;  // vvvv as the two-operand form implies

struct Instruction {
    InstructionForm form = InstructionForm::Nop;
    uint8_t opcode = 0;  // second opcode byte after 0F (MMX forms), or the vector opcode
    uint8_t reg = 0;     // modrm reg field: destination register, or shift sub-opcode
    uint8_t rm = 0;      // modrm rm field: source or shifted register; pool entry
    uint8_t imm = 0;     // shift count, or displacement of a load or store
    uint8_t vvvv = kVvvvFromOperands;  // AVX2: first source (or shift destination)
    uint8_t prefix = 1;  // ShuffleImm: the mandatory prefix as VEX pp names it (2 F3, 3 F2)
    uint32_t imm32 = 0;  // glue immediate or jump displacement
};

// The processor mode the code runs in: 32-bit x86, or x86-64's 64-bit mode.
enum class CodeMode : uint8_t { Bits32, Bits64 };

// What the bytes are encoded for: the vector encoding, the mode and the
// absolute addresses of the two constant pools.
struct EncodingTarget {
    VectorEncoding vectors = VectorEncoding::Sse2;
    uint32_t poolAddress = 0;      // the MMX fragments' ConstantPool
    uint64_t widePoolAddress = 0;  // the wide tiers' pool
    CodeMode mode = CodeMode::Bits32;
};

// The MMX fragments' target: only their pool matters.
constexpr EncodingTarget fragmentTarget(uint32_t poolAddress) {
    return EncodingTarget{VectorEncoding::Sse2, poolAddress, 0, CodeMode::Bits32};
}

constexpr uint32_t kWidePoolEntryBytes = 32;

// Length of the form in `mode`; for a vector form, under `encoding`. 0 for
// a form the encoding or mode lacks (the lane forms exist only under AVX2,
// the pool base only in 64-bit mode, the MMX pool form only in 32-bit mode).
constexpr uint32_t instructionLength(const Instruction &in,
                                     VectorEncoding encoding = VectorEncoding::Sse2,
                                     CodeMode mode = CodeMode::Bits32) {
    const bool avx = encoding == VectorEncoding::Avx2;
    if (mode == CodeMode::Bits64) {
        switch (in.form) {
        case InstructionForm::MmxRegPool: return 0;
        case InstructionForm::AddEdiImm32:
        case InstructionForm::AddEsiImm32:
        case InstructionForm::ImulEaxEbxImm32:
        case InstructionForm::AddEspImm32:
        case InstructionForm::AddEdxImm32:
        case InstructionForm::AndEdxImm32: return 7;
        case InstructionForm::AddEsiEax:
        case InstructionForm::AddEsiEbx:
        case InstructionForm::AddEdiEax:
        case InstructionForm::NegEax:
        case InstructionForm::MovEdxEsp:
        case InstructionForm::XchgEdiEdx:
        case InstructionForm::XchgEsiEdx: return 3;
        case InstructionForm::DecEcx:
        case InstructionForm::DecEdx: return 2;
        case InstructionForm::SetPoolBase: return 10;
        case InstructionForm::RegPool: return 9;
        default: break;  // as in 32-bit mode
        }
    }
    switch (in.form) {
    case InstructionForm::MmxRegReg: return 3;
    case InstructionForm::MmxRegPool: return 7;
    case InstructionForm::MmxShiftImm: return 4;
    case InstructionForm::MovdMmToEax: return 3;
    case InstructionForm::MovdEaxToMm: return 3;
    case InstructionForm::BswapEax: return 2;
    case InstructionForm::ShrEaxImm: return 3;
    case InstructionForm::PushEax: return 1;
    case InstructionForm::PopEax: return 1;
    case InstructionForm::Nop: return 1;
    case InstructionForm::MovqLoadEsi:
    case InstructionForm::MovqStoreEdi: return in.imm == 0 ? 3 : 4;
    case InstructionForm::AddEdiImm32:
    case InstructionForm::AddEsiImm32:
    case InstructionForm::ImulEaxEbxImm32:
    case InstructionForm::JnzRel32:
    case InstructionForm::ImulEcxImm32:
    case InstructionForm::AddEspImm32:
    case InstructionForm::AddEdxImm32:
    case InstructionForm::AndEdxImm32: return 6;
    case InstructionForm::AddEdiEax:
    case InstructionForm::MovEdxEsp:
    case InstructionForm::XchgEdiEdx:
    case InstructionForm::XchgEsiEdx: return 2;
    case InstructionForm::PushEsi:
    case InstructionForm::PushEdi:
    case InstructionForm::PopEsi:
    case InstructionForm::PopEdi:
    case InstructionForm::DecEdx: return 1;
    case InstructionForm::Vzeroupper:
    case InstructionForm::Sfence: return 3;
    case InstructionForm::PrefetchSource: return 7;
    case InstructionForm::NegEax: return 2;
    case InstructionForm::MovEcxImm32:
    case InstructionForm::MovEdxImm32: return 5;
    case InstructionForm::AddEsiEax:
    case InstructionForm::AddEsiEbx: return 2;
    case InstructionForm::PushEcx:
    case InstructionForm::PopEcx:
    case InstructionForm::DecEcx:
    case InstructionForm::Ret: return 1;
    case InstructionForm::SetPoolBase: return 0;
    case InstructionForm::RegReg: return 4;
    case InstructionForm::RegRegMap38: return 5;
    case InstructionForm::RegPool: return 8;
    case InstructionForm::ShiftImm: return 5;
    case InstructionForm::Move: return 4;
    case InstructionForm::LoadSource:
    case InstructionForm::StoreTarget:
    case InstructionForm::StoreTargetNonTemporal:
    case InstructionForm::StoreTargetLowBytes: return 5;
    case InstructionForm::LoadSourceLowLane:
    case InstructionForm::StoreTargetLowLane:
    case InstructionForm::StoreTargetNonTemporalLowLane: return avx ? 5 : 0;
    case InstructionForm::LoadSourceHighLane:
    case InstructionForm::StoreTargetHighLane: return avx ? 7 : 0;
    case InstructionForm::PermuteQwords: return avx ? 6 : 0;
    case InstructionForm::PermuteQwordsSource: return avx ? 7 : 0;
    case InstructionForm::RegSource: return avx ? 5 : 0;
    case InstructionForm::PermuteDwords: return avx ? 5 : 0;
    case InstructionForm::PermuteLanes: return avx ? 6 : 0;
    case InstructionForm::ShuffleImm: return 5;
    case InstructionForm::StoreTargetHighQword: return avx ? 0 : 5;
    }
    return 0;
}

// Writes a 32-bit value, least significant byte first.
constexpr void encodeDword(uint32_t value, uint8_t *out) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

namespace encoding {
// Second byte of a two-byte VEX prefix: R' = 1 (registers 0-7), vvvv
// inverted, L (256 bits), pp (1 = 66, 2 = F3).
constexpr uint8_t vex2(uint8_t vvvv, bool wide, uint8_t pp) {
    return static_cast<uint8_t>(0x80 | ((~vvvv & 15u) << 3) | (wide ? 4u : 0u) | pp);
}
// Third byte of a three-byte VEX prefix with W = 0.
constexpr uint8_t vex3(uint8_t vvvv, bool wide, uint8_t pp) {
    return static_cast<uint8_t>(((~vvvv & 15u) << 3) | (wide ? 4u : 0u) | pp);
}
constexpr uint8_t modrm(uint8_t mod, uint8_t reg, uint8_t rm) {
    return static_cast<uint8_t>((mod << 6) | ((reg & 7u) << 3) | (rm & 7u));
}
constexpr uint8_t kEsi = 6, kEdi = 7;
// An unused vvvv field is encoded 1111, which is how register 0 reads inverted.
constexpr uint8_t kNoVvvv = 0;
constexpr uint8_t kPp66 = 1, kPpF3 = 2;
constexpr uint8_t kLegacyPrefix[4] = {0, 0x66, 0xF3, 0xF2};  // by VEX pp

// The MMX and glue forms.
constexpr uint32_t encodeScalarForm(const Instruction &instruction, uint32_t poolAddress,
                                    uint8_t *out) {
    const uint8_t modrmRegReg =
        static_cast<uint8_t>(0xC0 | (instruction.reg << 3) | instruction.rm);
    switch (instruction.form) {
    case InstructionForm::MmxRegReg:
    case InstructionForm::MmxShiftImm:
    case InstructionForm::MovdMmToEax:
    case InstructionForm::MovdEaxToMm:
        out[0] = 0x0F;
        out[1] = instruction.opcode;
        out[2] = modrmRegReg;
        if (instruction.form == InstructionForm::MmxShiftImm) {
            out[3] = instruction.imm;
        }
        break;
    case InstructionForm::MmxRegPool: {
        const uint32_t address = poolAddress + 8u * instruction.rm;
        out[0] = 0x0F;
        out[1] = instruction.opcode;
        out[2] = static_cast<uint8_t>((instruction.reg << 3) | 0x05);  // [disp32], no base
        out[3] = static_cast<uint8_t>(address);
        out[4] = static_cast<uint8_t>(address >> 8);
        out[5] = static_cast<uint8_t>(address >> 16);
        out[6] = static_cast<uint8_t>(address >> 24);
        break;
    }
    case InstructionForm::BswapEax:
        out[0] = 0x0F;
        out[1] = 0xC8;
        break;
    case InstructionForm::ShrEaxImm:
        out[0] = 0xC1;
        out[1] = 0xE8;
        out[2] = instruction.imm;
        break;
    case InstructionForm::PushEax: out[0] = 0x50; break;
    case InstructionForm::PopEax: out[0] = 0x58; break;
    case InstructionForm::Nop: out[0] = 0x90; break;
    case InstructionForm::MovqLoadEsi:
    case InstructionForm::MovqStoreEdi: {
        const uint8_t base = instruction.form == InstructionForm::MovqLoadEsi ? 6 : 7;
        const uint8_t mod = instruction.imm == 0 ? 0x00 : 0x40;
        out[0] = 0x0F;
        out[1] = instruction.form == InstructionForm::MovqLoadEsi ? 0x6F : 0x7F;
        out[2] = static_cast<uint8_t>(mod | (instruction.reg << 3) | base);
        if (instruction.imm != 0) {
            out[3] = instruction.imm;
        }
        break;
    }
    case InstructionForm::AddEdiImm32:
    case InstructionForm::AddEsiImm32:
    case InstructionForm::ImulEaxEbxImm32:
        out[0] = instruction.form == InstructionForm::ImulEaxEbxImm32 ? 0x69 : 0x81;
        out[1] = instruction.form == InstructionForm::AddEdiImm32   ? 0xC7
                 : instruction.form == InstructionForm::AddEsiImm32 ? 0xC6
                                                                    : 0xC3;
        encodeDword(instruction.imm32, out + 2);
        break;
    case InstructionForm::AddEsiEax:
    case InstructionForm::AddEsiEbx:
        out[0] = 0x03;
        out[1] = instruction.form == InstructionForm::AddEsiEax ? 0xF0 : 0xF3;
        break;
    case InstructionForm::MovEcxImm32:
    case InstructionForm::MovEdxImm32:
        out[0] = instruction.form == InstructionForm::MovEcxImm32 ? 0xB9 : 0xBA;
        encodeDword(instruction.imm32, out + 1);
        break;
    case InstructionForm::PushEcx: out[0] = 0x51; break;
    case InstructionForm::PopEcx: out[0] = 0x59; break;
    case InstructionForm::DecEcx: out[0] = 0x49; break;
    case InstructionForm::JnzRel32:
        out[0] = 0x0F;
        out[1] = 0x85;
        encodeDword(instruction.imm32, out + 2);
        break;
    case InstructionForm::Ret: out[0] = 0xC3; break;
    case InstructionForm::ImulEcxImm32:
        out[0] = 0x69;
        out[1] = 0xC9;
        encodeDword(instruction.imm32, out + 2);
        break;
    case InstructionForm::AddEdiEax:
        out[0] = 0x03;
        out[1] = 0xF8;
        break;
    case InstructionForm::PushEsi: out[0] = 0x56; break;
    case InstructionForm::PushEdi: out[0] = 0x57; break;
    case InstructionForm::PopEsi: out[0] = 0x5E; break;
    case InstructionForm::PopEdi: out[0] = 0x5F; break;
    case InstructionForm::DecEdx: out[0] = 0x4A; break;
    case InstructionForm::Vzeroupper:
        out[0] = 0xC5;
        out[1] = 0xF8;
        out[2] = 0x77;
        break;
    case InstructionForm::NegEax:
        out[0] = 0xF7;
        out[1] = 0xD8;
        break;
    case InstructionForm::Sfence:
        out[0] = 0x0F;
        out[1] = 0xAE;
        out[2] = 0xF8;
        break;
    case InstructionForm::PrefetchSource:  // 0F 18 /0, [esi + disp32] (rsi in 64-bit mode)
        out[0] = 0x0F;
        out[1] = 0x18;
        out[2] = 0x86;
        encodeDword(instruction.imm32, out + 3);
        break;
    case InstructionForm::AddEspImm32:
    case InstructionForm::AddEdxImm32:
    case InstructionForm::AndEdxImm32:
        out[0] = 0x81;
        out[1] = instruction.form == InstructionForm::AddEspImm32   ? 0xC4
                 : instruction.form == InstructionForm::AddEdxImm32 ? 0xC2
                                                                    : 0xE2;
        encodeDword(instruction.imm32, out + 2);
        break;
    case InstructionForm::MovEdxEsp:
        out[0] = 0x89;
        out[1] = 0xE2;
        break;
    case InstructionForm::XchgEdiEdx:
    case InstructionForm::XchgEsiEdx:
        out[0] = 0x87;
        out[1] = instruction.form == InstructionForm::XchgEdiEdx ? 0xD7 : 0xD6;
        break;
    default:  // the vector forms: encodeVectorForm
        return 0;
    }
    return instructionLength(instruction);
}

// The vector forms under `enc`; `widePoolAddress` is the absolute address
// of the wide pool's first entry.
constexpr uint32_t encodeVectorForm(const Instruction &in, VectorEncoding enc,
                                    uint32_t widePoolAddress, uint8_t *out) {
    const bool avx = enc == VectorEncoding::Avx2;
    uint32_t n = 0;
    auto emit = [&out, &n](uint8_t b) { out[n++] = b; };
    auto disp32 = [&emit](uint32_t a) {
        for (int i = 0; i < 4; ++i) emit(static_cast<uint8_t>(a >> (8 * i)));
    };
    // Legacy 66 0F or VEX.256.66.0F with vvvv = `vvvv`.
    auto prefix66 = [&](uint8_t vvvv) {
        if (avx) {
            emit(0xC5);
            emit(vex2(vvvv, true, kPp66));
        } else {
            emit(0x66);
            emit(0x0F);
        }
    };
    // The register VEX.vvvv names by default: the destination, which two-operand
    // forms also read (for shifts, the shifted register).
    auto vvvvOr = [&in](uint8_t implied) {
        return in.vvvv == kVvvvFromOperands ? implied : in.vvvv;
    };
    switch (in.form) {
    case InstructionForm::RegReg:
        prefix66(vvvvOr(in.reg));
        emit(in.opcode);
        emit(modrm(3, in.reg, in.rm));
        break;
    case InstructionForm::PermuteDwords:
        if (!avx) return 0;
        [[fallthrough]];
    case InstructionForm::RegRegMap38:
        if (avx) {
            emit(0xC4);
            emit(0xE2);
            emit(vex3(vvvvOr(in.reg), true, kPp66));
        } else {
            emit(0x66);
            emit(0x0F);
            emit(0x38);
        }
        emit(in.opcode);
        emit(modrm(3, in.reg, in.rm));
        break;
    case InstructionForm::PermuteLanes:
        if (!avx) return 0;
        emit(0xC4);
        emit(0xE3);
        emit(vex3(in.vvvv, true, kPp66));
        emit(0x46);
        emit(modrm(3, in.reg, in.rm));
        emit(in.imm);
        break;
    case InstructionForm::RegPool:  // movdqa (6F) leaves vvvv unused
        prefix66(in.opcode == 0x6F ? kNoVvvv : vvvvOr(in.reg));
        emit(in.opcode);
        emit(modrm(0, in.reg, 5));
        disp32(widePoolAddress + kWidePoolEntryBytes * in.rm);
        break;
    case InstructionForm::ShiftImm:  // VEX: the destination is vvvv, the source rm
        prefix66(vvvvOr(in.rm));
        emit(in.opcode);
        emit(modrm(3, in.reg, in.rm));
        emit(in.imm);
        break;
    case InstructionForm::ShuffleImm:  // reads only rm: vvvv unused
        if (avx) {
            emit(0xC5);
            emit(vex2(kNoVvvv, true, in.prefix));
        } else {
            emit(kLegacyPrefix[in.prefix]);
            emit(0x0F);
        }
        emit(in.opcode);
        emit(modrm(3, in.reg, in.rm));
        emit(in.imm);
        break;
    case InstructionForm::Move:
        prefix66(kNoVvvv);
        emit(0x6F);
        emit(modrm(3, in.reg, in.rm));
        break;
    case InstructionForm::LoadSource:
    case InstructionForm::StoreTarget:
    case InstructionForm::LoadSourceLowLane:
    case InstructionForm::StoreTargetLowLane: {
        const bool load = in.form == InstructionForm::LoadSource || in.form == InstructionForm::LoadSourceLowLane;
        const bool lowLane = in.form == InstructionForm::LoadSourceLowLane ||
                             in.form == InstructionForm::StoreTargetLowLane;
        if (lowLane && !avx) return 0;
        if (avx) {
            emit(0xC5);
            emit(vex2(kNoVvvv, !lowLane, kPpF3));
        } else {
            emit(0xF3);
            emit(0x0F);
        }
        emit(load ? 0x6F : 0x7F);
        emit(modrm(1, in.reg, load ? kEsi : kEdi));
        emit(in.imm);
        break;
    }
    case InstructionForm::StoreTargetHighQword:
        if (avx) return 0;
        emit(0x66);
        emit(0x0F);
        emit(in.opcode);
        emit(modrm(1, in.reg, kEdi));
        emit(in.imm);
        break;
    case InstructionForm::StoreTargetNonTemporal:
        prefix66(kNoVvvv);
        emit(0xE7);
        emit(modrm(1, in.reg, kEdi));
        emit(in.imm);
        break;
    case InstructionForm::StoreTargetNonTemporalLowLane:
        if (!avx) return 0;
        emit(0xC5);
        emit(vex2(kNoVvvv, false, kPp66));
        emit(0xE7);
        emit(modrm(1, in.reg, kEdi));
        emit(in.imm);
        break;
    case InstructionForm::StoreTargetLowBytes:  // VEX.128: the low lane's bytes
        if (avx) {
            emit(0xC5);
            emit(vex2(kNoVvvv, false, kPp66));
        } else {
            emit(0x66);
            emit(0x0F);
        }
        emit(in.opcode);
        emit(modrm(1, in.reg, kEdi));
        emit(in.imm);
        break;
    case InstructionForm::LoadSourceHighLane:
    case InstructionForm::StoreTargetHighLane: {
        if (!avx) return 0;
        const bool load = in.form == InstructionForm::LoadSourceHighLane;
        emit(0xC4);
        emit(0xE3);
        emit(vex3(load ? in.reg : kNoVvvv, true, kPp66));
        emit(load ? 0x38 : 0x39);
        emit(modrm(1, in.reg, load ? kEsi : kEdi));
        emit(in.imm);
        emit(1);  // the high 128-bit lane
        break;
    }
    case InstructionForm::RegSource:
        if (!avx) return 0;
        emit(0xC5);
        emit(vex2(in.vvvv, true, kPp66));
        emit(in.opcode);
        emit(modrm(1, in.reg, kEsi));
        emit(in.imm);
        break;
    case InstructionForm::PermuteQwords:
    case InstructionForm::PermuteQwordsSource: {
        if (!avx) return 0;
        const bool fromSource = in.form == InstructionForm::PermuteQwordsSource;
        emit(0xC4);
        emit(0xE3);
        emit(0xFD);  // W1, vvvv unused, 256 bits, 66
        emit(0x00);
        emit(fromSource ? modrm(1, in.reg, kEsi) : modrm(3, in.reg, in.rm));
        if (fromSource) {
            emit(in.imm);
            emit(in.vvvv);  // the permutation
        } else {
            emit(in.imm);
        }
        break;
    }
    default:  // the MMX and glue forms: encodeScalarForm
        return 0;
    }
    return n;
}
}  // namespace encoding

namespace encoding {
constexpr uint8_t kRexW = 0x48, kRexB = 0x41;
constexpr uint8_t kPoolBase = 0;  // r8, with REX.B or VEX.B

// The glue forms whose 64-bit encoding differs: REX.W on the pointer
// arithmetic, the two-byte dec, the pool base. Returns 0 for every other
// form.
constexpr uint32_t encodeLongModeGlue(const Instruction &instruction, uint64_t widePoolAddress,
                                      uint8_t *out) {
    switch (instruction.form) {
    case InstructionForm::AddEdiImm32:
    case InstructionForm::AddEsiImm32:
    case InstructionForm::ImulEaxEbxImm32:
    case InstructionForm::AddEsiEax:
    case InstructionForm::AddEsiEbx:
    case InstructionForm::AddEdiEax:
    case InstructionForm::NegEax:
    case InstructionForm::AddEspImm32:
    case InstructionForm::AddEdxImm32:
    case InstructionForm::AndEdxImm32:
    case InstructionForm::MovEdxEsp:
    case InstructionForm::XchgEdiEdx:
    case InstructionForm::XchgEsiEdx:
        out[0] = kRexW;
        return 1 + encodeScalarForm(instruction, 0, out + 1);
    case InstructionForm::DecEcx:
    case InstructionForm::DecEdx:
        out[0] = 0xFF;
        out[1] = instruction.form == InstructionForm::DecEcx ? 0xC9 : 0xCA;
        return 2;
    case InstructionForm::SetPoolBase:
        out[0] = kRexW | kRexB;
        out[1] = 0xB8 | kPoolBase;
        for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(widePoolAddress >> (8 * i));
        return 10;
    default: return 0;
    }
}

// A vector form with a pool operand, in 64-bit mode: [r8 + disp32].
constexpr uint32_t encodeLongModePoolForm(const Instruction &in, VectorEncoding enc, uint8_t *out) {
    uint32_t n = 0;
    const uint8_t vvvv = in.opcode == 0x6F ? kNoVvvv
                         : in.vvvv == kVvvvFromOperands ? in.reg
                                                        : in.vvvv;
    if (enc == VectorEncoding::Avx2) {
        out[n++] = 0xC4;
        out[n++] = 0xC1;  // R and X not extended, B extended (r8), the 0F map
        out[n++] = vex3(vvvv, true, kPp66);
    } else {
        out[n++] = 0x66;
        out[n++] = kRexB;
        out[n++] = 0x0F;
    }
    out[n++] = in.opcode;
    out[n++] = modrm(2, in.reg, kPoolBase);
    encodeDword(kWidePoolEntryBytes * in.rm, out + n);
    return n + 4;
}
}  // namespace encoding

// Writes the instruction's bytes at `out` for `target` and returns their
// count, instructionLength(instruction, target.vectors, target.mode); a form
// the target lacks writes nothing.
constexpr uint32_t encodeInstruction(const Instruction &instruction, const EncodingTarget &target,
                                     uint8_t *out) {
    if (instructionLength(instruction, target.vectors, target.mode) == 0) return 0;
    if (target.mode == CodeMode::Bits64) {
        if (instruction.form == InstructionForm::RegPool)
            return encoding::encodeLongModePoolForm(instruction, target.vectors, out);
        const uint32_t written =
            encoding::encodeLongModeGlue(instruction, target.widePoolAddress, out);
        if (written != 0) return written;
    }
    if (isVectorForm(instruction.form))
        return encoding::encodeVectorForm(instruction, target.vectors,
                                          static_cast<uint32_t>(target.widePoolAddress), out);
    return encoding::encodeScalarForm(instruction, target.poolAddress, out);
}

// ---- The instructions, by mnemonic -----------------------------------------

namespace encoding {
constexpr Instruction regReg(uint8_t opcode, Mm dst, Mm src) {
    return {InstructionForm::MmxRegReg, opcode, dst.index, src.index, 0};
}
constexpr Instruction regPool(uint8_t opcode, Mm dst, PoolEntry entry) {
    return {InstructionForm::MmxRegPool, opcode, dst.index, static_cast<uint8_t>(entry), 0};
}
constexpr Instruction shiftImm(uint8_t opcode, uint8_t subOpcode, Mm reg, uint8_t count) {
    return {InstructionForm::MmxShiftImm, opcode, subOpcode, reg.index, count};
}
}  // namespace encoding

// movq: register form 0F 6F (load form; the store form 0F 7F is not used).
constexpr Instruction movq(Mm dst, Mm src) { return encoding::regReg(0x6F, dst, src); }
constexpr Instruction movq(Mm dst, PoolEntry e) { return encoding::regPool(0x6F, dst, e); }

constexpr Instruction pand(Mm dst, Mm src) { return encoding::regReg(0xDB, dst, src); }
constexpr Instruction pand(Mm dst, PoolEntry e) { return encoding::regPool(0xDB, dst, e); }
constexpr Instruction pandn(Mm dst, Mm src) { return encoding::regReg(0xDF, dst, src); }
constexpr Instruction por(Mm dst, Mm src) { return encoding::regReg(0xEB, dst, src); }
constexpr Instruction por(Mm dst, PoolEntry e) { return encoding::regPool(0xEB, dst, e); }
constexpr Instruction paddw(Mm dst, Mm src) { return encoding::regReg(0xFD, dst, src); }
constexpr Instruction paddusb(Mm dst, Mm src) { return encoding::regReg(0xDC, dst, src); }
constexpr Instruction paddusb(Mm dst, PoolEntry e) { return encoding::regPool(0xDC, dst, e); }
constexpr Instruction psubusb(Mm dst, Mm src) { return encoding::regReg(0xD8, dst, src); }
constexpr Instruction psubusb(Mm dst, PoolEntry e) { return encoding::regPool(0xD8, dst, e); }
constexpr Instruction pmullw(Mm dst, Mm src) { return encoding::regReg(0xD5, dst, src); }
constexpr Instruction packssdw(Mm dst, Mm src) { return encoding::regReg(0x6B, dst, src); }
constexpr Instruction packuswb(Mm dst, Mm src) { return encoding::regReg(0x67, dst, src); }
constexpr Instruction punpcklbw(Mm dst, Mm src) { return encoding::regReg(0x60, dst, src); }
constexpr Instruction punpcklwd(Mm dst, Mm src) { return encoding::regReg(0x61, dst, src); }
constexpr Instruction punpckhbw(Mm dst, Mm src) { return encoding::regReg(0x68, dst, src); }
constexpr Instruction punpckhwd(Mm dst, Mm src) { return encoding::regReg(0x69, dst, src); }

constexpr Instruction psrlw(Mm r, uint8_t n) { return encoding::shiftImm(0x71, 2, r, n); }
constexpr Instruction psrld(Mm r, uint8_t n) { return encoding::shiftImm(0x72, 2, r, n); }
constexpr Instruction pslld(Mm r, uint8_t n) { return encoding::shiftImm(0x72, 6, r, n); }
constexpr Instruction psrlq(Mm r, uint8_t n) { return encoding::shiftImm(0x73, 2, r, n); }
constexpr Instruction psllq(Mm r, uint8_t n) { return encoding::shiftImm(0x73, 6, r, n); }

constexpr Instruction movdToEax(Mm src) {
    return {InstructionForm::MovdMmToEax, 0x7E, src.index, 0, 0};
}
constexpr Instruction movdFromEax(Mm dst) {
    return {InstructionForm::MovdEaxToMm, 0x6E, dst.index, 0, 0};
}
constexpr Instruction bswapEax() { return {InstructionForm::BswapEax, 0, 0, 0, 0}; }
constexpr Instruction shrEax(uint8_t n) { return {InstructionForm::ShrEaxImm, 0, 0, 0, n}; }
constexpr Instruction pushEax() { return {InstructionForm::PushEax, 0, 0, 0, 0}; }
constexpr Instruction popEax() { return {InstructionForm::PopEax, 0, 0, 0, 0}; }
constexpr Instruction nop() { return {InstructionForm::Nop, 0, 0, 0, 0}; }

constexpr Instruction movqFromSource(Mm dst, uint8_t displacement) {
    return {InstructionForm::MovqLoadEsi, 0x6F, dst.index, 6, displacement};
}
constexpr Instruction movqToTarget(uint8_t displacement, Mm src) {
    return {InstructionForm::MovqStoreEdi, 0x7F, src.index, 7, displacement};
}

// Glue. Immediates are taken modulo 2^32, so a negative step is its two's
// complement.
constexpr Instruction glue(InstructionForm form, uint32_t imm32 = 0) {
    Instruction instruction;
    instruction.form = form;
    instruction.imm32 = imm32;
    return instruction;
}
constexpr Instruction addEdi(int32_t bytes) { return glue(InstructionForm::AddEdiImm32, static_cast<uint32_t>(bytes)); }
constexpr Instruction addEsi(uint32_t bytes) { return glue(InstructionForm::AddEsiImm32, bytes); }
constexpr Instruction imulEaxEbx(uint32_t factor) { return glue(InstructionForm::ImulEaxEbxImm32, factor); }
constexpr Instruction addEsiEax() { return glue(InstructionForm::AddEsiEax); }
constexpr Instruction addEsiEbx() { return glue(InstructionForm::AddEsiEbx); }
constexpr Instruction movEcx(uint32_t count) { return glue(InstructionForm::MovEcxImm32, count); }
constexpr Instruction pushEcx() { return glue(InstructionForm::PushEcx); }
constexpr Instruction popEcx() { return glue(InstructionForm::PopEcx); }
constexpr Instruction decEcx() { return glue(InstructionForm::DecEcx); }
constexpr Instruction jnz(int32_t displacement) { return glue(InstructionForm::JnzRel32, static_cast<uint32_t>(displacement)); }
constexpr Instruction ret() { return glue(InstructionForm::Ret); }
constexpr Instruction imulEcx(uint32_t factor) { return glue(InstructionForm::ImulEcxImm32, factor); }
constexpr Instruction addEdiEax() { return glue(InstructionForm::AddEdiEax); }
constexpr Instruction pushEsi() { return glue(InstructionForm::PushEsi); }
constexpr Instruction pushEdi() { return glue(InstructionForm::PushEdi); }
constexpr Instruction popEsi() { return glue(InstructionForm::PopEsi); }
constexpr Instruction popEdi() { return glue(InstructionForm::PopEdi); }
constexpr Instruction decEdx() { return glue(InstructionForm::DecEdx); }
constexpr Instruction vzeroupper() { return glue(InstructionForm::Vzeroupper); }
constexpr Instruction negEax() { return glue(InstructionForm::NegEax); }
constexpr Instruction sfence() { return glue(InstructionForm::Sfence); }
// The cache line `bytes` ahead of esi fetched close to the processor with
// the non-temporal hint (data read once): no fault and no architectural
// effect, whatever the address.
constexpr Instruction prefetchSource(uint32_t bytes) { return glue(InstructionForm::PrefetchSource, bytes); }
constexpr Instruction movEdx(uint32_t count) { return glue(InstructionForm::MovEdxImm32, count); }
// A window of scratch bytes on the stack: esp lowered (and raised again by
// the same amount), edx aligned inside the window; edi and esi exchanged
// with edx to store into it and to load from it.
constexpr Instruction addEsp(int32_t bytes) { return glue(InstructionForm::AddEspImm32, static_cast<uint32_t>(bytes)); }
constexpr Instruction addEdx(int32_t bytes) { return glue(InstructionForm::AddEdxImm32, static_cast<uint32_t>(bytes)); }
constexpr Instruction andEdx(uint32_t mask) { return glue(InstructionForm::AndEdxImm32, mask); }
constexpr Instruction movEdxEsp() { return glue(InstructionForm::MovEdxEsp); }
constexpr Instruction xchgEdiEdx() { return glue(InstructionForm::XchgEdiEdx); }
constexpr Instruction xchgEsiEdx() { return glue(InstructionForm::XchgEsiEdx); }
// 64-bit mode: r8 = the wide pool's address, which the pool operands after
// it are relative to.
constexpr Instruction setPoolBase() { return glue(InstructionForm::SetPoolBase); }

// ---- Wide tiers: SSE2 (xmm) and AVX2 (ymm) forms -----------------------------
//
// The same record serves both wide tiers; the vector encoding chooses the
// bytes. SSE2 takes the legacy forms on xmm registers; AVX2 the VEX forms on
// ymm registers, with the destination also the first source (vvvv = reg), so
// a stage list means the same per 128-bit lane under either encoding.
// Every form has one fixed length per encoding: memory operands on esi/edi
// always take a disp8, pool operands a disp32 with no base (in 64-bit mode
// with r8 as the base, see above).
//
//                        SSE2                               AVX2
//   reg, reg             66 0F op modrm                4    C5 vex op modrm              4
//   reg, reg (0F38 map)  66 0F 38 op modrm             5    C4 E2 vex op modrm           5
//   reg, pool            66 0F op modrm disp32         8    C5 vex op modrm disp32       8
//   shift by immediate   66 0F op modrm ib             5    C5 vex op modrm ib           5
//   movdqa reg, reg      66 0F 6F modrm                4    C5 FD 6F modrm               4
//   movdqa reg, pool     66 0F 6F modrm disp32         8    C5 FD 6F modrm disp32        8
//   load  [esi+d8]       F3 0F 6F modrm d8             5    C5 FE 6F modrm d8 (ymm)      5
//   store [edi+d8]       F3 0F 7F modrm d8             5    C5 FE 7F modrm d8 (ymm)      5
//   load low lane        -                                  C5 FA 6F modrm d8 (xmm)      5
//   store low lane       -                                  C5 FA 7F modrm d8 (xmm)      5
//   load high lane       -                                  C4 E3 vex 38 modrm d8 01     7  vinserti128
//   store high lane      -                                  C4 E3 7D 39 modrm d8 01      7  vextracti128
//   store, non-temporal  66 0F E7 modrm d8             5    C5 FD E7 modrm d8            5  movntdq
//   ... of the low lane  -                                  C5 F9 E7 modrm d8 (xmm)      5  vmovntdq
//   store low qword      66 0F D6 modrm d8             5    C5 F9 D6 modrm d8            5  movq
//   store low dword      66 0F 7E modrm d8             5    C5 F9 7E modrm d8            5  movd
//   qword permutation    -                                  C4 E3 FD 00 modrm ib         6  vpermq
//   ... of a load        -                                  C4 E3 FD 00 modrm d8 ib      7  vpermq [esi+d8]
//   dword permutation    -                                  C4 E2 vex 36 modrm           5  vpermd
//   lane permutation     -                                  C4 E3 vex 46 modrm ib        6  vperm2i128
//
// Under AVX2 the register forms may name a first source apart from the
// destination (`vvvv`), which spares the copy two-operand code needs:
// "movdqa d, s; op d, x" becomes "op d, s, x". vpermd takes its index
// register there.
//
// Pool operands address the wide pool, whose entries are 32 bytes apart and
// 32-byte aligned (legacy SSE2 memory operands must be 16-byte aligned).

namespace vector {
constexpr Instruction regReg(uint8_t opcode, Xmm dst, Xmm src) {
    return {InstructionForm::RegReg, opcode, dst.index, src.index, 0};
}
constexpr Instruction regPool(uint8_t opcode, Xmm dst, uint8_t entry) {
    return {InstructionForm::RegPool, opcode, dst.index, entry, 0};
}
constexpr Instruction shift(uint8_t opcode, uint8_t sub, Xmm r, uint8_t count) {
    return {InstructionForm::ShiftImm, opcode, sub, r.index, count};
}
constexpr Instruction movdqa(Xmm dst, Xmm src) {
    return {InstructionForm::Move, 0x6F, dst.index, src.index, 0};
}
constexpr Instruction load(Xmm dst, uint8_t disp) {
    return {InstructionForm::LoadSource, 0x6F, dst.index, encoding::kEsi, disp};
}
constexpr Instruction store(uint8_t disp, Xmm src) {
    return {InstructionForm::StoreTarget, 0x7F, src.index, encoding::kEdi, disp};
}
constexpr Instruction storeNonTemporal(uint8_t disp, Xmm src) {
    return {InstructionForm::StoreTargetNonTemporal, 0xE7, src.index, encoding::kEdi, disp};
}
// The low 8 or 4 bytes of src (under AVX2, of its low lane).
constexpr Instruction storeLowQword(uint8_t disp, Xmm src) {
    return {InstructionForm::StoreTargetLowBytes, 0xD6, src.index, encoding::kEdi, disp};
}
constexpr Instruction storeLowDword(uint8_t disp, Xmm src) {
    return {InstructionForm::StoreTargetLowBytes, 0x7E, src.index, encoding::kEdi, disp};
}
// The high 8 bytes of src (SSE2 only).
constexpr Instruction storeHighQword(uint8_t disp, Xmm src) {
    return {InstructionForm::StoreTargetHighQword, 0x17, src.index, encoding::kEdi, disp};
}
constexpr Instruction loadLowLane(Xmm dst, uint8_t disp) {
    return {InstructionForm::LoadSourceLowLane, 0x6F, dst.index, encoding::kEsi, disp};
}
constexpr Instruction loadHighLane(Xmm dst, uint8_t disp) {
    return {InstructionForm::LoadSourceHighLane, 0x38, dst.index, encoding::kEsi, disp};
}
constexpr Instruction storeLowLane(uint8_t disp, Xmm src) {
    return {InstructionForm::StoreTargetLowLane, 0x7F, src.index, encoding::kEdi, disp};
}
// The low lane of src, non-temporal: 16 bytes at a multiple of 16.
constexpr Instruction storeLowLaneNonTemporal(uint8_t disp, Xmm src) {
    return {InstructionForm::StoreTargetNonTemporalLowLane, 0xE7, src.index, encoding::kEdi, disp};
}
constexpr Instruction storeHighLane(uint8_t disp, Xmm src) {
    return {InstructionForm::StoreTargetHighLane, 0x39, src.index, encoding::kEdi, disp};
}

// Register-register and register-pool forms by mnemonic; `P` is a wide pool entry.
#define HOX_VECTOR_OP(name, opcode)                                                   \
    constexpr Instruction name(Xmm dst, Xmm src) { return regReg(opcode, dst, src); } \
    template <typename P>                                                             \
    constexpr Instruction name(Xmm dst, P entry) {                              \
        return regPool(opcode, dst, static_cast<uint8_t>(entry));                     \
    }
HOX_VECTOR_OP(pand, 0xDB)
HOX_VECTOR_OP(pandn, 0xDF)
HOX_VECTOR_OP(por, 0xEB)
HOX_VECTOR_OP(pxor, 0xEF)
HOX_VECTOR_OP(paddw, 0xFD)
HOX_VECTOR_OP(paddd, 0xFE)
HOX_VECTOR_OP(paddusb, 0xDC)
HOX_VECTOR_OP(pmullw, 0xD5)
HOX_VECTOR_OP(pmaddwd, 0xF5)
HOX_VECTOR_OP(pmulhuw, 0xE4)
HOX_VECTOR_OP(pcmpeqb, 0x74)
HOX_VECTOR_OP(packssdw, 0x6B)
HOX_VECTOR_OP(packuswb, 0x67)
HOX_VECTOR_OP(punpcklbw, 0x60)
HOX_VECTOR_OP(punpckhbw, 0x68)
HOX_VECTOR_OP(punpcklwd, 0x61)
HOX_VECTOR_OP(punpckhwd, 0x69)
HOX_VECTOR_OP(punpckldq, 0x62)
HOX_VECTOR_OP(punpckhdq, 0x6A)
HOX_VECTOR_OP(punpcklqdq, 0x6C)
HOX_VECTOR_OP(punpckhqdq, 0x6D)
#undef HOX_VECTOR_OP

// movdqa reg, [pool entry].
template <typename P>
constexpr Instruction movdqa(Xmm dst, P entry) {
    return regPool(0x6F, dst, static_cast<uint8_t>(entry));
}

// SSSE3 and SSE4.1 forms: for the AVX2 tier only.
constexpr Instruction pshufb(Xmm dst, Xmm mask) {
    return {InstructionForm::RegRegMap38, 0x00, dst.index, mask.index, 0};
}
constexpr Instruction packusdw(Xmm dst, Xmm src) {
    return {InstructionForm::RegRegMap38, 0x2B, dst.index, src.index, 0};
}
// Unsigned bytes of dst times the signed bytes of src, adjacent products
// added into signed words (saturating).
constexpr Instruction pmaddubsw(Xmm dst, Xmm src) {
    return {InstructionForm::RegRegMap38, 0x04, dst.index, src.index, 0};
}

// AVX2 only: lane-crossing permutations.
constexpr Instruction vpermq(Xmm dst, Xmm src, uint8_t order) {
    return {InstructionForm::PermuteQwords, 0x00, dst.index, src.index, order};
}
constexpr Instruction vpermqFromSource(Xmm dst, uint8_t disp, uint8_t order) {
    return {InstructionForm::PermuteQwordsSource, 0x00, dst.index, encoding::kEsi, disp, order};
}
// AVX2 only: dst = src & the 32 source bytes at [esi + disp], a load and the
// operation it feeds in one instruction.
constexpr Instruction pandFromSource(Xmm dst, Xmm src, uint8_t disp) {
    return {InstructionForm::RegSource, 0xDB, dst.index, encoding::kEsi, disp, src.index};
}
// dst = the dwords of src in the order the dword indices in `index` give.
constexpr Instruction vpermd(Xmm dst, Xmm index, Xmm src) {
    return {InstructionForm::PermuteDwords, 0x36, dst.index, src.index, 0, index.index};
}
// dst's low and high 16-byte lanes, each chosen by two bits of `select`
// (bits 0-1 low, 4-5 high): 0 first's low lane, 1 first's high, 2 second's
// low, 3 second's high.
constexpr Instruction vperm2i128(Xmm dst, Xmm first, Xmm second, uint8_t select) {
    return {InstructionForm::PermuteLanes, 0x46, dst.index, second.index, select, first.index};
}

// Word shuffles by an immediate: dst = the low (high) four words of src in
// the order `order` gives, two bits a word; the other half copied.
constexpr Instruction pshufhw(Xmm dst, Xmm src, uint8_t order) {
    return {InstructionForm::ShuffleImm, 0x70, dst.index, src.index, order, kVvvvFromOperands, 2};
}
constexpr Instruction pshuflw(Xmm dst, Xmm src, uint8_t order) {
    return {InstructionForm::ShuffleImm, 0x70, dst.index, src.index, order, kVvvvFromOperands, 3};
}

constexpr Instruction psrlw(Xmm r, uint8_t n) { return shift(0x71, 2, r, n); }
constexpr Instruction psraw(Xmm r, uint8_t n) { return shift(0x71, 4, r, n); }
constexpr Instruction psllw(Xmm r, uint8_t n) { return shift(0x71, 6, r, n); }
constexpr Instruction psrld(Xmm r, uint8_t n) { return shift(0x72, 2, r, n); }
constexpr Instruction psrad(Xmm r, uint8_t n) { return shift(0x72, 4, r, n); }
constexpr Instruction pslld(Xmm r, uint8_t n) { return shift(0x72, 6, r, n); }
constexpr Instruction psrlq(Xmm r, uint8_t n) { return shift(0x73, 2, r, n); }
constexpr Instruction psrldq(Xmm r, uint8_t bytes) { return shift(0x73, 3, r, bytes); }
constexpr Instruction pslldq(Xmm r, uint8_t bytes) { return shift(0x73, 7, r, bytes); }
}  // namespace vector

// ---- Instruction lists --------------------------------------------------------

constexpr uint32_t kMaxListInstructions = 320;

// A fixed-capacity list of instructions, filled at compile time (the MMX
// stages) or at run time (the wide routines). An append beyond capacity is
// counted, not stored: such a list reports overflowed() and encodes to
// nothing.
struct InstructionList {
    Instruction items[kMaxListInstructions] = {};
    uint32_t count = 0;

    constexpr InstructionList &operator<<(const Instruction &instruction) {
        if (count < kMaxListInstructions) items[count] = instruction;
        ++count;
        return *this;
    }
    constexpr InstructionList &operator<<(const InstructionList &other) {
        for (uint32_t i = 0; i < other.count && i < kMaxListInstructions; ++i) *this << other.items[i];
        if (other.overflowed()) count += other.count - kMaxListInstructions;
        return *this;
    }
    constexpr bool overflowed() const { return count > kMaxListInstructions; }
    // 0 for an overflowed list.
    constexpr uint32_t byteLength(VectorEncoding encoding = VectorEncoding::Sse2,
                                  CodeMode mode = CodeMode::Bits32) const {
        if (overflowed()) return 0;
        uint32_t total = 0;
        for (uint32_t i = 0; i < count; ++i) total += instructionLength(items[i], encoding, mode);
        return total;
    }
    // Writes the list's bytes at `out`; returns byteLength(target.vectors, target.mode).
    constexpr uint32_t encode(const EncodingTarget &target, uint8_t *out) const {
        if (overflowed()) return 0;
        uint32_t written = 0;
        for (uint32_t i = 0; i < count; ++i)
            written += encodeInstruction(items[i], target, out + written);
        return written;
    }
};

// ---- The code holder -------------------------------------------------------

// Bytes of code being put together in a caller's buffer of `capacity` bytes,
// encoded for `target`. What does not fit is not written: `overflowed`
// records it, and the bytes held stay as they were.
struct CodeHolder {
    uint8_t *bytes;
    uint32_t capacity;
    EncodingTarget target = {};
    uint32_t size = 0;
    bool overflowed = false;

    constexpr bool hasRoomFor(uint32_t length) const {
        return length <= capacity && size <= capacity - length;
    }
    constexpr void emit(const Instruction &instruction) {
        if (!hasRoomFor(instructionLength(instruction, target.vectors, target.mode))) {
            overflowed = true;
            return;
        }
        size += encodeInstruction(instruction, target, bytes + size);
    }
    constexpr void emit(const InstructionList &list) {
        const uint32_t length = list.byteLength(target.vectors, target.mode);
        if (list.overflowed() || !hasRoomFor(length)) {
            overflowed = true;
            return;
        }
        size += list.encode(target, bytes + size);
    }
    constexpr void append(const uint8_t *code, uint32_t length) {
        if (!hasRoomFor(length)) {
            overflowed = true;
            return;
        }
        for (uint32_t i = 0; i < length; ++i) bytes[size + i] = code[i];
        size += length;
    }
};

}  // namespace hox
