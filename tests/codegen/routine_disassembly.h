// Debug helper for tests: a generated routine as assembly text, one
// instruction a line ("offset: mnemonic operands").
#pragma once

#if HOX_HAVE_CAPSTONE
#include <capstone/capstone.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace hoxtest {

// Disassembles `size` bytes of 32-bit x86 code; an undecodable byte ends the
// listing with a line "offset: (bad)".
inline std::string disassembleRoutine(const uint8_t *code, size_t size) {
    csh handle;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) return "(no disassembler)";
    std::ostringstream out;
    const uint8_t *p = code;
    size_t left = size;
    uint64_t address = 0;
    cs_insn *insn = cs_malloc(handle);
    while (left > 0) {
        if (!cs_disasm_iter(handle, &p, &left, &address, insn)) {
            out << address << ": (bad)\n";
            break;
        }
        out << insn->address << ": " << insn->mnemonic;
        if (insn->op_str[0] != '\0') out << " " << insn->op_str;
        out << "\n";
    }
    cs_free(insn, 1);
    cs_close(&handle);
    return out.str();
}

}  // namespace hoxtest
#endif
