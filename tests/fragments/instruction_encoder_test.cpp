// The encoder's fixed encodings, one case per form (fragment and glue forms),
// checked at compile time, and the code holder's capacity.
#include "fragments/instruction_encoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace hox;

// One expected encoding. Only the first `length` entries of `bytes` count; the rest are
// zero-filled and not compared. Seven bytes hold the longest form listed, an MMX operation with a
// 32-bit address.
struct Encoding {
    Instruction instruction;
    uint8_t bytes[7];
    uint32_t length;
};

// Pool entries are 8 bytes apart, so entry 10 is at base + 0x50. The base has four different
// bytes, which makes a wrong byte order in an encoded address show up.
constexpr uint32_t kPool =
    0x12345678;  // PoolByte0 (entry 10) lies at 0x123456C8, PoolGrayWeight (32) at 0x12345778

constexpr Encoding kEncodings[] = {
    {movq(mm1, mm0), {0x0F, 0x6F, 0xC8}, 3},
    {movq(mm4, PoolByte0), {0x0F, 0x6F, 0x25, 0xC8, 0x56, 0x34, 0x12}, 7},
    {pand(mm5, PoolArgb1555Blue), {0x0F, 0xDB, 0x2D, 0x78, 0x56, 0x34, 0x12}, 7},
    {por(mm0, PoolGrayWeight), {0x0F, 0xEB, 0x05, 0x78, 0x57, 0x34, 0x12}, 7},
    {paddusb(mm3, PoolSevens), {0x0F, 0xDC, 0x1D, 0x38, 0x57, 0x34, 0x12}, 7},
    {psubusb(mm2, PoolAlphaBias254), {0x0F, 0xD8, 0x15, 0x98, 0x56, 0x34, 0x12}, 7},
    {pandn(mm7, mm7), {0x0F, 0xDF, 0xFF}, 3},
    {paddw(mm0, mm5), {0x0F, 0xFD, 0xC5}, 3},
    {pmullw(mm1, mm6), {0x0F, 0xD5, 0xCE}, 3},
    {packssdw(mm0, mm1), {0x0F, 0x6B, 0xC1}, 3},
    {packuswb(mm0, mm2), {0x0F, 0x67, 0xC2}, 3},
    {punpcklbw(mm4, mm5), {0x0F, 0x60, 0xE5}, 3},
    {punpcklwd(mm0, mm6), {0x0F, 0x61, 0xC6}, 3},
    {punpckhbw(mm6, mm0), {0x0F, 0x68, 0xF0}, 3},
    {punpckhwd(mm4, mm7), {0x0F, 0x69, 0xE7}, 3},
    {psrlw(mm3, 15), {0x0F, 0x71, 0xD3, 0x0F}, 4},
    {psrld(mm6, 8), {0x0F, 0x72, 0xD6, 0x08}, 4},
    {pslld(mm4, 24), {0x0F, 0x72, 0xF4, 0x18}, 4},
    {psrlq(mm6, 48), {0x0F, 0x73, 0xD6, 0x30}, 4},
    {psllq(mm1, 56), {0x0F, 0x73, 0xF1, 0x38}, 4},
    {movdToEax(mm3), {0x0F, 0x7E, 0xD8}, 3},
    {movdFromEax(mm2), {0x0F, 0x6E, 0xD0}, 3},
    {bswapEax(), {0x0F, 0xC8}, 2},
    {shrEax(8), {0xC1, 0xE8, 0x08}, 3},
    {pushEax(), {0x50}, 1},
    {popEax(), {0x58}, 1},
    {nop(), {0x90}, 1},
    {movqFromSource(mm0, 0), {0x0F, 0x6F, 0x06}, 3},
    {movqFromSource(mm3, 24), {0x0F, 0x6F, 0x5E, 0x18}, 4},
    {movqToTarget(0, mm0), {0x0F, 0x7F, 0x07}, 3},
    {movqToTarget(16, mm2), {0x0F, 0x7F, 0x57, 0x10}, 4},
    // Glue.
    {addEdi(-32), {0x81, 0xC7, 0xE0, 0xFF, 0xFF, 0xFF}, 6},
    {addEdi(0x20), {0x81, 0xC7, 0x20, 0x00, 0x00, 0x00}, 6},
    {addEsi(0xFFFFFF80u), {0x81, 0xC6, 0x80, 0xFF, 0xFF, 0xFF}, 6},
    {imulEaxEbx(0xFFFFFFF8u), {0x69, 0xC3, 0xF8, 0xFF, 0xFF, 0xFF}, 6},
    {addEsiEax(), {0x03, 0xF0}, 2},
    {addEsiEbx(), {0x03, 0xF3}, 2},
    // Glue of the wide tiers.
    {imulEcx(4), {0x69, 0xC9, 0x04, 0x00, 0x00, 0x00}, 6},
    {addEdiEax(), {0x03, 0xF8}, 2},
    {pushEsi(), {0x56}, 1},
    {pushEdi(), {0x57}, 1},
    {popEsi(), {0x5E}, 1},
    {popEdi(), {0x5F}, 1},
    {decEdx(), {0x4A}, 1},
    {vzeroupper(), {0xC5, 0xF8, 0x77}, 3},
    {negEax(), {0xF7, 0xD8}, 2},
    {sfence(), {0x0F, 0xAE, 0xF8}, 3},
    {prefetchSource(0x800), {0x0F, 0x18, 0x86, 0x00, 0x08, 0x00, 0x00}, 7},
    {movEcx(0x01020304u), {0xB9, 0x04, 0x03, 0x02, 0x01}, 5},
    {movEdx(0x01020304u), {0xBA, 0x04, 0x03, 0x02, 0x01}, 5},
    // A scratch window on the stack.
    {addEsp(-272), {0x81, 0xC4, 0xF0, 0xFE, 0xFF, 0xFF}, 6},
    {addEdx(143), {0x81, 0xC2, 0x8F, 0x00, 0x00, 0x00}, 6},
    {andEdx(0xFFFFFFF0u), {0x81, 0xE2, 0xF0, 0xFF, 0xFF, 0xFF}, 6},
    {movEdxEsp(), {0x89, 0xE2}, 2},
    {xchgEdiEdx(), {0x87, 0xD7}, 2},
    {xchgEsiEdx(), {0x87, 0xD6}, 2},
    {pushEcx(), {0x51}, 1},
    {popEcx(), {0x59}, 1},
    {decEcx(), {0x49}, 1},
    {jnz(-49), {0x0F, 0x85, 0xCF, 0xFF, 0xFF, 0xFF}, 6},
    {ret(), {0xC3}, 1},
};

