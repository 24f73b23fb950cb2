// The MMX stages every conversion fragment is made of, written once as
// instruction lists.
//
// A step carries 8 pixels. The pivot layout holds them as 0xAARRGGBB dwords,
// pixels 0-1 in mm0, 2-3 in mm1, 4-5 in mm2, 6-7 in mm3. An expansion stage
// turns one source format's loaded qwords into the pivot layout; a reduction
// stage turns the pivot layout into one target format's qwords, in mm0 onward.
// mm4-mm7 are scratch. Only the reduction to B8G8R8 touches a general
// register (eax) and the stack (seven balanced pushes and pops).
//
// The NOP runs are part of the stages: lengths count them.
#pragma once

#include <cstdint>

#include "fragments/instruction_encoder.h"

namespace hox {
namespace stages {

constexpr Mm kPivotRegisters[4] = {mm0, mm1, mm2, mm3};

constexpr void appendNops(InstructionList &list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        list << nop();
    }
}

// ---- Load and store fragments ----------------------------------------------

constexpr InstructionList loadQwords(uint32_t qwords) {
    InstructionList list;
    for (uint32_t k = 0; k < qwords; ++k) {
        list << movqFromSource(kPivotRegisters[k], static_cast<uint8_t>(8 * k));
    }
    return list;
}

constexpr InstructionList storeQwords(uint32_t qwords) {
    InstructionList list;
    for (uint32_t k = 0; k < qwords; ++k) {
        list << movqToTarget(static_cast<uint8_t>(8 * k), kPivotRegisters[k]);
    }
    return list;
}

// ---- Blocks shared by several stages ---------------------------------------

// Exchanges bytes 0 and 2 of each dword of r (red and blue); 41 bytes.
constexpr InstructionList redBlueExchange(Mm r) {
    InstructionList list;
    list << movq(mm4, r) << pand(r, PoolBytes1And3) << movq(mm5, mm4) << pslld(mm4, 16)
         << pand(mm4, PoolByte2) << por(r, mm4) << psrld(mm5, 16) << pand(mm5, PoolByte0)
         << por(r, mm5);
    return list;
}

// Sums the bytes that mask mm4 selects at shifts 0, 8 and 16 of each dword
// of r, multiplies the sum by PoolGrayWeight and keeps byte 0; 58 bytes.
constexpr InstructionList greyBlock(Mm r) {
    InstructionList list;
    list << movq(mm5, r) << movq(mm6, r) << pandn(r, r)                       // r = 0
         << pand(mm5, mm4) << paddw(r, mm5)                                   // + B
         << psrld(mm6, 8) << movq(mm5, mm6) << pand(mm5, mm4) << paddw(r, mm5)  // + G
         << psrld(mm6, 8) << movq(mm5, mm6) << pand(mm5, mm4) << paddw(r, mm5)  // + R
         << movq(mm6, PoolGrayWeight) << pmullw(r, mm6) << psrld(r, 8) << pand(r, mm4);
    return list;
}

// Packs the byte-0 values of the eight dwords in mm0-mm3 into mm0; 9 bytes.
constexpr InstructionList packGreyBytes() {
    InstructionList list;
    list << packssdw(mm0, mm1) << packssdw(mm2, mm3) << packuswb(mm0, mm2);
    return list;
}

// Gathers two 16-bit pixels per register (low dword) into pixels 0-3 in mm0
// and 4-7 in mm1; 17 bytes.
constexpr InstructionList gatherWordPairs() {
    InstructionList list;
    list << psllq(mm1, 32) << por(mm0, mm1) << psllq(mm3, 32) << por(mm2, mm3) << movq(mm1, mm2);
    return list;
}

// ---- Reduction stages: pivot layout to target ------------------------------

// L = ((R + G + B) * 85) >> 8, one byte per pixel.
constexpr InstructionList reduceToL8() {
    InstructionList list;
    list << movq(mm4, PoolByte0);
    for (Mm r : kPivotRegisters) {
        list << greyBlock(r);
        appendNops(list, 3);
    }
    list << packGreyBytes();
    return list;
}

constexpr InstructionList reduceToL8B() {
    InstructionList list;
    list << movq(mm4, PoolByte0);
    for (Mm r : kPivotRegisters) {
        list << greyBlock(r);
        appendNops(list, 3);
    }
    list << pandn(mm7, mm7) << packGreyBytes();
    return list;
}

// (L & 0xF0) | 0x0F.
constexpr InstructionList reduceToL4A4() {
    InstructionList list;
    list << movq(mm4, PoolByte0);
    for (Mm r : kPivotRegisters) {
        appendNops(list, 3);
        list << greyBlock(r);
    }
    appendNops(list, 3);
    list << pandn(mm7, mm7) << packGreyBytes() << por(mm0, PoolLowNibbles);
    return list;
}

// The alpha byte.
constexpr InstructionList reduceToA8() {
    InstructionList list;
    list << movq(mm4, PoolByte3);
    for (Mm r : kPivotRegisters) {
        list << pand(r, mm4) << psrld(r, 24);
    }
    list << pandn(mm4, mm4);
    for (Mm r : kPivotRegisters) {
        list << packssdw(r, mm4);
    }
    for (Mm r : kPivotRegisters) {
        list << packuswb(r, mm4);
    }
    list << psllq(mm1, 16) << por(mm0, mm1) << psllq(mm2, 32) << por(mm0, mm2) << psllq(mm3, 48)
         << por(mm0, mm3);
    return list;
}

// (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3), channels truncated.
constexpr InstructionList reduceToR5G6B5() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << psrld(r, 3) << movq(mm5, r) << pand(mm5, PoolRgb565Blue)    // blue
             << psrld(r, 2) << movq(mm6, r) << pand(mm6, PoolRgb565Green)   // green
             << por(mm5, mm6) << psrld(r, 3) << pand(r, PoolRgb565Red)      // red
             << por(r, mm5) << movq(mm6, r) << psrlq(mm6, 16) << por(r, mm6)
             << pand(r, PoolDword0);
    }
    list << gatherWordPairs();
    return list;
}

