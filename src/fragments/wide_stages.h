// The conversion stages of the wide tiers, written once as lists of wide
// instructions; the SSE2 tier encodes them on xmm registers, the AVX2 tier
// on ymm registers, where every stage works on each 128-bit lane alone.
//
// A step of one lane carries 16 pixels. The pivot layout holds them as
// 0xAARRGGBB dwords, pixels 0-3 in register 0, 4-7 in 1, 8-11 in 2, 12-15
// in 3. An expansion turns a format's loaded registers (bits per pixel / 8 of
// them: 16 bytes each, in order) into the pivot layout; a reduction turns the
// pivot layout into the target format's registers, from register 0 on.
// Registers 4-7 are scratch. The stages compute exactly what the MMX stages
// compute, pixel by pixel. SSE2's B8G8R8 stages are the exception to the
// register hand-over: they load or store the step's bytes themselves (see
// expansionLoadsItself), at [esi] and [edi] or a displacement from them.
//
// `ssse3` lists may use the SSSE3 and SSE4.1 forms (the AVX2 tier has them).
#pragma once

#include <cstdint>

#include "fragments/instruction_encoder.h"
#include "fragments/wide_constant_pool.h"

namespace hox {

enum class WideExpansion : uint8_t {
    None,  // A8R8G8B8: already the pivot layout
    L8,    // also L8_B
    A8,
    R5G6B5,
    A1R5G5B5,
    A4R4G4B4,
    B8G8R8,
    A8B8G8R8,
    X8B8G8R8,
    R8G8B8A8,
};

enum class WideReduction : uint8_t {
    None,  // A8R8G8B8
    L8,    // also L8_B
    L4A4,
    A8,
    R5G6B5,
    A1R5G5B5,
    A4R4G4B4,
    B8G8R8,
    A8B8G8R8,
    X8B8G8R8,
};

namespace wide_stages {

using namespace vector;
using List = InstructionList;

constexpr Xmm kPivot[4] = {xmm0, xmm1, xmm2, xmm3};

// Exchanges bytes 0 and 2 of each dword of r; under ssse3, xmm7 holds the
// WideShuffleRedBlue mask. SSE2: the words of each dword exchanged put red
// and blue in place; the other two bytes come from r as it was.
constexpr List redBlueExchange(Xmm r, bool ssse3) {
    List l;
    if (ssse3) return l << pshufb(r, xmm7);
    l << pshuflw(xmm4, r, 0xB1) << pshufhw(xmm4, xmm4, 0xB1) << pand(xmm4, WideWordLowByte)
      << pand(r, WideBytes1And3) << por(r, xmm4);
    return l;
}

constexpr List loadRedBlueMask(bool ssse3) {
    List l;
    if (ssse3) l << movdqa(xmm7, WideShuffleRedBlue);
    return l;
}

// SSE2: the masks of a red and blue exchange by word shuffles (see the
// B8G8R8 stages), in registers 6 and 7.
constexpr List redBlueMasksSse2() {
    List l;
    l << movdqa(xmm6, WideBytes1And3) << movdqa(xmm7, WideAllButByte1);
    return l;
}

// ---- Expansions --------------------------------------------------------------

// 16 bytes in register 0 to (255, v, v, v).
constexpr List expandL8() {
    List l;
    l << movdqa(xmm6, xmm0) << movdqa(xmm2, xmm0) << punpcklbw(xmm0, xmm0)  // words v,v: B, G
      << punpckhbw(xmm2, xmm2) << movdqa(xmm4, xmm6) << punpcklbw(xmm4, WideAllOnes)  // v, 255: R, A
      << punpckhbw(xmm6, WideAllOnes) << movdqa(xmm1, xmm0) << punpcklwd(xmm0, xmm4)
      << punpckhwd(xmm1, xmm4) << movdqa(xmm3, xmm2) << punpcklwd(xmm2, xmm6)
      << punpckhwd(xmm3, xmm6);
    return l;
}

// 16 bytes in register 0 to (v, 255, 255, 255).
constexpr List expandA8() {
    List l;
    l << pcmpeqb(xmm7, xmm7) << movdqa(xmm4, xmm7) << punpcklbw(xmm4, xmm0)  // 255, v: R, A
      << movdqa(xmm5, xmm7) << punpckhbw(xmm5, xmm0) << movdqa(xmm0, xmm7)
      << punpcklwd(xmm0, xmm4) << movdqa(xmm1, xmm7) << punpckhwd(xmm1, xmm4)
      << movdqa(xmm2, xmm7) << punpcklwd(xmm2, xmm5) << movdqa(xmm3, xmm7)
      << punpckhwd(xmm3, xmm5);
    return l;
}

// Interleaves the words of xmm4 (low halves) and xmm5 (high halves) into two
// pivot registers; `low` may be the register the words came from.
constexpr List interleaveWordHalves(Xmm low, Xmm high) {
    List l;
    l << movdqa(high, xmm4) << punpckhwd(high, xmm5) << movdqa(low, xmm4) << punpcklwd(low, xmm5);
    return l;
}

// A field of k bits widens to 8 by repeating its top bits below it: for
// x = field << s, pmulhuw by 2^(16 - s) * (2^(8-k) + 2^(8-2k)) gives
// x << (8 - k) | x >> (2k - 8) exactly (8.25x for 5 bits, 4.0625x for 6).

// B8 of the low five bits of each word of w, in xmm4.
constexpr List widenBlueWords(Xmm w) {
    List l;
    l << movdqa(xmm4, w) << psllw(xmm4, 11) << pmulhuw(xmm4, WideWiden5From11);
    return l;
}

// Eight R5G6B5 pixels in w to two pivot registers.
constexpr List expandRgb565Block(Xmm w, Xmm low, Xmm high) {
    List l;
    l << widenBlueWords(w);
    l << movdqa(xmm5, w) << pand(xmm5, WideWordRgb565Green) << pmulhuw(xmm5, WideWiden6From5)
      << psllw(xmm5, 8) << por(xmm4, xmm5);  // G8 << 8 | B8
    l << movdqa(xmm5, w) << pand(xmm5, WideWordRgb565Red) << pmulhuw(xmm5, WideWiden5From11)
      << por(xmm5, WideWordHighByte);  // 255 << 8 | R8
    l << interleaveWordHalves(low, high);
    return l;
}

// Eight A1R5G5B5 pixels in w to two pivot registers.
constexpr List expandArgb1555Block(Xmm w, Xmm low, Xmm high) {
    List l;
    l << widenBlueWords(w);
    l << movdqa(xmm5, w) << pand(xmm5, WideWord1555Green) << pmulhuw(xmm5, WideWiden5From5)
      << psllw(xmm5, 8) << por(xmm4, xmm5);  // G8 << 8 | B8
    l << movdqa(xmm5, w) << pand(xmm5, WideWord1555Red) << pmulhuw(xmm5, WideWiden5From10)
      << movdqa(xmm6, w) << psraw(xmm6, 15) << pand(xmm6, WideWordHighByte)
      << por(xmm5, xmm6);  // A8 << 8 | R8
    l << interleaveWordHalves(low, high);
    return l;
}

// Eight A4R4G4B4 pixels in w to two pivot registers: every nibble n to 17n.
constexpr List expandArgb4444Block(Xmm w, Xmm low, Xmm high) {
    List l;
    l << movdqa(xmm4, w) << pand(xmm4, WideLowNibbles)                          // bytes b, r
      << movdqa(xmm5, w) << psrlw(xmm5, 4) << pand(xmm5, WideLowNibbles)        // bytes g, a
      << movdqa(xmm6, xmm4) << psllw(xmm6, 4) << por(xmm4, xmm6) << movdqa(xmm6, xmm5)
      << psllw(xmm6, 4) << por(xmm5, xmm6) << movdqa(high, xmm4) << punpckhbw(high, xmm5)
      << movdqa(low, xmm4) << punpcklbw(low, xmm5);
    return l;
}

// Sixteen 16-bit pixels in registers 0 and 1; the second half first, so
// that register 1 is free when the first half needs it.
template <typename Block>
constexpr List expandWords(Block block) {
    List l;
    l << block(xmm1, xmm2, xmm3) << block(xmm0, xmm0, xmm1);
    return l;
}

// 48 bytes (pixel k at bytes 3k..3k+2, R first) in registers 0-2. (SSE2
// LINEAR routines load their own bytes instead: loadAndExpandB8G8R8Sse2.)
constexpr List expandB8G8R8(bool ssse3) {
    List l;
    // Four groups of 4 pixels, each from byte 0 of its register.
    l << movdqa(xmm3, xmm2) << psrldq(xmm3, 4)                                           // 36-47
      << movdqa(xmm4, xmm1) << psrldq(xmm4, 8) << pslldq(xmm2, 8) << por(xmm2, xmm4)      // 24-35
      << movdqa(xmm4, xmm0) << psrldq(xmm4, 12) << pslldq(xmm1, 4) << por(xmm1, xmm4);    // 12-23
    if (ssse3) {
        l << movdqa(xmm7, WideShuffleSpread24);
        for (Xmm r : kPivot) l << pshufb(r, xmm7) << por(r, WideByte3);
        return l;
    }
    for (Xmm r : kPivot) {
        l << movdqa(xmm4, r) << pslldq(xmm4, 1) << pand(xmm4, WideSpread24Dword1)
          << movdqa(xmm5, r) << pslldq(xmm5, 2) << pand(xmm5, WideSpread24Dword2)
          << por(xmm4, xmm5) << movdqa(xmm5, r) << pslldq(xmm5, 3)
          << pand(xmm5, WideSpread24Dword3) << por(xmm4, xmm5) << pand(r, WideSpread24Dword0)
          << por(r, xmm4);  // R, G, B, 0
        l << redBlueExchange(r, false) << por(r, WideByte3);
    }
    return l;
}

// SSE2, 48 bytes from [esi + base]: the step's own loads. Four loads 3 bytes
// apart hold pixels 0-3 in their first dwords and 4-7 in their last ones;
// unpacking gathers them into two pivot registers, and the same 24 bytes on
// give pixels 8-15. The last load starts a byte early (so that it stays in
// the step's bytes) and is shifted back. Then per register, with the pixel
// as R, G, B, x: the words exchanged give B, x, R, G; ORing 0xFF00FF00 into
// that and 0xFFFF00FF into the pixel and ANDing the two leaves B, G, R, 255.
constexpr List loadAndExpandB8G8R8Sse2(uint8_t base) {
    List l;
    for (uint32_t g = 0; g < 2; ++g) {
        const uint8_t at = static_cast<uint8_t>(base + 24 * g);
        const Xmm low = kPivot[2 * g], high = kPivot[2 * g + 1];
        l << load(xmm4, at) << load(xmm5, static_cast<uint8_t>(at + 3))
          << load(xmm6, static_cast<uint8_t>(at + 6));
        if (g == 0) {
            l << load(xmm7, static_cast<uint8_t>(at + 9));
        } else {
            l << load(xmm7, static_cast<uint8_t>(at + 8)) << psrld(xmm7, 8);
        }
        l << movdqa(low, xmm4) << punpckldq(low, xmm5) << punpckhdq(xmm4, xmm5)
          << movdqa(xmm5, xmm6) << punpckldq(xmm5, xmm7) << punpckhdq(xmm6, xmm7)
          << punpcklqdq(low, xmm5) << movdqa(high, xmm4) << punpckhqdq(high, xmm6);
    }
    l << redBlueMasksSse2();
    for (Xmm r : kPivot)
        l << pshuflw(xmm4, r, 0xB1) << pshufhw(xmm4, xmm4, 0xB1) << por(xmm4, xmm6) << por(r, xmm7)
          << pand(r, xmm4);
    return l;
}

constexpr List exchangeRedBlue(bool ssse3, bool opaque) {
    List l;
    l << loadRedBlueMask(ssse3);
    for (Xmm r : kPivot) {
        l << redBlueExchange(r, ssse3);
        if (opaque) l << por(r, WideByte3);
    }
    return l;
}

// Each dword rotated right by 8 bits: alpha from byte 0 to byte 3.
constexpr List expandR8G8B8A8() {
    List l;
    for (Xmm r : kPivot) l << movdqa(xmm4, r) << pslld(xmm4, 24) << psrld(r, 8) << por(r, xmm4);
    return l;
}

constexpr List expansion(WideExpansion e, bool ssse3) {
    switch (e) {
    case WideExpansion::None: return List{};
    case WideExpansion::L8: return expandL8();
    case WideExpansion::A8: return expandA8();
    case WideExpansion::R5G6B5: return expandWords(expandRgb565Block);
    case WideExpansion::A1R5G5B5: return expandWords(expandArgb1555Block);
    case WideExpansion::A4R4G4B4: return expandWords(expandArgb4444Block);
    case WideExpansion::B8G8R8: return expandB8G8R8(ssse3);
    case WideExpansion::A8B8G8R8: return exchangeRedBlue(ssse3, false);
    case WideExpansion::X8B8G8R8: return exchangeRedBlue(ssse3, true);
    case WideExpansion::R8G8B8A8: return expandR8G8B8A8();
    }
    return List{};
}

// ---- Reductions --------------------------------------------------------------

// 16-bit values in the low word of each dword of the pivot registers to 16
// pixels in registers 0 and 1.
constexpr List packDwordsToWords(bool ssse3) {
    List l;
    if (ssse3) {
        l << packusdw(xmm0, xmm1) << packusdw(xmm2, xmm3);
    } else {
        for (Xmm r : kPivot) l << pslld(r, 16) << psrad(r, 16);  // packssdw saturates signed
        l << packssdw(xmm0, xmm1) << packssdw(xmm2, xmm3);
    }
    l << movdqa(xmm1, xmm2);
    return l;
}

// Byte values (0..255) in the low byte of each dword to 16 bytes in register 0.
constexpr List packDwordsToBytes() {
    List l;
    l << packssdw(xmm0, xmm1) << packssdw(xmm2, xmm3) << packuswb(xmm0, xmm2);
    return l;
}

// (p >> 3) keeps the top five bits of blue in its low word and of red in its
// high word; pmaddwd with words (1, 2^k) gives blue + red << k in the dword.
constexpr List blueAndRedFields(Xmm r, WidePoolEntry madd) {
    List l;
    l << movdqa(xmm4, r) << psrld(xmm4, 3) << pand(xmm4, WideWordRgb565Blue) << pmaddwd(xmm4, madd);
    return l;
}

// (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3).
//
// The fields are kept where they lie and the value is built five bits up:
// pmaddwd moves blue (bits 7-3) to 9-5 and red (bits 23-19) to 20-16; green
// (bits 15-10) is already in place. The masks and multipliers live in
// registers 5-7. SSE2: shifting the value to the top of the dword and
// arithmetically back sign-extends it, so packssdw keeps it.
constexpr List rgb565Constants() {
    List l;
    l << movdqa(xmm5, WideRedBlueTop5) << movdqa(xmm6, WideMaddRgb565At5)
      << movdqa(xmm7, WideGreenTop6);
    return l;
}

constexpr List reduceToR5G6B5Sse2Body() {
    List l;
    for (Xmm r : kPivot)
        l << movdqa(xmm4, r) << pand(xmm4, xmm5) << pmaddwd(xmm4, xmm6) << pand(r, xmm7)
          << por(r, xmm4) << pslld(r, 11) << psrad(r, 16);
    l << packssdw(xmm0, xmm1) << packssdw(xmm2, xmm3) << movdqa(xmm1, xmm2);
    return l;
}

// SSSE3: the value eight bits up, from two multiply-adds, so that a byte
// shuffle packs it. With the kept bits B' = B & 0xF8, G' = G & 0xFC, R' = R &
// 0xF8, pmaddubsw by bytes (1, 64, 64, 0) gives the words B' + 64 G' (at
// most 16376) and 64 R' (at most 15872), no saturation; pmaddwd by (32,
// 1024) gives 32 B' + 2048 G' + 65536 R' = ((R >> 3) << 11 | (G >> 2) << 5
// | (B >> 3)) << 8. pshufb takes bytes 1 and 2 of each dword to the low
// qword, and each two registers' qwords are joined. Every instruction works
// in place: registers 4-7 hold the shuffle mask, the kept bits and the two
// weights.
constexpr List rgb565ConstantsSsse3() {
    List l;
    l << movdqa(xmm4, WideShuffleRgb565Words) << movdqa(xmm5, WideRgb565KeptBits)
      << movdqa(xmm6, WideMaddBytesRgb565) << movdqa(xmm7, WideMaddWordsRgb565At8);
    return l;
}

constexpr List reduceToR5G6B5Ssse3Body() {
    List l;
    for (Xmm r : kPivot) l << pand(r, xmm5) << pmaddubsw(r, xmm6) << pmaddwd(r, xmm7) << pshufb(r, xmm4);
    l << punpcklqdq(xmm0, xmm1) << movdqa(xmm1, xmm2) << punpcklqdq(xmm1, xmm3);
    return l;
}

// AVX2, the pivot layout still in memory (an A8R8G8B8 source in whole
// registers, in order): the same stages with each register's load folded
// into its first, vpand reg, kept bits, [esi + base + 32k]. The multiply
// units are this step's limit; a load of its own would take an issue slot
// beside them for each register.
constexpr List loadAndReduceToR5G6B5Avx2(uint8_t base) {
    List l;
    for (uint32_t k = 0; k < 4; ++k) {
        const Xmm r = kPivot[k];
        l << pandFromSource(r, xmm5, static_cast<uint8_t>(base + 32 * k)) << pmaddubsw(r, xmm6)
          << pmaddwd(r, xmm7) << pshufb(r, xmm4);
    }
    l << punpcklqdq(xmm0, xmm1) << movdqa(xmm1, xmm2) << punpcklqdq(xmm1, xmm3);
    return l;
}

constexpr List reduceToR5G6B5Body(bool ssse3) {
    return ssse3 ? reduceToR5G6B5Ssse3Body() : reduceToR5G6B5Sse2Body();
}

constexpr List rgb565ConstantsFor(bool ssse3) {
    return ssse3 ? rgb565ConstantsSsse3() : rgb565Constants();
}

constexpr List reduceToR5G6B5(bool ssse3) {
    return rgb565ConstantsFor(ssse3) << reduceToR5G6B5Body(ssse3);
}

// (A >= 128) << 15 | (R >> 3) << 10 | (G >> 3) << 5 | (B >> 3).
constexpr List reduceToA1R5G5B5(bool ssse3) {
    List l;
    for (Xmm r : kPivot)
        l << blueAndRedFields(r, WideMaddArgb1555) << movdqa(xmm5, r)
          << pand(xmm5, WideRgb565Red) << psrld(xmm5, 6) << por(xmm4, xmm5)  // green: bits 15-11
          << psrld(r, 16) << pand(r, WideArgb1555Alpha) << por(r, xmm4);
    l << packDwordsToWords(ssse3);
    return l;
}

// q(c) = min(255, c + 7) >> 4 per channel.
constexpr List reduceToA4R4G4B4() {
    List l;
    for (Xmm r : kPivot)
        l << paddusb(r, WideSevens) << pand(r, WideHighNibbles) << psrlw(r, 4)
          << movdqa(xmm4, r) << psrlw(xmm4, 4) << por(r, xmm4) << pand(r, WideWordLowByte);
    l << packuswb(xmm0, xmm1) << packuswb(xmm2, xmm3) << movdqa(xmm1, xmm2);
    return l;
}

// AVX2: 48 bytes R, G, B per pixel in registers 0-2 of each lane. (SSE2
// stores its own bytes: reduceToB8G8R8AndStoreSse2.)
constexpr List reduceToB8G8R8Ssse3() {
    List l;
    l << movdqa(xmm7, WideShufflePack24);
    for (Xmm r : kPivot) l << pshufb(r, xmm7);
    // Each register now holds 12 bytes; join them into three.
    l << movdqa(xmm4, xmm1) << pslldq(xmm4, 12) << por(xmm0, xmm4) << psrldq(xmm1, 4)
      << movdqa(xmm4, xmm2) << pslldq(xmm4, 8) << por(xmm1, xmm4) << psrldq(xmm2, 8)
      << pslldq(xmm3, 4) << por(xmm2, xmm3);
    return l;
}

// SSE2, B8G8R8 from the pivot registers. Per register: the words exchanged
// give R, A, B, G; ORing 0xFF00FF00 into that and 0xFFFF00FF into the pixel
// and ANDing the two leaves R, G, B, 255. The odd dwords' three bytes then
// move down a byte beside the even ones', which leaves six bytes of two
// pixels in each qword (and two zero bytes). Registers 6 and 7 hold the masks.
constexpr List packB8G8R8PairsSse2() {
    List l;
    for (Xmm r : kPivot)
        l << pshuflw(xmm4, r, 0xB1) << pshufhw(xmm4, xmm4, 0xB1) << por(xmm4, xmm6) << por(r, xmm7)
          << pand(r, xmm4) << movdqa(xmm4, r) << pand(xmm4, WideOddDwords24)
          << pand(r, WideEvenDwords24) << psrlq(xmm4, 8) << por(r, xmm4);
    return l;
}

// The 48 bytes stored from [edi + base] by the step itself: each qword where
// its pixels go, its zero bytes overwritten by the next store, and the last
// six bytes as two overlapping dwords, so that nothing beyond the step is
// written.
constexpr List reduceToB8G8R8AndStoreSse2(uint8_t base) {
    List l = packB8G8R8PairsSse2();
    for (uint32_t k = 0; k < 3; ++k)
        l << storeLowQword(static_cast<uint8_t>(base + 12 * k), kPivot[k])
          << storeHighQword(static_cast<uint8_t>(base + 12 * k + 6), kPivot[k]);
    l << storeLowQword(static_cast<uint8_t>(base + 36), xmm3) << movdqa(xmm4, xmm3)
      << psrldq(xmm4, 8) << storeLowDword(static_cast<uint8_t>(base + 42), xmm4) << psrldq(xmm3, 10)
      << storeLowDword(static_cast<uint8_t>(base + 44), xmm3);
    return l;
}

// The same 48 bytes in registers 0-2, for whole-register stores: each
// register's two six-byte halves joined, then the four 12-byte pieces.
constexpr List reduceToB8G8R8RegistersSse2() {
    List l = packB8G8R8PairsSse2();
    for (Xmm r : kPivot)
        l << movdqa(xmm4, r) << psrldq(xmm4, 8) << pslldq(xmm4, 6) << pand(r, WideLowSixBytes)
          << por(r, xmm4);
    l << movdqa(xmm4, xmm1) << pslldq(xmm4, 12) << por(xmm0, xmm4) << psrldq(xmm1, 4)
      << movdqa(xmm4, xmm2) << pslldq(xmm4, 8) << por(xmm1, xmm4) << psrldq(xmm2, 8)
      << pslldq(xmm3, 4) << por(xmm2, xmm3);
    return l;
}

// ((R + G + B) * 85) >> 8 in the low byte of each dword.
constexpr List greyDwords() {
    List l;
    for (Xmm r : kPivot)
        l << movdqa(xmm4, r) << pand(xmm4, WideByte0) << movdqa(xmm5, r) << psrld(xmm5, 8)
          << pand(xmm5, WideByte0) << paddw(xmm4, xmm5) << psrld(r, 16) << pand(r, WideByte0)
          << paddw(r, xmm4) << pmullw(r, WideGrayWeight) << psrld(r, 8);
    return l;
}

constexpr List reduceToL8() { return greyDwords() << packDwordsToBytes(); }

constexpr List reduceToL4A4() {
    return greyDwords() << packDwordsToBytes() << por(xmm0, WideLowNibbles);
}

constexpr List reduceToA8() {
    List l;
    for (Xmm r : kPivot) l << psrld(r, 24);
    return l << packDwordsToBytes();
}

constexpr List reduction(WideReduction r, bool ssse3) {
    switch (r) {
    case WideReduction::None: return List{};
    case WideReduction::L8: return reduceToL8();
    case WideReduction::L4A4: return reduceToL4A4();
    case WideReduction::A8: return reduceToA8();
    case WideReduction::R5G6B5: return reduceToR5G6B5(ssse3);
    case WideReduction::A1R5G5B5: return reduceToA1R5G5B5(ssse3);
    case WideReduction::A4R4G4B4: return reduceToA4R4G4B4();
    case WideReduction::B8G8R8:
        return ssse3 ? reduceToB8G8R8Ssse3() : redBlueMasksSse2() << reduceToB8G8R8RegistersSse2();
    case WideReduction::A8B8G8R8: return exchangeRedBlue(ssse3, false);
    case WideReduction::X8B8G8R8: return exchangeRedBlue(ssse3, true);
    }
    return List{};
}

// SSE2 stages that move their own pixels: the B8G8R8 expansion loads its
// 48 bytes and, where partial stores are allowed (not in the streaming
// form), the B8G8R8 reduction stores them, at byte offsets no whole register
// load or store of the step would use.
constexpr bool expansionLoadsItself(WideExpansion e, bool ssse3) {
    return !ssse3 && e == WideExpansion::B8G8R8;
}
constexpr bool reductionStoresItself(WideReduction r, bool ssse3, bool partialStores) {
    return !ssse3 && partialStores && r == WideReduction::B8G8R8;
}
constexpr List loadAndExpand(WideExpansion e, bool ssse3, uint8_t base) {
    return expansionLoadsItself(e, ssse3) ? loadAndExpandB8G8R8Sse2(base) : expansion(e, ssse3);
}

// A reduction split into the constants it keeps in registers 5-7 (4-7 for
// R5G6B5 under SSSE3) and the rest, for routines that load the constants
// once, before their loops, where nothing else writes those registers. `base` is the step's target
// displacement, for a reduction that stores its own pixels (reductionStoresItself).
constexpr List reductionConstants(WideReduction r, bool ssse3) {
    if (r == WideReduction::R5G6B5) return rgb565ConstantsFor(ssse3);
    if (ssse3) return List{};
    if (r == WideReduction::B8G8R8) return redBlueMasksSse2();
    return List{};
}
constexpr List reductionAfterConstants(WideReduction r, bool ssse3, uint8_t base,
                                       bool partialStores) {
    if (r == WideReduction::R5G6B5) return reduceToR5G6B5Body(ssse3);
    if (ssse3) return reduction(r, ssse3);
    if (r == WideReduction::B8G8R8)
        return partialStores ? reduceToB8G8R8AndStoreSse2(base) : reduceToB8G8R8RegistersSse2();
    return reduction(r, ssse3);
}
constexpr List reductionWithConstants(WideReduction r, bool ssse3, uint8_t base,
                                      bool partialStores) {
    return reductionConstants(r, ssse3) << reductionAfterConstants(r, ssse3, base, partialStores);
}

}  // namespace wide_stages

// Whether the stage treats each dword alone (pixels never move between
// dwords): with such stages on both sides the AVX2 tier loads and stores
// whole 32-byte registers instead of one lane at a time.
constexpr bool expansionKeepsDwords(WideExpansion e) {
    return e == WideExpansion::None || e == WideExpansion::A8B8G8R8 ||
           e == WideExpansion::X8B8G8R8 || e == WideExpansion::R8G8B8A8;
}
constexpr bool reductionKeepsDwords(WideReduction r) {
    return r == WideReduction::None || r == WideReduction::A8B8G8R8 ||
           r == WideReduction::X8B8G8R8;
}

}  // namespace hox
