// The bytes of generated routines, pinned. Reworking the encoder or the
// writers must not move a byte of any routine: every routine of a sample
// (all format pairs of the catalogue for each tier, layout pair and store
// form) is written, its constant-pool addresses are made relative to their
// pool (the pools move with the library's load address), and the digest of
// each group is compared with the one recorded from the routines as they
// were first written. A mismatch names the group.
#if HOX_HAVE_CAPSTONE

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "codegen/routine_emitter.h"
#include "codegen/routine_planner.h"
#include "codegen/wide_eligibility.h"
#include "codegen/wide_emitter.h"
#include "codegen/wide_planner.h"
#include "format/pixel_format.h"
#include "fragments/constant_pool.h"
#include "fragments/wide_constant_pool.h"
#include "support/transfer_request.h"

namespace {

// Running hash and routine count of one group. Each byte updates the same value, so the result
// depends on the order in which routines are added as well as on their bytes.
struct Digest {
    uint64_t value = 1469598103934665603ull;  // FNV-1a
    uint32_t routines = 0;
    void add(uint8_t byte) { value = (value ^ byte) * 1099511628211ull; }
    // Feeds the word low byte first by shifting, so the digest is the same whatever the host's
    // byte order: 0x123 adds 23, 01, 00, 00.
    void addWord(uint32_t word) {
        for (int i = 0; i < 4; ++i) add(static_cast<uint8_t>(word >> (8 * i)));
    }
};

// Adds the routine's bytes with every absolute pool address replaced by a
// pool tag and the offset into that pool. Returns false when the code holds
// an absolute address outside both pools, or does not decode to the end.
bool addRoutine(csh handle, const uint8_t *code, uint32_t size, Digest *digest) {
    // Addresses are patched in this copy, while the disassembler reads the untouched code.
    std::vector<uint8_t> bytes(code, code + size);
    cs_insn *insn = nullptr;
    // Decoding starts at address 0, so an instruction's address is also its offset in the routine.
    // It stops at the first undecodable byte, which leaves the decoded total short of the size.
    const size_t count = cs_disasm(handle, code, size, 0, 0, &insn);
    uint32_t decoded = 0;
    bool inPools = true;
    const uint32_t mmxPool = hox::constantPoolAddress();
    // 32-bit code holds only the low 32 bits of a pool address, so the comparison uses the same
    // cut value.
    const uint32_t widePool = static_cast<uint32_t>(hox::wideConstantPoolAddress());
    for (size_t i = 0; i < count; ++i) {
        const cs_x86 &x86 = insn[i].detail->x86;
        decoded += insn[i].size;
        for (uint8_t k = 0; k < x86.op_count; ++k) {
            // Only a memory operand with neither base nor index is an absolute address;
            // displacements from a register do not move with the library and are hashed as they
            // stand.
            const cs_x86_op &op = x86.operands[k];
            if (op.type != X86_OP_MEM || op.mem.base != X86_REG_INVALID ||
                op.mem.index != X86_REG_INVALID)
                continue;
            const uint32_t address = static_cast<uint32_t>(op.mem.disp);
            uint32_t relative;
            // The unsigned subtraction wraps for an address below the pool, so one comparison
            // checks both ends: 0x4FF0 - 0x5000 gives 0xFFFFFFF0, which is no offset into the
            // pool. The tag in the top digit keeps the pools apart: offset 0x40 becomes 0x10000040
            // here and 0x20000040 in the wide pool.
            if (address - mmxPool < sizeof(hox::ConstantPool))
                relative = 0x10000000u + (address - mmxPool);
            else if (address - widePool < sizeof(hox::WideConstantPool))
                relative = 0x20000000u + (address - widePool);
            else {
                inPools = false;
                continue;
            }
            // Offset of the instruction plus that of the displacement field inside it, giving the
            // place of the four address bytes in the copy.
            const uint32_t at = static_cast<uint32_t>(insn[i].address) + x86.encoding.disp_offset;
            for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(relative >> (8 * b));
        }
    }
    cs_free(insn, count);
    // Hashing the size first makes the boundaries between routines count, not just their joined
    // bytes.
    digest->addWord(size);
    for (uint8_t b : bytes) digest->add(b);
    ++digest->routines;
    return inPools && decoded == size;
}

// A whole-surface, unscaled transfer of 256 x 128 pixels. Pitches follow the pixel size, so a
// 16-bit format gets 256 * 16 / 8 = 512 bytes a row. It serves planning only; no routine is run
// here.
hoxtest::TransferRequest request(const hox::FormatInfo &s, uint32_t sourceTiling,
                                 const hox::FormatInfo &t, uint32_t targetTiling) {
    const uint32_t w = 256, h = 128;
    hoxtest::TransferRequest r(
        hoxtest::surfaceDesc(s.code, sourceTiling, nullptr, w * s.bitsPerPixel / 8, h), 0, 0, w, h);
    r.addTarget(hoxtest::surfaceDesc(t.code, targetTiling, nullptr, w * t.bitsPerPixel / 8, h),
                hoxtest::targetRect(0, 0, w, h));
    return r;
}

// These names become part of the group keys, so they must match the spelling in kPinned.
const char *layoutName(uint32_t tiling) {
    return tiling == hox::LINEAR ? "LINEAR" : tiling == hox::TILED_2K ? "TILED_2K" : "TILED_4K";
}

struct Pinned {
    const char *group;
    uint32_t routines;
    uint64_t digest;
};

// Recorded from the routines as the encoder wrote them before it became one
// instruction model.
const Pinned kPinned[] = {
    {"AVX2 LINEAR", 123, 0x8f6de6360fd9b586ull},
    {"AVX2 LINEAR streaming", 123, 0xe52a7b52032c0466ull},
    {"AVX2 TILED_2K", 101, 0xb1c2b4cae5e7b60cull},
    {"AVX2 TILED_2K streaming", 101, 0x269b02d72b41d1ecull},
    {"AVX2 TILED_4K", 101, 0xab970e0bf5318bb6ull},
    {"AVX2 TILED_4K streaming", 101, 0x4becd977948d23c2ull},
    {"MMX LINEAR->LINEAR", 153, 0x12d76ce7d3369c05ull},
    {"MMX LINEAR->TILED_2K", 13, 0x6cb8179dc7853b21ull},
    {"MMX LINEAR->TILED_4K", 129, 0xa652ec40447bdaa6ull},
    {"MMX TILED_2K->TILED_2K", 109, 0xbf1bc33636b4aa75ull},
    {"MMX TILED_4K->TILED_4K", 18, 0x2568be7fbee7a797ull},
    {"SSE2 LINEAR", 123, 0x8ea852424bc4e624ull},
    {"SSE2 LINEAR streaming", 123, 0xe547595b69484449ull},
    {"SSE2 TILED_2K", 101, 0x15dfef405d44d3edull},
    {"SSE2 TILED_2K streaming", 101, 0x31b8fc69ab22042eull},
    {"SSE2 TILED_4K", 101, 0xea37a00bcbb83277ull},
    {"SSE2 TILED_4K streaming", 101, 0xa9ea927e5a3b9fdaull},
};

// Plans and writes each pair and layout, and hashes what comes out. A refused plan or an
// incomplete routine adds nothing, hence the differing counts per group. Reordering these loops or
// the catalogue changes the digests even if no routine changes.
std::map<std::string, Digest> writeEveryRoutine(csh handle) {
    std::map<std::string, Digest> groups;
    const uint32_t layoutPairs[][2] = {{hox::LINEAR, hox::LINEAR},     {hox::LINEAR, hox::TILED_2K},
                                       {hox::LINEAR, hox::TILED_4K},   {hox::TILED_2K, hox::TILED_2K},
                                       {hox::TILED_4K, hox::TILED_4K}};
    for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
        for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
            for (const auto &layouts : layoutPairs) {
                hoxtest::TransferRequest r = request(s, layouts[0], t, layouts[1]);
                const std::string pair =
                    std::string(layoutName(layouts[0])) + "->" + layoutName(layouts[1]);
                SCOPED_TRACE(testing::Message() << s.name << " -> " << t.name << " " << pair);
                hox::RoutinePlan plan;
                if (hox::planRoutine(r.key(), r.get(), 0, &plan)) {
                    static hox::RoutineCode code;
                    if (hox::writeRoutineCode(plan, &code).complete) {
                        EXPECT_TRUE(addRoutine(handle, code.bytes, code.size, &groups["MMX " + pair]));
                    }
                }
                // The wide tiers are sampled from LINEAR sources only, so their group names give
                // just the target layout.
                if (layouts[0] != hox::LINEAR) continue;
                for (hoxCodeTier tier : {hoxTier_SSE2, hoxTier_AVX2}) {
                    hox::WidePlan wide;
                    if (!hox::planWideRoutine(r.key(), r.get(), 0, tier, &wide)) continue;
                    wide.mode = hox::CodeMode::Bits32;  // the bytes pinned are 32-bit code
                    for (bool streaming : {false, true}) {
                        // Both store forms come from the same plan; only this flag differs between
                        // the two writes.
                        wide.streamingStores = streaming;
                        static uint8_t code[hox::kWideRoutineBufferSize];
                        const uint32_t size = hox::writeWideRoutineCode(wide, code, sizeof code);
                        const std::string group = std::string(tier == hoxTier_SSE2 ? "SSE2 " : "AVX2 ") +
                                                  layoutName(layouts[1]) +
                                                  (streaming ? " streaming" : "");
                        if (size != 0) {
                            EXPECT_TRUE(addRoutine(handle, code, size, &groups[group]));
                        }
                    }
                }
            }
        }
    }
    return groups;
}