// (A >= 128) << 15 | (R >> 3) << 10 | (G >> 3) << 5 | (B >> 3).
constexpr InstructionList reduceToA1R5G5B5() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << paddusb(r, PoolAlphaBias127) << psubusb(r, PoolAlphaBias254)  // alpha 0 or 1
             << psrld(r, 3) << movq(mm4, r) << pand(mm4, PoolArgb1555Blue)
             << psrld(r, 3) << movq(mm5, r) << pand(mm5, PoolArgb1555Green)
             << psrld(r, 3) << pand(r, PoolArgb1555RedAlpha) << por(r, mm4) << por(r, mm5)
             << movq(mm4, r) << psrlq(mm4, 16) << por(r, mm4) << pand(r, PoolDword0);
    }
    list << gatherWordPairs();
    return list;
}

// q(A) << 12 | q(R) << 8 | q(G) << 4 | q(B), q(c) = min(255, c + 7) >> 4.
constexpr InstructionList reduceToA4R4G4B4() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << paddusb(r, PoolSevens);
    }
    for (Mm r : kPivotRegisters) {
        list << pand(r, PoolHighNibbles) << psrld(r, 4) << movq(mm4, r) << psrld(mm4, 4)
             << por(r, mm4) << pand(r, PoolByte0) << pand(mm4, PoolBytes1to3) << psrld(mm4, 4)
             << por(r, mm4) << psrld(mm4, 4) << pand(mm4, PoolByte1) << por(r, mm4)
             << pand(r, PoolLowWords);
    }
    const Mm pairs[2][2] = {{mm0, mm1}, {mm2, mm3}};
    for (const auto &pair : pairs) {
        const Mm low = pair[0], high = pair[1];
        list << movq(mm4, low) << psrlq(mm4, 16) << por(low, mm4) << pand(low, PoolDword0)
             << movq(mm4, high) << psllq(high, 32) << por(low, high) << psllq(mm4, 16)
             << pand(mm4, PoolQwordWord3) << por(low, mm4);
    }
    list << movq(mm1, mm2);
    return list;
}

