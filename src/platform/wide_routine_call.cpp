// 32-bit x86, GCC syntax; the same code serves the Linux and the Windows build.
#include "platform/wide_routine_call.h"

#include <cstddef>

namespace hox {

#if !defined(__i386__)
#error "transfer routines are 32-bit x86 code"
#endif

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
__attribute__((noinline)) void callWideRoutine(const WideRoutineArguments &arguments) {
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

}  // namespace hox