TEST(RoutineBytes, EveryRoutineKeepsItsRecordedBytes) {
    csh handle = 0;
    ASSERT_EQ(cs_open(CS_ARCH_X86, CS_MODE_32, &handle), CS_ERR_OK);
    // addRoutine reads each instruction's operand details, which Capstone fills in only with this
    // option on.
    ASSERT_EQ(cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON), CS_ERR_OK);
    const std::map<std::string, Digest> groups = writeEveryRoutine(handle);
    cs_close(&handle);

    // The groups found, laid out as kPinned entries, so that a failure message shows the actual
    // counts and digests beside the recorded ones.
    std::string actual;
    for (const auto &g : groups) {
        char line[160];
        std::snprintf(line, sizeof line, "    {\"%s\", %u, 0x%016llxull},\n", g.first.c_str(),
                      g.second.routines, static_cast<unsigned long long>(g.second.value));
        actual += line;
    }
    // The loop below looks up recorded groups only; this count catches a group that was written
    // but has no record.
    EXPECT_EQ(groups.size(), sizeof kPinned / sizeof kPinned[0]) << actual;
    for (const Pinned &p : kPinned) {
        SCOPED_TRACE(p.group);
        const auto found = groups.find(p.group);
        ASSERT_NE(found, groups.end()) << actual;
        // The count separates a change in which pairs are served from a change in the bytes of the
        // same routines.
        EXPECT_EQ(found->second.routines, p.routines) << actual;
        EXPECT_EQ(found->second.value, p.digest) << actual;
    }
}

}  // namespace

#endif  // HOX_HAVE_CAPSTONE