// Zero for every pixel: the grey blocks with the alpha mask leave 0 in every
// dword, and the packing keeps it.
constexpr InstructionList reduceToRaw16() {
    InstructionList list;
    list << movq(mm4, PoolByte3);
    for (Mm r : kPivotRegisters) {
        list << greyBlock(r);
        appendNops(list, 3);
    }
    list << packssdw(mm0, mm0) << packssdw(mm1, mm1) << packssdw(mm2, mm2) << packssdw(mm3, mm3)
         << psllq(mm0, 8) << psllq(mm2, 8) << psrlq(mm3, 24) << psrlq(mm1, 24) << por(mm0, mm1)
         << por(mm2, mm3) << movq(mm1, mm2);
    return list;
}

// 24 bytes R, G, B per pixel in mm0-mm2. Each pixel goes through eax as
// 0x00BBGGRR; pixels 0-6 wait on the stack while pixel 7 is placed.
constexpr InstructionList reduceToB8G8R8() {
    InstructionList list;
    for (uint32_t pixel = 0; pixel < 7; ++pixel) {
        const Mm r = kPivotRegisters[pixel / 2];
        if (pixel % 2 == 1) {
            list << psrlq(r, 32);
        }
        list << movdToEax(r) << bswapEax() << shrEax(8) << pushEax();
    }
    list << psrlq(mm3, 32) << movdToEax(mm3) << bswapEax() << shrEax(8);
    list << movdFromEax(mm2) << psllq(mm2, 40);                                         // 7
    list << popEax() << movdFromEax(mm4) << psllq(mm4, 16) << por(mm2, mm4);            // 6
    list << popEax() << movdFromEax(mm4) << psrlq(mm4, 8) << por(mm2, mm4);             // 5
    list << movdFromEax(mm1) << psllq(mm1, 56);                                         // 5
    list << popEax() << movdFromEax(mm4) << psllq(mm4, 32) << por(mm1, mm4);            // 4
    list << popEax() << movdFromEax(mm4) << psllq(mm4, 8) << por(mm1, mm4);             // 3
    list << popEax() << movdFromEax(mm4) << psrlq(mm4, 16) << por(mm1, mm4);            // 2
    list << movdFromEax(mm0) << psllq(mm0, 48);                                         // 2
    list << popEax() << movdFromEax(mm4) << psllq(mm4, 24) << por(mm0, mm4);            // 1
    list << popEax() << movdFromEax(mm4) << por(mm0, mm4);                              // 0
    return list;
}

// A << 24 | B << 16 | G << 8 | R.
constexpr InstructionList reduceToA8B8G8R8() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << redBlueExchange(r);
    }
    return list;
}

// 0xFF << 24 | B << 16 | G << 8 | R.
constexpr InstructionList reduceToX8B8G8R8() {
    InstructionList list;
    list << reduceToA8B8G8R8();
    appendNops(list, 3);
    for (Mm r : kPivotRegisters) {
        list << por(r, PoolByte3);
    }
    return list;
}

// ---- Expansion stages: source to pivot layout ------------------------------

// (255, v, v, v) from one byte per pixel; L8_B leaves out the last shift of
// each block.
constexpr InstructionList expandLuminance(bool withTrailingShift) {
    InstructionList list;
    list << pandn(mm6, mm6) << movq(mm1, mm0) << movq(mm2, mm0) << movq(mm3, mm0)
         << psrlq(mm1, 16) << psrlq(mm2, 32) << psrlq(mm3, 48);
    for (Mm r : kPivotRegisters) {
        list << pand(r, PoolWord0) << punpcklbw(r, mm6) << punpcklwd(r, mm6)  // byte 0
             << movq(mm5, r) << psllq(mm5, 8) << por(r, mm5) << psllq(mm5, 8)
             << por(r, mm5);                                                  // bytes 0-2
        if (withTrailingShift) {
            list << psllq(mm5, 8);
        }
        list << por(r, PoolByte3);
    }
    return list;
}

constexpr InstructionList expandL8() { return expandLuminance(true); }
constexpr InstructionList expandL8B() { return expandLuminance(false); }

