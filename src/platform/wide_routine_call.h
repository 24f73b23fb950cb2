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
// C calling convention needs. A routine keeps esp/rsp and ebp/rbp, may
// change every other register, and on x86-64 finds the stack aligned to 16
// bytes at its entry minus the return address, with 32 bytes above it that
// it may use (Windows shadow space) and nothing it must keep below.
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

// The routine may change every general register but rsp and rbp, every
// vector register and the flags. They are named as clobbers, so the compiler
// saves what the system's calling convention keeps (rbx and r12-r15; on
// Windows also rsi, rdi and xmm6-xmm15) around this function. Before the call
// the stack pointer steps past the System V red zone (where this function
// may keep locals), is aligned to 16 bytes and leaves the 32 bytes of Windows
// shadow space; rbp holds the old stack pointer across the call. The pitches
// are sign-extended: a 32-bit routine's wrapping add of 2^32 - n is a
// subtraction of n, and so is the 64-bit add of the extended value.
__attribute__((always_inline)) inline void callWideRoutineInline(const WideRoutineArguments &arguments) {
    const WideRoutineArguments *block = &arguments;
    uint64_t clobberedC, clobberedD, clobberedS, clobberedDi;
    __asm__ volatile(
        "leaq -128(%%rsp), %%rsp\n\t"
        "pushq %%rbp\n\t"
        "movq %%rsp, %%rbp\n\t"
        "andq $-16, %%rsp\n\t"
        "subq $32, %%rsp\n\t"
        "movq 0(%%rax), %%r11\n\t"
        "movq 8(%%rax), %%rsi\n\t"
        "movq 16(%%rax), %%rdi\n\t"
        "movslq 24(%%rax), %%rbx\n\t"
        "movl 32(%%rax), %%ecx\n\t"
        "movl 36(%%rax), %%edx\n\t"
        "movslq 28(%%rax), %%rax\n\t"
        "call *%%r11\n\t"
        "movq %%rbp, %%rsp\n\t"
        "popq %%rbp\n\t"
        "leaq 128(%%rsp), %%rsp\n\t"
        : "+a"(block), "=c"(clobberedC), "=d"(clobberedD), "=S"(clobberedS), "=D"(clobberedDi)
        :
        : "rbx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory", "xmm0", "xmm1",
          "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
          "xmm13", "xmm14", "xmm15");
}

#else
#error "transfer routines are x86 code"
#endif

}  // namespace hox
