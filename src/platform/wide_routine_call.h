// The register-level call into a routine of the wide code tiers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hox {

// The registers each argument arrives in: the 32-bit name, and on x86-64 the
// 64-bit register of the same number (pitches sign-extended, counts
// zero-extended).
struct WideRoutineArguments {
    const void *routine;
    const uint8_t *source;  // esi / rsi
    uint8_t *target;        // edi / rdi
    uint32_t sourcePitch;   // ebx / rbx
    uint32_t targetPitch;   // eax / rax
    uint32_t tilesPerRow;   // ecx / rcx, at least 1
    uint32_t rows;          // edx / rdx, at least 1
};

// Calls the routine with the registers above, preserving every register the
// C calling convention needs. A routine keeps esp/rsp, ebp/rbp and ebx/rbx;
// in 32-bit mode it may change every other general register, in 64-bit
// mode only rax, rcx, rdx, rsi, rdi and r8, and of the vector registers
// only xmm0-xmm7 (ymm0-ymm7), as the emitters write them (the routine
// disassembly tests hold them to it). It finds the stack at no particular
// alignment (it aligns what it needs itself), with 32 bytes above its return
// address that it may use (Windows shadow space) and nothing it must keep
// below.
void callWideRoutine(const WideRoutineArguments &arguments);

// The same call written into the caller: for the one call a repeated small
// transfer makes, where the call and the saves of a function of its own are
// a good part of the cost.
__attribute__((always_inline)) inline void callWideRoutineInline(const WideRoutineArguments &arguments);

// Leaves MMX state so the x87 unit can be used again; clearMmxState written
// into the caller.
__attribute__((always_inline)) inline void clearMmxStateInline() { __asm__ volatile("emms" ::: "memory"); }

// The register-level call, for 32-bit x86 and for x86-64 (System V and
// Windows x64 alike), GCC syntax.

#if defined(__i386__)

#if defined(__SSE__)
#define HOX_XMM_CLOBBERS , "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#else
#define HOX_XMM_CLOBBERS
#endif

static_assert(offsetof(WideRoutineArguments, routine) == 0 &&
                  offsetof(WideRoutineArguments, source) == 4 &&
                  offsetof(WideRoutineArguments, target) == 8 &&
                  offsetof(WideRoutineArguments, sourcePitch) == 12 &&
                  offsetof(WideRoutineArguments, targetPitch) == 16 &&
                  offsetof(WideRoutineArguments, tilesPerRow) == 20 &&
                  offsetof(WideRoutineArguments, rows) == 24,
              "the call below reads the arguments at these offsets");

// Every general register but esp and ebp carries an argument, so the routine's
// address is called through the stack. ebx and ebp are saved by hand, as for
// the MMX tier's call.
__attribute__((always_inline)) inline void callWideRoutineInline(const WideRoutineArguments &arguments) {
    const WideRoutineArguments *block = &arguments;
    uint32_t clobberedC, clobberedD, clobberedS, clobberedDi;
    __asm__ volatile(
        "pushl %%ebp\n\t"
        "pushl %%ebx\n\t"
        "pushl 0(%%eax)\n\t"
        "movl 4(%%eax), %%esi\n\t"
        "movl 8(%%eax), %%edi\n\t"
        "movl 12(%%eax), %%ebx\n\t"
        "movl 20(%%eax), %%ecx\n\t"
        "movl 24(%%eax), %%edx\n\t"
        "movl 16(%%eax), %%eax\n\t"
        "call *(%%esp)\n\t"
        "addl $4, %%esp\n\t"
        "popl %%ebx\n\t"
        "popl %%ebp\n\t"
        : "+a"(block), "=c"(clobberedC), "=d"(clobberedD), "=S"(clobberedS), "=D"(clobberedDi)
        :
        : "cc", "memory" HOX_XMM_CLOBBERS);
}

#elif defined(__x86_64__)

static_assert(offsetof(WideRoutineArguments, routine) == 0 &&
                  offsetof(WideRoutineArguments, source) == 8 &&
                  offsetof(WideRoutineArguments, target) == 16 &&
                  offsetof(WideRoutineArguments, sourcePitch) == 24 &&
                  offsetof(WideRoutineArguments, targetPitch) == 28 &&
                  offsetof(WideRoutineArguments, tilesPerRow) == 32 &&
                  offsetof(WideRoutineArguments, rows) == 36,
              "the call below reads the arguments at these offsets");

// What the routine may change is named as outputs and clobbers, so the
// compiler keeps what lives across the call in the other registers (r9,
// r10, r12-r15 and rbp; rbx, which carries the source pitch, is saved where
// the caller needs it, as the convention keeps it) and saves only the
// registers its convention keeps among those (on Windows also rsi, rdi, xmm6
// and xmm7). Before the call the stack pointer steps past the System V red
// zone, where this function may keep locals; that leaves the routine room
// above its return address too. The pitches are sign-extended: a 32-bit
// routine's wrapping add of 2^32 - n is a subtraction of n, and so is the
// 64-bit add of the extended value.
__attribute__((always_inline)) inline void callWideRoutineInline(const WideRoutineArguments &arguments) {
    register const WideRoutineArguments *block asm("r11") = &arguments;
    uint64_t clobberedA, clobberedC, clobberedD, clobberedS, clobberedDi;
    __asm__ volatile(
        "leaq -128(%%rsp), %%rsp\n\t"
        "movq 8(%%r11), %%rsi\n\t"
        "movq 16(%%r11), %%rdi\n\t"
        "movslq 24(%%r11), %%rbx\n\t"
        "movslq 28(%%r11), %%rax\n\t"
        "movl 32(%%r11), %%ecx\n\t"
        "movl 36(%%r11), %%edx\n\t"
        "call *0(%%r11)\n\t"
        "leaq 128(%%rsp), %%rsp\n\t"
        : "+r"(block), "=a"(clobberedA), "=c"(clobberedC), "=d"(clobberedD), "=S"(clobberedS),
          "=D"(clobberedDi)
        :
        : "rbx", "r8", "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
}

#else
#error "transfer routines are x86 code"
#endif

}  // namespace hox
