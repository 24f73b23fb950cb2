/*
 * Gives the constant pool storage and one address for generated code.
 */
#include "fragments/constant_pool.h"

namespace hox {

// The header's extern declaration gives this const external linkage.
const ConstantPool kConstantPool = kConstantPoolValues;

uint32_t constantPoolAddress() {
    static_assert(sizeof(void *) == 4, "fragments address the pool with 32-bit displacements");
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&kConstantPool.qwords[0]));
}

}  // namespace hox