// (17a, 17l, 17l, 17l) from l in bits 7-4, a in bits 3-0.
constexpr InstructionList expandL4A4() {
    InstructionList list;
    list << movq(mm6, mm0) << movq(mm7, mm0) << pandn(mm5, mm5) << pand(mm6, PoolHighNibbles)
         << pand(mm7, PoolLowNibbles) << movq(mm4, mm6) << psrlq(mm4, 4)
         << por(mm6, mm4)                                       // every byte 17 * l
         << movq(mm4, mm7) << psllq(mm4, 4) << por(mm7, mm4);  // every byte 17 * a
    for (uint32_t k = 0; k < 4; ++k) {
        const Mm r = kPivotRegisters[k];
        list << movq(mm4, mm6) << punpcklbw(mm4, mm5) << punpcklwd(mm4, mm5) << movq(r, mm4)
             << pslld(mm4, 8) << por(r, mm4) << pslld(mm4, 8) << por(r, mm4)  // grey
             << movq(mm4, mm7) << punpcklbw(mm4, mm5) << punpcklwd(mm4, mm5) << pslld(mm4, 24)
             << por(r, mm4);                                                  // alpha
        if (k < 3) {
            list << psrlq(mm6, 16) << psrlq(mm7, 16);
        }
    }
    return list;
}

// (v, 255, 255, 255).
constexpr InstructionList expandA8() {
    InstructionList list;
    list << pandn(mm6, mm6) << movq(mm4, mm0) << movq(mm0, PoolWhiteRgb) << movq(mm1, mm0)
         << movq(mm2, mm0) << movq(mm3, mm0);
    for (uint32_t k = 0; k < 4; ++k) {
        list << movq(mm5, mm4);
        if (k > 0) {
            list << psrlq(mm5, static_cast<uint8_t>(16 * k));
        }
        list << pand(mm5, PoolWord0) << punpcklbw(mm5, mm6) << punpcklwd(mm5, mm6)
             << pslld(mm5, 24) << por(kPivotRegisters[k], mm5);
    }
    return list;
}

// One spread pair of R5G6B5 pixels (one per dword of x) to the pivot layout;
// mm3, mm5, mm6, mm7 are scratch.
constexpr InstructionList convertRgb565Pair(Mm x) {
    InstructionList list;
    list << movq(mm5, x) << pand(mm5, PoolRgb565Blue) << movq(mm6, mm5) << pslld(mm5, 3)
         << psrld(mm6, 2) << por(mm5, mm6);                                      // blue
    list << movq(mm6, x) << pand(mm6, PoolRgb565Green) << movq(mm7, mm6) << pslld(mm6, 5)
         << psrld(mm7, 1) << pand(mm7, PoolByte1) << por(mm6, mm7);              // green
    list << pand(x, PoolRgb565Red) << movq(mm3, x) << pslld(x, 8) << pslld(mm3, 3)
         << pand(mm3, PoolByte2) << por(x, mm3);                                 // red
    list << por(x, mm6) << por(x, mm5) << por(x, PoolByte3);
    return list;
}

constexpr InstructionList expandR5G6B5() {
    InstructionList list;
    list << movq(mm2, mm1);
    list << pandn(mm7, mm7) << movq(mm4, mm0) << punpcklwd(mm0, mm7) << convertRgb565Pair(mm0);
    list << pandn(mm7, mm7) << punpckhwd(mm4, mm7) << convertRgb565Pair(mm4) << movq(mm1, mm4);
    list << pandn(mm7, mm7) << movq(mm4, mm2) << punpcklwd(mm2, mm7) << convertRgb565Pair(mm2);
    list << pandn(mm7, mm7) << punpckhwd(mm4, mm7) << convertRgb565Pair(mm4) << movq(mm3, mm4);
    return list;
}

// One field of a spread A1R5G5B5 pair in mm5: mask, widen by two shifted
// copies, keep the channel's byte and merge it into d.
constexpr InstructionList widenArgb1555Field(Mm d, PoolEntry field, uint8_t highShift,
                                             bool lowShiftLeft, uint8_t lowShift,
                                             PoolEntry channelByte) {
    InstructionList list;
    list << movq(mm4, mm5) << pand(mm4, field) << movq(mm6, mm4) << pslld(mm4, highShift)
         << (lowShiftLeft ? pslld(mm6, lowShift) : psrld(mm6, lowShift)) << por(mm4, mm6)
         << pand(mm4, channelByte) << por(d, mm4);
    return list;
}