constexpr bool encodes(const Encoding &e) {
    uint8_t out[8] = {};
    if (encodeInstruction(e.instruction, fragmentTarget(kPool), out) != e.length) return false;
    if (instructionLength(e.instruction) != e.length) return false;
    for (uint32_t i = 0; i < e.length; ++i) {
        if (out[i] != e.bytes[i]) return false;
    }
    return true;
}

constexpr bool allEncode() {
    for (const Encoding &e : kEncodings) {
        if (!encodes(e)) return false;
    }
    return true;
}
// A wrong row stops the build here but is not named; the test below compares the same rows at run
// time and prints the bytes that differ.
static_assert(allEncode(), "every form has its fixed encoding");

TEST(InstructionEncoder, EveryFormHasItsFixedEncoding) {
    for (const Encoding &e : kEncodings) {
        uint8_t out[8] = {};
        ASSERT_EQ(encodeInstruction(e.instruction, fragmentTarget(kPool), out), e.length);
        EXPECT_EQ(std::vector<uint8_t>(out, out + e.length),
                  std::vector<uint8_t>(e.bytes, e.bytes + e.length));
    }
}

// The code holder writes nothing that does not fit and says so; what it
// holds stays as it was.
TEST(InstructionEncoder, CodeHolderKeepsWithinItsCapacity) {
    // The buffer is two bytes longer than the capacity given to the holder, so a write past 8
    // lands in bytes that the final comparison expects to be zero.
    uint8_t buffer[10] = {};
    CodeHolder out{buffer, 8};
    out.emit(addEdi(8));
    out.emit(pushEcx());
    ASSERT_EQ(out.size, 7u);
    EXPECT_FALSE(out.overflowed);
    out.emit(movEcx(5));  // 5 more bytes do not fit in 8
    EXPECT_TRUE(out.overflowed);
    EXPECT_EQ(out.size, 7u);
    const uint8_t tail[] = {0xC3, 0xC3};
    // Two bytes after seven would make nine, so the append is refused whole rather than cut to the
    // one byte that fits. The single byte that follows fills the holder exactly to 8, which is
    // allowed.
    out.append(tail, 2);
    EXPECT_EQ(out.size, 7u);
    out.append(tail, 1);
    EXPECT_EQ(out.size, 8u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10),
              (std::vector<uint8_t>{0x81, 0xC7, 0x08, 0x00, 0x00, 0x00, 0x51, 0xC3, 0x00, 0x00}));
}

// Running out of room means one thing for lists and holders alike: a list
// beyond its capacity keeps counting, encodes to nothing and stays
// overflowed when appended to another; a holder takes none of it.
TEST(InstructionEncoder, AnOverflowedListEncodesNothingAnywhere) {
    InstructionList full;
    for (uint32_t i = 0; i < kMaxListInstructions; ++i) full << nop();
    ASSERT_FALSE(full.overflowed());
    EXPECT_EQ(full.byteLength(), kMaxListInstructions);

    InstructionList over = full;
    over << ret();
    EXPECT_TRUE(over.overflowed());
    EXPECT_EQ(over.count, kMaxListInstructions + 1);
    EXPECT_EQ(over.byteLength(), 0u);
    std::vector<uint8_t> bytes(2 * kMaxListInstructions, 0xEE);
    EXPECT_EQ(over.encode(fragmentTarget(kPool), bytes.data()), 0u);
    EXPECT_EQ(bytes, std::vector<uint8_t>(2 * kMaxListInstructions, 0xEE));

    InstructionList joined;
    joined << ret();
    joined << over;
    EXPECT_TRUE(joined.overflowed());
    EXPECT_EQ(joined.count, over.count + 1);

    CodeHolder holder{bytes.data(), static_cast<uint32_t>(bytes.size())};
    holder.emit(ret());
    holder.emit(over);
    EXPECT_TRUE(holder.overflowed);
    EXPECT_EQ(holder.size, 1u);
    EXPECT_EQ(bytes[1], 0xEE);
    // A list that fits a fresh holder goes in whole.
    CodeHolder fresh{bytes.data(), static_cast<uint32_t>(bytes.size())};
    fresh.emit(full);
    EXPECT_FALSE(fresh.overflowed);
    EXPECT_EQ(fresh.size, kMaxListInstructions);
    EXPECT_EQ(bytes[0], 0x90);
}

}  // namespace
