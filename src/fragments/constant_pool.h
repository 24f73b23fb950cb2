// The constant pool: 33 read-only qwords that conversion fragments address by
// absolute 32-bit address. "Each dword" means both halves of the qword hold
// the value, "each word" all four quarters.
#pragma once

#include <cstdint>

namespace hox {

// Entries in pool order; an entry's qword lies at pool address + 8 * entry.
enum PoolEntry : uint8_t {
    PoolArgb1555Blue,      // bits 4-0 of each dword
    PoolArgb1555Green,     // bits 9-5 of each dword
    PoolArgb1555RedAlpha,  // bits 15-10 of each dword
    PoolAlphaBias127,      // 127 in byte 3 of each dword
    PoolAlphaBias254,      // 254 in byte 3 of each dword
    PoolWord0,             // low word of the qword
    PoolBytes0to2,         // bytes 0-2 of the qword
    PoolDword0,            // low dword of the qword
    PoolWhiteRgb,          // bytes 0-2 of each dword
    PoolLowWords,          // low word of each dword
    PoolByte0,             // byte 0 of each dword
    PoolBytes1to3,         // bytes 1-3 of each dword
    PoolBytes1And3,        // bytes 1 and 3 of each dword
    PoolByte1,             // byte 1 of each dword
    PoolQwordByte2,        // byte 2 of the qword
    PoolByte2,             // byte 2 of each dword
    PoolByte3,             // byte 3 (alpha) of each dword
    PoolQwordByte4,        // byte 4 of the qword
    PoolQwordBytes4to6,    // bytes 4-6 of the qword
    PoolQwordBytes5to6,    // bytes 5-6 of the qword
    PoolQwordWord3,        // top word of the qword
    PoolRgb565Blue,        // bits 4-0 of each dword (a separate entry)
    PoolRgb565Green,       // bits 10-5 of each dword
    PoolRgb565Red,         // bits 15-11 of each dword
    PoolSevens,            // 7 in every byte
    PoolWordNibble3,       // bits 15-12 of each word
    PoolWordNibble2,       // bits 11-8 of each word
    PoolLowNibbles,        // low nibble of every byte
    PoolHighNibbles,       // high nibble of every byte
    PoolArgb1555Red16,     // bits 14-10 of each word
    PoolArgb1555Green16,   // bits 9-5 of each word
    PoolArgb1555Blue16,    // bits 4-0 of each word
    PoolGrayWeight,        // 85 in the low word of each dword
    kPoolEntryCount,
};

struct ConstantPool {
    alignas(8) uint64_t qwords[kPoolEntryCount];
};
static_assert(kPoolEntryCount == 33, "the pool holds 33 qwords");
static_assert(sizeof(ConstantPool) == 33 * 8, "no padding between the qwords");

inline constexpr ConstantPool kConstantPoolValues = {{
    0x0000001F0000001Full,  // PoolArgb1555Blue
    0x000003E0000003E0ull,  // PoolArgb1555Green
    0x0000FC000000FC00ull,  // PoolArgb1555RedAlpha
    0x7F0000007F000000ull,  // PoolAlphaBias127
    0xFE000000FE000000ull,  // PoolAlphaBias254
    0x000000000000FFFFull,  // PoolWord0
    0x0000000000FFFFFFull,  // PoolBytes0to2
    0x00000000FFFFFFFFull,  // PoolDword0
    0x00FFFFFF00FFFFFFull,  // PoolWhiteRgb
    0x0000FFFF0000FFFFull,  // PoolLowWords
    0x000000FF000000FFull,  // PoolByte0
    0xFFFFFF00FFFFFF00ull,  // PoolBytes1to3
    0xFF00FF00FF00FF00ull,  // PoolBytes1And3
    0x0000FF000000FF00ull,  // PoolByte1
    0x0000000000FF0000ull,  // PoolQwordByte2
    0x00FF000000FF0000ull,  // PoolByte2
    0xFF000000FF000000ull,  // PoolByte3
    0x000000FF00000000ull,  // PoolQwordByte4
    0x00FFFFFF00000000ull,  // PoolQwordBytes4to6
    0x00FFFF0000000000ull,  // PoolQwordBytes5to6
    0xFFFF000000000000ull,  // PoolQwordWord3
    0x0000001F0000001Full,  // PoolRgb565Blue
    0x000007E0000007E0ull,  // PoolRgb565Green
    0x0000F8000000F800ull,  // PoolRgb565Red
    0x0707070707070707ull,  // PoolSevens
    0xF000F000F000F000ull,  // PoolWordNibble3
    0x0F000F000F000F00ull,  // PoolWordNibble2
    0x0F0F0F0F0F0F0F0Full,  // PoolLowNibbles
    0xF0F0F0F0F0F0F0F0ull,  // PoolHighNibbles
    0x7C007C007C007C00ull,  // PoolArgb1555Red16
    0x03E003E003E003E0ull,  // PoolArgb1555Green16
    0x001F001F001F001Full,  // PoolArgb1555Blue16
    0x0000005500000055ull,  // PoolGrayWeight
}};

// The pool in read-only memory; generated routines refer to it for the life
// of the library.
extern const ConstantPool kConstantPool;

// Absolute address of the pool's first qword, as fragments encode it.
uint32_t constantPoolAddress();

}  // namespace hox
