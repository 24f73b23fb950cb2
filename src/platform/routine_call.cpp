// The register-level call into a generated routine of the MMX tier (32-bit
// x86, GCC syntax; the same code serves the Linux and the Windows build).
#include "platform/routine_call.h"

namespace hox {

#if defined(__i386__)

// The MMX registers are named as clobbers where the compiler knows them; a
// build without MMX code generation cannot keep anything in them.
#if defined(__MMX__)
#define HOX_MMX_CLOBBERS , "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"
#else
#define HOX_MMX_CLOBBERS
#endif

// A routine may change eax, ebx, ecx, edx, esi, edi, the flags and the MMX
// registers. ebx (the PIC register) and ebp are saved by hand around the call
// rather than named as clobbers, so the code does not depend on whether the
// compiler may give them up; every operand is in a register, because the
// pushes move the stack pointer that memory operands could be relative to.
__attribute__((noinline)) void callTransferRoutine(const void *routine, const uint8_t *source,
                                                   uint8_t *target, uint32_t sourcePitch) {
    const void *entry = routine;
    const uint8_t *sourceIn = source;
    uint8_t *targetIn = target;
    uint32_t pitchIn = sourcePitch;
    __asm__ volatile(
        "pushl %%ebp\n\t"
        "pushl %%ebx\n\t"
        "movl %%edx, %%ebx\n\t"
        "call *%%eax\n\t"
        "popl %%ebx\n\t"
        "popl %%ebp\n\t"
        : "+a"(entry), "+S"(sourceIn), "+D"(targetIn), "+d"(pitchIn)
        :
        : "ecx", "cc", "memory" HOX_MMX_CLOBBERS);
}

#elif defined(__x86_64__)

// MMX routines are 32-bit code and x86-64 has no MMX tier: activeCodeTier()
// never names it there, so no routine of that tier is made or called.
void callTransferRoutine(const void *, const uint8_t *, uint8_t *, uint32_t) { __builtin_trap(); }

#else
#error "transfer routines are x86 code"
#endif

// emms exists in 64-bit mode too; wide routines end with it for one exit state.
void clearMmxState() { __asm__ volatile("emms" ::: "memory"); }

}  // namespace hox