constexpr InstructionList expandArgb1555Pair(Mm source, bool highHalf, Mm d) {
    InstructionList list;
    list << pandn(mm4, mm4) << movq(mm5, source)
         << (highHalf ? punpckhwd(mm5, mm4) : punpcklwd(mm5, mm4));
    list << movq(d, mm5) << psrlw(d, 15) << movq(mm6, PoolByte0) << pmullw(d, mm6)
         << pslld(d, 24);                                                      // alpha
    list << widenArgb1555Field(d, PoolArgb1555Red16, 9, true, 4, PoolByte2);
    list << widenArgb1555Field(d, PoolArgb1555Green16, 6, true, 1, PoolByte1);
    list << widenArgb1555Field(d, PoolArgb1555Blue16, 3, false, 2, PoolByte0);
    return list;
}

constexpr InstructionList expandA1R5G5B5() {
    InstructionList list;
    list << expandArgb1555Pair(mm0, false, mm3) << expandArgb1555Pair(mm0, true, mm2)
         << movq(mm0, mm3);
    list << expandArgb1555Pair(mm1, false, mm7) << expandArgb1555Pair(mm1, true, mm3)
         << movq(mm1, mm2) << movq(mm2, mm7);
    return list;
}

// Each nibble n becomes 17 * n in place.
constexpr InstructionList expandA4R4G4B4() {
    InstructionList list;
    struct Half {
        Mm d, source;
        bool high;
    };
    const Half halves[4] = {
        {mm5, mm0, false}, {mm6, mm0, true}, {mm2, mm1, false}, {mm3, mm1, true}};
    for (const Half &h : halves) {
        list << pandn(h.d, h.d) << (h.high ? punpckhbw(h.d, h.source) : punpcklbw(h.d, h.source))
             << movq(mm4, h.d) << pand(h.d, PoolWordNibble3) << pand(mm4, PoolWordNibble2)
             << psrlq(mm4, 4) << por(h.d, mm4) << movq(mm4, h.d) << psrlq(mm4, 4)
             << por(h.d, mm4);
    }
    list << movq(mm0, mm5) << movq(mm1, mm6);
    return list;
}

// 24 bytes (pixel k at bytes 3k..3k+2, R first) to one pixel per dword.
constexpr InstructionList expandB8G8R8() {
    InstructionList list;
    // pixels 0 and 1
    list << movq(mm5, mm0) << movq(mm6, mm0) << pand(mm0, PoolBytes0to2) << psllq(mm5, 8)
         << pand(mm5, PoolQwordBytes4to6) << por(mm0, mm5) << por(mm0, PoolByte3);
    // pixels 2 and 3
    list << psrlq(mm6, 48) << movq(mm5, mm1) << movq(mm7, mm1) << movq(mm1, mm6)
         << psllq(mm5, 16) << pand(mm5, PoolQwordByte2) << por(mm1, mm5) << movq(mm5, mm7)
         << psllq(mm5, 24) << pand(mm5, PoolQwordBytes4to6) << por(mm1, mm5)
         << por(mm1, PoolByte3);
    // pixels 4 and 5
    list << movq(mm6, mm2) << psrlq(mm7, 32) << movq(mm5, mm7) << pand(mm7, PoolBytes0to2)
         << movq(mm2, mm7) << psllq(mm5, 8) << pand(mm5, PoolQwordByte4) << por(mm2, mm5)
         << movq(mm7, mm6) << psllq(mm6, 40) << pand(mm6, PoolQwordBytes5to6) << por(mm2, mm6)
         << movq(mm5, mm7) << por(mm2, PoolByte3);
    // pixels 6 and 7
    list << psrlq(mm5, 16) << pand(mm5, PoolBytes0to2) << psrlq(mm7, 8)
         << pand(mm7, PoolQwordBytes4to6) << movq(mm3, PoolByte3) << por(mm3, mm5)
         << por(mm3, mm7);
    for (Mm r : kPivotRegisters) {
        list << redBlueExchange(r);
    }
    return list;
}

constexpr InstructionList expandA8B8G8R8() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << redBlueExchange(r);
    }
    return list;
}

// Rotates each dword right by 8 bits: alpha from byte 0 to byte 3.
constexpr InstructionList expandR8G8B8A8() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << movq(mm4, r) << pslld(mm4, 24) << psrld(r, 8) << por(r, mm4);
    }
    return list;
}

constexpr InstructionList expandX8B8G8R8() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << redBlueExchange(r);
    }
    for (Mm r : kPivotRegisters) {
        list << por(r, PoolByte3);
    }
    return list;
}

