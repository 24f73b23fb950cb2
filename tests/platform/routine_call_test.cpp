// The register-level calls: what a routine sees on entry, what survives it,
// and the MMX state afterwards; the MMX tier's call in 32-bit builds, the
// wide tiers' call on x86-64 (System V and Windows x64).
#include "platform/routine_call.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/executable_memory.h"
#include "platform/wide_routine_call.h"

namespace {

struct PublishedCode {
    explicit PublishedCode(const std::vector<uint8_t> &bytes)
        : code(hox::publishExecutableCode(bytes.data(), static_cast<uint32_t>(bytes.size()))) {}
    ~PublishedCode() { hox::releaseExecutableCode(code); }
    const void *code;
};

#if defined(__i386__)
void appendMovImm(std::vector<uint8_t> &code, uint8_t opcode, uint32_t value) {
    code.push_back(opcode);
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Stores esi, edi and ebx at [edi], then overwrites every register a routine
// may change (and ebp, which it must not, to show the call restores it).
std::vector<uint8_t> reportThenClobber() {
    std::vector<uint8_t> code = {
        0x89, 0x37,        // mov [edi], esi
        0x89, 0x7F, 0x04,  // mov [edi+4], edi
        0x89, 0x5F, 0x08,  // mov [edi+8], ebx
    };
    appendMovImm(code, 0xB8, 0xA1A1A1A1);         // eax
    appendMovImm(code, 0xBB, 0xB2B2B2B2);         // ebx
    appendMovImm(code, 0xB9, 0xC3C3C3C3);         // ecx
    appendMovImm(code, 0xBA, 0xD4D4D4D4);         // edx
    appendMovImm(code, 0xBE, 0xE5E5E5E5);         // esi
    appendMovImm(code, 0xBF, 0xF6F6F6F6);         // edi
    appendMovImm(code, 0xBD, 0x07070707);         // ebp
    code.insert(code.end(), {0x0F, 0xEF, 0xC0});  // pxor mm0, mm0
    code.push_back(0xC3);                         // ret
    return code;
}

TEST(RoutineCall, PassesSourceTargetAndPitchAndSurvivesClobberedRegisters) {
    PublishedCode routine(reportThenClobber());
    ASSERT_NE(routine.code, nullptr);
    const uint8_t source[16] = {};
    // Values kept live across the calls, so the compiler holds some of them in
    // the registers the routine overwrites.
    uint32_t checksum = 0x1234;
    uint32_t counter = 0;
    double scale = 1.0;
    for (uint32_t pitch = 1; pitch < 200; pitch += 37) {
        uint32_t report[3] = {};
        hox::callTransferRoutine(routine.code, source + (pitch & 7),
                                 reinterpret_cast<uint8_t *>(report), pitch);
        EXPECT_EQ(report[0],
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source + (pitch & 7))));
        EXPECT_EQ(report[1], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(report)));
        EXPECT_EQ(report[2], pitch);
        checksum = checksum * 31 + pitch;
        ++counter;
        hox::clearMmxState();
        scale *= 1.5;
    }
    uint32_t expected = 0x1234;
    for (uint32_t pitch = 1; pitch < 200; pitch += 37) expected = expected * 31 + pitch;
    EXPECT_EQ(checksum, expected);
    EXPECT_EQ(counter, 6u);
    EXPECT_DOUBLE_EQ(scale, std::pow(1.5, 6));
}

// fld1; fld1; faddp; fstp: 2.0 while the x87 stack is usable, NaN while the
// MMX state still fills it.
double x87OnePlusOne() {
    double result = 0;
    __asm__ volatile("fld1\n\tfld1\n\tfaddp\n\tfstpl %0\n\tfnclex" : "=m"(result));
    return result;
}

TEST(RoutineCall, X87ArithmeticWorksAfterMmxCodeOnceTheStateIsCleared) {
    const std::vector<uint8_t> mmxCode = {
        0x0F, 0x6F, 0x06,        // movq mm0, [esi]
        0x0F, 0x6F, 0x4E, 0x08,  // movq mm1, [esi+8]
        0x0F, 0xFD, 0xC1,        // paddw mm0, mm1
        0x0F, 0x7F, 0x07,        // movq [edi], mm0
        0xC3,
    };
    PublishedCode routine(mmxCode);
    ASSERT_NE(routine.code, nullptr);
    const uint16_t source[8] = {1, 2, 3, 4, 10, 20, 30, 40};
    uint16_t target[4] = {};

    hox::callTransferRoutine(routine.code, reinterpret_cast<const uint8_t *>(source),
                             reinterpret_cast<uint8_t *>(target), 0);
    const double withMmxState = x87OnePlusOne();  // the probe notices a missing emms
    hox::clearMmxState();
    EXPECT_TRUE(std::isnan(withMmxState));
    EXPECT_EQ(target[0], 11);
    EXPECT_EQ(target[3], 44);

    hox::callTransferRoutine(routine.code, reinterpret_cast<const uint8_t *>(source),
                             reinterpret_cast<uint8_t *>(target), 0);
    hox::clearMmxState();
    EXPECT_EQ(x87OnePlusOne(), 2.0);
    volatile double a = 1.25, b = 3.5;
    EXPECT_EQ(a * b + std::sqrt(b * 4 - 5), 4.375 + 3.0);
}

