#include "fragments/constant_pool.h"

namespace hox {

// The header's extern declaration gives this const external linkage.
const ConstantPool kConstantPool = kConstantPoolValues;

// The MMX fragments address the pool with absolute 32-bit displacements, which
// only 32-bit code has; x86-64 builds run no MMX code (there is no MMX tier),
// so the value is only ever encoded, never executed, there.
uint32_t constantPoolAddress() {
    static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "an x86 build");
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&kConstantPool.qwords[0]));
}

}  // namespace hox