// ---- Direct fragments: the same instructions on mm0-mm3 ---------------------

// L8 or L8_B to L4A4: (v & 0xF0) | 0x0F.
constexpr InstructionList directLuminanceToL4A4() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << por(r, PoolLowNibbles);
    }
    return list;
}

// L4A4 to L8 or L8_B: 17 * l.
constexpr InstructionList directL4A4ToLuminance() {
    InstructionList list;
    list << movq(mm5, PoolHighNibbles);
    for (Mm r : kPivotRegisters) {
        list << pand(r, mm5) << movq(mm4, r) << psrlq(mm4, 4) << por(r, mm4);
    }
    return list;
}

// A8 to L4A4: 0xF0 | (v >> 4).
constexpr InstructionList directA8ToL4A4() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << psrlq(r, 4) << pand(r, PoolLowNibbles) << por(r, PoolHighNibbles);
    }
    return list;
}

// A8B8G8R8 to X8B8G8R8: v | 0xFF000000.
constexpr InstructionList directA8B8G8R8ToX8B8G8R8() {
    InstructionList list;
    for (Mm r : kPivotRegisters) {
        list << por(r, PoolByte3);
    }
    return list;
}

}  // namespace stages

// ---- The stages by name, with their lengths ----------------------------------

enum class Stage : uint8_t {
    None,  // no code (the pivot format needs neither expansion nor reduction)
    ExpandL8,
    ExpandL8B,
    ExpandL4A4,
    ExpandA8,
    ExpandR5G6B5,
    ExpandA1R5G5B5,
    ExpandA4R4G4B4,
    ExpandB8G8R8,
    ExpandA8B8G8R8,
    ExpandR8G8B8A8,
    ExpandX8B8G8R8,
    ReduceL8,
    ReduceL4A4,
    ReduceL8B,
    ReduceA8,
    ReduceR5G6B5,
    ReduceA1R5G5B5,
    ReduceA4R4G4B4,
    ReduceRaw16,
    ReduceB8G8R8,
    ReduceA8B8G8R8,
    ReduceX8B8G8R8,
    DirectLuminanceToL4A4,
    DirectL4A4ToLuminance,
    DirectA8ToL4A4,
    DirectA8B8G8R8ToX8B8G8R8,
    Count,
};

constexpr uint32_t kStageCount = static_cast<uint32_t>(Stage::Count);

constexpr InstructionList stageInstructions(Stage stage) {
    switch (stage) {
    case Stage::None: return InstructionList{};
    case Stage::ExpandL8: return stages::expandL8();
    case Stage::ExpandL8B: return stages::expandL8B();
    case Stage::ExpandL4A4: return stages::expandL4A4();
    case Stage::ExpandA8: return stages::expandA8();
    case Stage::ExpandR5G6B5: return stages::expandR5G6B5();
    case Stage::ExpandA1R5G5B5: return stages::expandA1R5G5B5();
    case Stage::ExpandA4R4G4B4: return stages::expandA4R4G4B4();
    case Stage::ExpandB8G8R8: return stages::expandB8G8R8();
    case Stage::ExpandA8B8G8R8: return stages::expandA8B8G8R8();
    case Stage::ExpandR8G8B8A8: return stages::expandR8G8B8A8();
    case Stage::ExpandX8B8G8R8: return stages::expandX8B8G8R8();
    case Stage::ReduceL8: return stages::reduceToL8();
    case Stage::ReduceL4A4: return stages::reduceToL4A4();
    case Stage::ReduceL8B: return stages::reduceToL8B();
    case Stage::ReduceA8: return stages::reduceToA8();
    case Stage::ReduceR5G6B5: return stages::reduceToR5G6B5();
    case Stage::ReduceA1R5G5B5: return stages::reduceToA1R5G5B5();
    case Stage::ReduceA4R4G4B4: return stages::reduceToA4R4G4B4();
    case Stage::ReduceRaw16: return stages::reduceToRaw16();
    case Stage::ReduceB8G8R8: return stages::reduceToB8G8R8();
    case Stage::ReduceA8B8G8R8: return stages::reduceToA8B8G8R8();
    case Stage::ReduceX8B8G8R8: return stages::reduceToX8B8G8R8();
    case Stage::DirectLuminanceToL4A4: return stages::directLuminanceToL4A4();
    case Stage::DirectL4A4ToLuminance: return stages::directL4A4ToLuminance();
    case Stage::DirectA8ToL4A4: return stages::directA8ToL4A4();
    case Stage::DirectA8B8G8R8ToX8B8G8R8: return stages::directA8B8G8R8ToX8B8G8R8();
    case Stage::Count: break;
    }
    return InstructionList{};
}

