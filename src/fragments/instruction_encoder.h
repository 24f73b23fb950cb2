// The one 32-bit x86 encoder of HOX, for exactly the instruction forms the
// fragments and the routine glue use. Every form has one fixed encoding and
// length: operands in the constant pool always take a 32-bit absolute
// displacement; MMX shift counts and movq displacements are one byte, glue
// immediates and the loop jump four.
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
//
// Instructions are plain constexpr values, so a list of them has a length
// known at compile time; bytes are produced once the pool's address is known.
// A CodeHolder collects encoded bytes in ordinary memory; making them
// executable is the platform layer's business, not the encoder's.
#pragma once

#include <cstdint>

#include "fragments/constant_pool.h"

namespace hox {

struct Mm {
    uint8_t index;  // 0..7
};
constexpr Mm mm0{0}, mm1{1}, mm2{2}, mm3{3}, mm4{4}, mm5{5}, mm6{6}, mm7{7};

enum class InstructionForm : uint8_t {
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
};

struct Instruction {
    InstructionForm form = InstructionForm::Nop;
    uint8_t opcode = 0;  // second opcode byte after 0F (MMX forms)
    uint8_t reg = 0;     // modrm reg field: destination mm, or shift sub-opcode
    uint8_t rm = 0;      // modrm rm field: source or shifted mm; pool entry
    uint8_t imm = 0;     // shift count or displacement
    uint32_t imm32 = 0;  // glue immediate or jump displacement
};

constexpr uint32_t instructionLength(const Instruction &instruction) {
    switch (instruction.form) {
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
    case InstructionForm::MovqStoreEdi: return instruction.imm == 0 ? 3 : 4;
    case InstructionForm::AddEdiImm32:
    case InstructionForm::AddEsiImm32:
    case InstructionForm::ImulEaxEbxImm32:
    case InstructionForm::JnzRel32: return 6;
    case InstructionForm::MovEcxImm32: return 5;
    case InstructionForm::AddEsiEax:
    case InstructionForm::AddEsiEbx: return 2;
    case InstructionForm::PushEcx:
    case InstructionForm::PopEcx:
    case InstructionForm::DecEcx:
    case InstructionForm::Ret: return 1;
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

// Writes the instruction's bytes at `out` and returns their count.
// `poolAddress` is the absolute address of the constant pool's first qword.
constexpr uint32_t encodeInstruction(const Instruction &instruction, uint32_t poolAddress,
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
        out[0] = 0xB9;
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
    }
    return instructionLength(instruction);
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
constexpr Instruction glue(InstructionForm form, uint32_t imm32 = 0) { return {form, 0, 0, 0, 0, imm32}; }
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

// ---- Instruction lists --------------------------------------------------------

constexpr uint32_t kMaxListInstructions = 160;

// A fixed-capacity list that stage descriptions fill at compile time.
struct InstructionList {
    Instruction items[kMaxListInstructions] = {};
    uint32_t count = 0;

    constexpr InstructionList &operator<<(const Instruction &instruction) {
        items[count] = instruction;  // beyond capacity fails constant evaluation
        ++count;
        return *this;
    }
    constexpr InstructionList &operator<<(const InstructionList &other) {
        for (uint32_t i = 0; i < other.count; ++i) {
            *this << other.items[i];
        }
        return *this;
    }
    constexpr uint32_t byteLength() const {
        uint32_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            total += instructionLength(items[i]);
        }
        return total;
    }
    // Writes the list's bytes at `out`; returns byteLength().
    constexpr uint32_t encode(uint32_t poolAddress, uint8_t *out) const {
        uint32_t written = 0;
        for (uint32_t i = 0; i < count; ++i) {
            written += encodeInstruction(items[i], poolAddress, out + written);
        }
        return written;
    }
};

// ---- The code holder -------------------------------------------------------

// Bytes of code being put together in a caller's buffer of `capacity` bytes.
// What does not fit is not written: `overflowed` records it, and the bytes
// held stay as they were.
struct CodeHolder {
    uint8_t *bytes;
    uint32_t capacity;
    uint32_t size = 0;
    bool overflowed = false;

    constexpr bool hasRoomFor(uint32_t length) const {
        return length <= capacity && size <= capacity - length;
    }
    constexpr void emit(const Instruction &instruction, uint32_t poolAddress = 0) {
        if (!hasRoomFor(instructionLength(instruction))) {
            overflowed = true;
            return;
        }
        size += encodeInstruction(instruction, poolAddress, bytes + size);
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
