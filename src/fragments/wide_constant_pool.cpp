#include "fragments/wide_constant_pool.h"

namespace hox {
namespace {

using Entry = WideConstantPool::Entry;

// Both halves must match because AVX2 byte shuffles work within each 128-bit lane.
constexpr Entry fromLane(const uint8_t (&lane)[16]) {
    Entry e{};
    for (uint32_t i = 0; i < 32; ++i) e.bytes[i] = lane[i % 16];
    return e;
}
// Little-endian: 0x00FF0000 puts 0xFF in bytes 2, 6, 10 and 14.
constexpr Entry dwords(uint32_t v) {
    uint8_t lane[16] = {};
    for (uint32_t i = 0; i < 16; ++i) lane[i] = static_cast<uint8_t>(v >> (8 * (i % 4)));
    return fromLane(lane);
}
constexpr Entry qwords(uint64_t v) {
    uint8_t lane[16] = {};
    for (uint32_t i = 0; i < 16; ++i) lane[i] = static_cast<uint8_t>(v >> (8 * (i % 8)));
    return fromLane(lane);
}
constexpr Entry words(uint16_t v) { return dwords(v | (static_cast<uint32_t>(v) << 16)); }
constexpr Entry bytes(uint8_t v) { return dwords(0x01010101u * v); }
// Three 0xFF bytes starting at `first`, zero elsewhere.
constexpr Entry threeBytesAt(uint32_t first) {
    // first may be at most 13, or the writes leave the lane.
    uint8_t lane[16] = {};
    for (uint32_t i = first; i < first + 3; ++i) lane[i] = 0xFF;
    return fromLane(lane);
}
// A pshufb mask: lane byte i takes source byte `from[i]` (0x80: zero).
constexpr Entry shuffle(const uint8_t (&from)[16]) { return fromLane(from); }

constexpr uint8_t Z = 0x80;
constexpr uint8_t kRedBlue[16] = {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15};
// Packed pixel k holds R, G, B at bytes 3k, 3k+1, 3k+2; dword k wants B, G, R, 0.
constexpr uint8_t kSpread24[16] = {2, 1, 0, Z, 5, 4, 3, Z, 8, 7, 6, Z, 11, 10, 9, Z};
constexpr uint8_t kPack24[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, Z, Z, Z, Z};
constexpr uint8_t kRgb565Words[16] = {1, 2, 5, 6, 9, 10, 13, 14, Z, Z, Z, Z, Z, Z, Z, Z};

constexpr WideConstantPool buildPool() {
    WideConstantPool p{};
    p.entries[WideByte0] = dwords(0x000000FF);
    p.entries[WideByte2] = dwords(0x00FF0000);
    p.entries[WideByte3] = dwords(0xFF000000);
    p.entries[WideBytes1And3] = dwords(0xFF00FF00);
    p.entries[WideAllOnes] = dwords(0xFFFFFFFF);
    p.entries[WideRgb565Red] = dwords(0x0000F800);
    p.entries[WideArgb1555Alpha] = dwords(0x00008000);
    p.entries[WideWordRgb565Blue] = words(0x001F);
    p.entries[WideWordRgb565Green] = words(0x07E0);
    p.entries[WideWordHighByte] = words(0xFF00);
    p.entries[WideWordLowByte] = words(0x00FF);
    p.entries[WideWord1555Green] = words(0x03E0);
    p.entries[WideSevens] = bytes(0x07);
    p.entries[WideLowNibbles] = bytes(0x0F);
    p.entries[WideHighNibbles] = bytes(0xF0);
    p.entries[WideGrayWeight] = dwords(0x00000055);
    p.entries[WideGreenTop6] = dwords(0x0000FC00);
    p.entries[WideMaddArgb1555] = dwords(0x04000001);
    p.entries[WideRedBlueTop5] = dwords(0x00F800F8);
    p.entries[WideMaddRgb565At5] = dwords(0x20000004);
    p.entries[WideAllButByte1] = dwords(0xFFFF00FF);
    p.entries[WideEvenDwords24] = qwords(0x0000000000FFFFFFull);
    p.entries[WideOddDwords24] = qwords(0x00FFFFFF00000000ull);
    {
        uint8_t lane[16] = {};
        for (uint32_t i = 0; i < 6; ++i) lane[i] = 0xFF;
        p.entries[WideLowSixBytes] = fromLane(lane);
    }
    p.entries[WideWiden5From11] = words(264);
    p.entries[WideWiden6From5] = words(8320);
    p.entries[WideWiden5From10] = words(528);
    p.entries[WideWiden5From5] = words(16896);
    p.entries[WideWordRgb565Red] = words(0xF800);
    p.entries[WideWord1555Red] = words(0x7C00);
    for (uint32_t k = 0; k < 4; ++k) p.entries[WideSpread24Dword0 + k] = threeBytesAt(4 * k);
    p.entries[WideShuffleRedBlue] = shuffle(kRedBlue);
    p.entries[WideShuffleSpread24] = shuffle(kSpread24);
    p.entries[WideShufflePack24] = shuffle(kPack24);
    const uint8_t order[8] = {0, 4, 1, 5, 2, 6, 3, 7};
    for (uint32_t k = 0; k < 8; ++k) p.entries[WideDwordOrderAfterPack].bytes[4 * k] = order[k];
    p.entries[WideRgb565KeptBits] = dwords(0x00F8FCF8);
    p.entries[WideMaddBytesRgb565] = dwords(0x00404001);
    p.entries[WideMaddWordsRgb565At8] = dwords(0x04000020);
    p.entries[WideShuffleRgb565Words] = shuffle(kRgb565Words);
    return p;
}

}  // namespace

alignas(32) const WideConstantPool kWideConstantPool = buildPool();

uint64_t wideConstantPoolAddress() {
    return reinterpret_cast<uintptr_t>(&kWideConstantPool.entries[0]);
}

}  // namespace hox
