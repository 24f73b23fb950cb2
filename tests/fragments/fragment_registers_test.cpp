// What a conversion fragment may and may not depend on or change, observed by
// running it: registers beyond the loaded qwords do not reach the stored
// bytes, and the general registers, the stack and (but for the conversions
// into B8G8R8) eax and the flags come out as they went in.
// MMX fragments are 32-bit code: they run in 32-bit builds only (x86-64 has
// no MMX tier).
#if defined(__i386__)
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fragments/fragment_runner.h"
#include "support/pixel_model.h"

namespace {

using namespace hoxtest;

// Runs one step of `pair` on `sourceStep` with every MMX register first
// loaded from `garbage` (8 qwords); returns the stored bytes.
std::vector<uint8_t> runAfterGarbage(const FormatPair &pair, const uint8_t *sourceStep,
                                     const uint64_t *garbage) {
    std::vector<uint8_t> prologue;
    for (uint32_t k = 0; k < 8; ++k) appendMovqFromAddress(prologue, k, garbage + k);
    StepRoutine routine(pair.source, pair.target, prologue);
    std::vector<uint8_t> stored(8 * routine.storeQwords, 0xCD);
    if (routine.code == nullptr) return {};
    routine.runStep(sourceStep, stored.data());
    hox::clearMmxState();
    return stored;
}

TEST(FragmentRegisters, RegistersBeyondTheLoadedQwordsChangeNoStoredByte) {
    alignas(8) static uint64_t zeros[8] = {};
    alignas(8) static uint64_t ones[8];
    alignas(8) static uint64_t noise[8];
    std::mt19937 random(99);
    for (uint32_t k = 0; k < 8; ++k) {
        ones[k] = ~0ull;
        noise[k] = static_cast<uint64_t>(random()) << 32 | random();
    }
    for (const FormatPair &pair : fragmentPairs()) {
        SCOPED_TRACE(std::string(formatName(pair.source)) + " -> " + formatName(pair.target));
        uint8_t source[32];
        for (uint8_t &b : source) b = static_cast<uint8_t>(random());
        const std::vector<uint8_t> clean = runAfterGarbage(pair, source, zeros);
        ASSERT_FALSE(clean.empty());
        EXPECT_EQ(runAfterGarbage(pair, source, ones), clean);
        EXPECT_EQ(runAfterGarbage(pair, source, noise), clean);
        // and the clean run is the right conversion
        const uint32_t inSize = bytesPerPixel(pair.source), outSize = bytesPerPixel(pair.target);
        for (uint32_t p = 0; p < 8; ++p) {
            EXPECT_EQ(
                readPixel(clean.data() + p * outSize, outSize),
                expectedPixel(pair.source, pair.target, readPixel(source + p * inSize, inSize)))
                << "pixel " << p;
        }
    }
}

// mov [address], reg (89 modrm(00 reg 101) disp32)
void appendStoreRegister(std::vector<uint8_t> &code, uint8_t reg, const void *address) {
    const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    code.insert(code.end(), {0x89, static_cast<uint8_t>(reg << 3 | 5), static_cast<uint8_t>(a),
                             static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                             static_cast<uint8_t>(a >> 24)});
}

// pushfd; pop dword [address]
void appendStoreFlags(std::vector<uint8_t> &code, const void *address) {
    const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    code.insert(code.end(),
                {0x9C, 0x8F, 0x05, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                 static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 24)});
}

// eax, ecx, edx, ebx, esp, ebp, esi, edi in encoding order, then the flags.
struct RegisterSnapshot {
    uint32_t regs[8];
    uint32_t flags;
};

std::vector<uint8_t> snapshotCode(RegisterSnapshot &snapshot, bool setEax) {
    std::vector<uint8_t> code;
    if (setEax) code.insert(code.end(), {0xB8, 0x78, 0x56, 0x34, 0x12});  // mov eax, 0x12345678
    for (uint8_t reg = 0; reg < 8; ++reg) appendStoreRegister(code, reg, &snapshot.regs[reg]);
    appendStoreFlags(code, &snapshot.flags);
    return code;
}

TEST(FragmentRegisters, GeneralRegistersAndTheStackComeOutAsTheyWentIn) {
    enum { kEax, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi };
    const char *const names[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    static RegisterSnapshot before, after;
    const uint32_t flagMask = 0x8D5;  // OF SF ZF AF PF CF
    for (const FormatPair &pair : fragmentPairs()) {
        SCOPED_TRACE(std::string(formatName(pair.source)) + " -> " + formatName(pair.target));
        StepRoutine routine(pair.source, pair.target, snapshotCode(before, true),
                            snapshotCode(after, false));
        ASSERT_NE(routine.code, nullptr);
        uint8_t source[32];
        for (uint32_t i = 0; i < 32; ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
        uint8_t target[32];
        routine.runStep(source, target);
        hox::clearMmxState();
        for (int reg : {kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi}) {
            EXPECT_EQ(after.regs[reg], before.regs[reg]) << names[reg];
        }
        if (pair.target == kB8G8R8) {
            // eax holds pixel 0's converted value, 0x00BBGGRR
            EXPECT_EQ(after.regs[kEax], readPixel(target, 3));
        } else {
            EXPECT_EQ(after.regs[kEax], before.regs[kEax]);
            EXPECT_EQ(after.flags & flagMask, before.flags & flagMask);
        }
    }
}

}  // namespace

#endif  // __i386__
