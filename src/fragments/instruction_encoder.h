// A small 32-bit x86 encoder for exactly the instruction forms the fragments
// use. Every form has one fixed encoding and length: operands in the constant
// pool always take a 32-bit absolute displacement, immediates are one byte.
//
//   MMX register, register           0F op modrm(11 dst src)            3 bytes
//   MMX register, pool constant      0F op modrm(00 dst 101) disp32     7 bytes
//   MMX shift by immediate           0F 71|72|73 modrm(11 /n reg) ib    4 bytes
//   movd eax,mm / movd mm,eax        0F 7E|6E modrm(11 mm eax)          3 bytes
//   bswap eax                        0F C8                              2 bytes
//   shr eax,imm8                     C1 E8 ib                           3 bytes
//   push eax / pop eax / nop         50 / 58 / 90                       1 byte
//   movq mm,[esi+d8] / [edi+d8],mm   0F 6F|7F modrm(00|01 mm 110|111)   3 or 4 bytes
//
// Instructions are plain constexpr values, so a list of them has a length
// known at compile time; bytes are produced once the pool's address is known.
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
};

struct Instruction {
    InstructionForm form = InstructionForm::Nop;
    uint8_t opcode = 0;  // second opcode byte after 0F (MMX forms)
    uint8_t reg = 0;     // modrm reg field: destination mm, or shift sub-opcode
    uint8_t rm = 0;      // modrm rm field: source or shifted mm; pool entry
    uint8_t imm = 0;     // shift count or displacement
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
    }
    return 0;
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

}  // namespace hox