// Every stage's list, built once at compile time.
struct StageLibrary {
    InstructionList lists[kStageCount];
};

constexpr StageLibrary buildStageLibrary() {
    StageLibrary library{};
    for (uint32_t s = 0; s < kStageCount; ++s) {
        library.lists[s] = stageInstructions(static_cast<Stage>(s));
    }
    return library;
}

inline constexpr StageLibrary kStageLibrary = buildStageLibrary();

constexpr const InstructionList &stageList(Stage stage) {
    return kStageLibrary.lists[static_cast<uint32_t>(stage)];
}

constexpr uint32_t stageLength(Stage stage) { return stageList(stage).byteLength(); }

// A stage longer than a list holds would encode to nothing.
constexpr bool everyStageFitsItsList() {
    for (uint32_t k = 0; k < kStageCount; ++k)
        if (stageList(static_cast<Stage>(k)).overflowed()) return false;
    return true;
}
static_assert(everyStageFitsItsList(), "no stage overflows its instruction list");

static_assert(stageLength(Stage::ExpandL8) == 188, "expansion of L8");
static_assert(stageLength(Stage::ExpandL8B) == 172, "expansion of L8_B");
static_assert(stageLength(Stage::ExpandL4A4) == 235, "expansion of L4A4");
static_assert(stageLength(Stage::ExpandA8) == 126, "expansion of A8");
static_assert(stageLength(Stage::ExpandR5G6B5) == 423, "expansion of R5G6B5");
static_assert(stageLength(Stage::ExpandA1R5G5B5) == 537, "expansion of A1R5G5B5");
static_assert(stageLength(Stage::ExpandA4R4G4B4) == 166, "expansion of A4R4G4B4");
static_assert(stageLength(Stage::ExpandB8G8R8) == 345, "expansion of B8G8R8");
static_assert(stageLength(Stage::ExpandA8B8G8R8) == 164, "expansion of A8B8G8R8");
static_assert(stageLength(Stage::ExpandR8G8B8A8) == 56, "expansion of R8G8B8A8");
static_assert(stageLength(Stage::ExpandX8B8G8R8) == 192, "expansion of X8B8G8R8");
static_assert(stageLength(Stage::ReduceL8) == 260, "reduction to L8");
static_assert(stageLength(Stage::ReduceL4A4) == 273, "reduction to L4A4");
static_assert(stageLength(Stage::ReduceL8B) == 263, "reduction to L8_B");
static_assert(stageLength(Stage::ReduceA8) == 83, "reduction to A8");
static_assert(stageLength(Stage::ReduceR5G6B5) == 265, "reduction to R5G6B5");
static_assert(stageLength(Stage::ReduceA1R5G5B5) == 321, "reduction to A1R5G5B5");
static_assert(stageLength(Stage::ReduceA4R4G4B4) == 365, "reduction to A4R4G4B4");
static_assert(stageLength(Stage::ReduceRaw16) == 288, "reduction to RAW16");
static_assert(stageLength(Stage::ReduceB8G8R8) == 181, "reduction to B8G8R8");
static_assert(stageLength(Stage::ReduceA8B8G8R8) == 164, "reduction to A8B8G8R8");
static_assert(stageLength(Stage::ReduceX8B8G8R8) == 195, "reduction to X8B8G8R8");
static_assert(stageLength(Stage::DirectLuminanceToL4A4) == 28, "L8 to L4A4");
static_assert(stageLength(Stage::DirectL4A4ToLuminance) == 59, "L4A4 to L8");
static_assert(stageLength(Stage::DirectA8ToL4A4) == 72, "A8 to L4A4");
static_assert(stageLength(Stage::DirectA8B8G8R8ToX8B8G8R8) == 28, "A8B8G8R8 to X8B8G8R8");

}  // namespace hox