#endif  // __i386__

#if defined(__x86_64__)
// mov r64, imm64 for register `reg` (0-15; 4, rsp, is never clobbered).
void appendMovImm64(std::vector<uint8_t> &code, uint32_t reg, uint64_t value) {
    code.push_back(static_cast<uint8_t>(0x48 | (reg >> 3)));
    code.push_back(static_cast<uint8_t>(0xB8 | (reg & 7)));
    for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Stores rsi, rdi, rbx, rax, rcx, rdx and rsp at [rdi], fills the 32 bytes
// above the return address (Windows shadow space), then overwrites every
// register a routine may change: rax, rcx, rdx, rsi, rdi and r8, and
// xmm0-xmm7.
std::vector<uint8_t> reportThenClobber64() {
    std::vector<uint8_t> code = {
        0x48, 0x89, 0x37,              // mov [rdi], rsi
        0x48, 0x89, 0x7F, 0x08,        // mov [rdi+8], rdi
        0x48, 0x89, 0x5F, 0x10,        // mov [rdi+16], rbx
        0x48, 0x89, 0x47, 0x18,        // mov [rdi+24], rax
        0x48, 0x89, 0x4F, 0x20,        // mov [rdi+32], rcx
        0x48, 0x89, 0x57, 0x28,        // mov [rdi+40], rdx
        0x48, 0x89, 0x67, 0x30,        // mov [rdi+48], rsp
        0x48, 0x89, 0x44, 0x24, 0x08,  // mov [rsp+8], rax
        0x48, 0x89, 0x44, 0x24, 0x10,  // mov [rsp+16], rax
        0x48, 0x89, 0x44, 0x24, 0x18,  // mov [rsp+24], rax
        0x48, 0x89, 0x44, 0x24, 0x20,  // mov [rsp+32], rax
    };
    for (uint32_t reg : {0u, 1u, 2u, 6u, 7u, 8u}) appendMovImm64(code, reg, 0xA5A5A5A500000000ull | (reg * 0x01010101u));
    for (uint32_t x = 0; x < 8; ++x)  // pcmpeqd xmmX, xmmX
        code.insert(code.end(), {0x66, 0x0F, 0x76, static_cast<uint8_t>(0xC0 | x << 3 | x)});
    code.push_back(0xC3);  // ret
    return code;
}

// Work whose values the compiler keeps in registers across the calls: sums
// in general registers, doubles in vector registers (Windows keeps
// xmm6-xmm15 across calls; the call names xmm0-xmm7 as changed).
TEST(WideRoutineCall, PassesEveryArgumentAndKeepsWhatTheCallingConventionKeeps) {
    const std::vector<uint8_t> bytes = reportThenClobber64();
    const void *code = hox::publishExecutableCode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(code, nullptr);
    const uint8_t source[16] = {};
    uint64_t checksum = 0x1234;
    uint32_t counter = 0;
    double a = 1.0, b = 0.5, c = 3.0, d = -2.0;
    const uint32_t pitches[] = {1, 200, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFF00u};
    for (uint32_t pitch : pitches) {
        uint64_t report[7] = {};  // the last: the stack pointer, which the routine may find at any alignment
        const uint32_t tiles = 0x80000000u | pitch, rows = pitch ^ 0xFFFFFFFFu;
        hox::callWideRoutine(hox::WideRoutineArguments{code, source + (pitch & 7),
                                                       reinterpret_cast<uint8_t *>(report), pitch,
                                                       pitch + 5, tiles, rows});
        EXPECT_EQ(report[0], reinterpret_cast<uintptr_t>(source + (pitch & 7)));
        EXPECT_EQ(report[1], reinterpret_cast<uintptr_t>(report));
        // Pitches are sign-extended, so a row step of 2^32 - n goes n back;
        // counts are zero-extended.
        EXPECT_EQ(report[2], static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pitch))));
        EXPECT_EQ(report[3], static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pitch + 5))));
        EXPECT_EQ(report[4], uint64_t{tiles});
        EXPECT_EQ(report[5], uint64_t{rows});
        checksum = checksum * 31 + pitch;
        ++counter;
        a += 1.0;
        b *= 2.0;
        c -= 0.25;
        d *= -1.0;
    }
    hox::releaseExecutableCode(code);
    uint64_t expected = 0x1234;
    for (uint32_t pitch : pitches) expected = expected * 31 + pitch;
    EXPECT_EQ(checksum, expected);
    EXPECT_EQ(counter, 5u);
    EXPECT_EQ(a, 6.0);
    EXPECT_EQ(b, 16.0);
    EXPECT_EQ(c, 1.75);
    EXPECT_EQ(d, 2.0);
}
#endif  // __x86_64__

}  // namespace
