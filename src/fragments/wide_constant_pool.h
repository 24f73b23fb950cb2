// The constants of the wide tiers: 32-byte entries, each a 16-byte lane
// pattern stored twice, 32-byte aligned. SSE2 fragments read the first 16
// bytes of an entry, AVX2 fragments all 32; both address it absolutely.
#pragma once

#include <cstdint>

#include "fragments/instruction_encoder.h"

namespace hox {

enum WidePoolEntry : uint8_t {
    WideByte0,            // 0x000000FF in each dword
    WideByte2,            // 0x00FF0000
    WideByte3,            // 0xFF000000
    WideBytes1And3,       // 0xFF00FF00
    WideAllOnes,          // every bit
    WideRgb565Red,        // 0x0000F800: bits 15-11 of each dword
    WideArgb1555Alpha,    // 0x00008000
    WideWordRgb565Blue,   // 0x001F in each word
    WideWordRgb565Green,  // 0x07E0 in each word
    WideWordHighByte,     // 0xFF00 in each word
    WideWordLowByte,      // 0x00FF in each word
    WideWord1555Green,    // 0x03E0 in each word
    WideSevens,           // 0x07 in every byte
    WideLowNibbles,       // 0x0F in every byte
    WideHighNibbles,      // 0xF0 in every byte
    WideGrayWeight,       // 0x00000055 in each dword
    WideGreenTop6,        // 0x0000FC00: the six green bits R5G6B5 keeps
    WideMaddArgb1555,     // words 1, 1024: blue + red << 10
    WideRedBlueTop5,      // 0x00F800F8: the five red and blue bits R5G6B5 keeps
    WideMaddRgb565At5,    // words 4, 8192: (blue << 5) + (red << 16) by pmaddwd
    WideAllButByte1,      // 0xFFFF00FF
    // 0x00FFFFFF in the even dwords (low halves of qwords), in the odd ones.
    WideEvenDwords24,
    WideOddDwords24,
    WideLowSixBytes,      // 0xFF in bytes 0-5 of each lane
    // pmulhuw factors that widen a field at the top of a word, or just below
    // it, to 8 bits with its top bits repeated below (x << 3 | x >> 2 and so on).
    WideWiden5From11,     // 264 in each word: a 5-bit field at bits 15-11
    WideWiden6From5,      // 8320: a 6-bit field at bits 10-5
    WideWiden5From10,     // 528: a 5-bit field at bits 14-10
    WideWiden5From5,      // 16896: a 5-bit field at bits 9-5
    WideWordRgb565Red,    // 0xF800 in each word
    WideWord1555Red,      // 0x7C00 in each word
    // B8G8R8: mask of pixel k's three bytes once spread to dword k.
    WideSpread24Dword0,
    WideSpread24Dword1,
    WideSpread24Dword2,
    WideSpread24Dword3,
    // pshufb masks (AVX2 tier).
    WideShuffleRedBlue,      // exchanges bytes 0 and 2 of each dword
    WideShuffleSpread24,     // 4 packed R,G,B pixels to B,G,R,0 dwords
    WideShufflePack24,       // B,G,R,A dwords to 4 packed R,G,B pixels
    // vpermd indices 0, 4, 1, 5, 2, 6, 3, 7 (one 32-byte pattern, not two lanes):
    // puts bytes packed from two lanes of four registers back in pixel order.
    WideDwordOrderAfterPack,
    // R5G6B5 by two multiply-adds (SSSE3): the bits kept, 0x00F8FCF8; the
    // byte weights 1, 64, 64, 0; the word weights 32, 1024; the pshufb mask
    // taking bytes 1 and 2 of each dword to the lane's low 8 bytes.
    WideRgb565KeptBits,
    WideMaddBytesRgb565,
    WideMaddWordsRgb565At8,
    WideShuffleRgb565Words,
    kWidePoolEntryCount,
};

struct WideConstantPool {
    struct alignas(32) Entry {
        uint8_t bytes[kWidePoolEntryBytes];
    };
    Entry entries[kWidePoolEntryCount];
};
static_assert(sizeof(WideConstantPool::Entry) == kWidePoolEntryBytes, "32-byte entries");

extern const WideConstantPool kWideConstantPool;

// Absolute address of the wide pool's first entry: 32-bit routines encode it in
// their pool operands, 64-bit ones load it into their pool base register.
uint64_t wideConstantPoolAddress();

}  // namespace hox
