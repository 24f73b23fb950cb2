/*
 * Checks the 32-bit x86 routines that writeRoutineCode makes from a RoutinePlan, mostly byte for
 * byte, and the ways it can fail. makePlan fills a plan, written encodes it into ordinary memory,
 * and cat joins hand-assembled parts into the bytes to compare with. The last tests go on to
 * emitRoutine, which publishes the code in executable memory that the test must release. In the
 * code, esi walks the source and edi the target, ebx holds the distance between source rows and
 * ecx counts loop passes. Two groups are built only with Capstone or on Linux.
 */
#include "codegen/routine_emitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codegen/fragment_table.h"
#include "platform/executable_memory.h"

namespace {

using hox::EmitOutcome;
using hox::RoutineCode;
using hox::RoutinePlan;
using hox::StepDelta;
using Bytes = std::vector<uint8_t>;

// These are the format numbers that conversionFragmentSlot takes as row and column, so they must
// agree with the fragment table.
constexpr uint32_t A8R8G8B8 = 15, A1R5G5B5 = 11, A4R4G4B4 = 12, R8G8B8A8 = 19, L8 = 3;
constexpr uint32_t BLOCK128_A = 7;

// Patterns and counts run from the innermost level outwards. With n patterns there are n - 1
// loops, so counts holds one entry fewer than patterns.
RoutinePlan makePlan(uint32_t load, uint32_t store, uint32_t source, uint32_t target,
                     std::vector<StepDelta> patterns, std::vector<uint32_t> counts) {
    RoutinePlan plan{};
    plan.loadQwords = load;
    plan.storeQwords = store;
    plan.sourceFormat = source;
    plan.targetFormat = target;
    plan.patternCount = static_cast<uint32_t>(patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i) plan.patterns[i] = patterns[i];
    // The counts shift up by one because pattern 0 has no loop: {8, 4, 4} fills loopCount[1] to
    // loopCount[3], and loopCount[0] stays 0.
    for (size_t i = 0; i < counts.size(); ++i) plan.loopCount[i + 1] = counts[i];
    return plan;
}

// Gives the encoded bytes, or an empty vector when the routine is incomplete. Pass outcome to
// learn the status of a failure.
Bytes written(const RoutinePlan &plan, EmitOutcome *outcome = nullptr) {
    // One buffer serves every call and is overwritten by the next, so the result is returned as a
    // copy.
    static RoutineCode code;
    EmitOutcome result = hox::writeRoutineCode(plan, &code);
    if (outcome != nullptr) *outcome = result;
    return result.complete ? Bytes(code.bytes, code.bytes + code.size) : Bytes();
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Four movq loads into mm0 to mm3 from esi, 32 bytes in all. The first needs no displacement byte,
// hence 3 + 4 + 4 + 4 = 15 code bytes.
const Bytes kLoad4 = {0x0F, 0x6F, 0x06, 0x0F, 0x6F, 0x4E, 0x08, 0x0F, 0x6F, 0x56, 0x10,
                      0x0F, 0x6F, 0x5E, 0x18};
// The matching stores from mm0 to mm3 to edi, also 15 code bytes.
const Bytes kStore4 = {0x0F, 0x7F, 0x07, 0x0F, 0x7F, 0x4F, 0x08, 0x0F, 0x7F, 0x57, 0x10,
                       0x0F, 0x7F, 0x5F, 0x18};

// The entry moves edi back by the 32 bytes of one store because the loop body starts by adding
// them, so the first store lands at the original edi. The closing add leaves edi just past the
// last byte written: -32 + 4 * 32 + 32 = 128. The jump ends at 61 and goes back 49 bytes to 12,
// past the head, so the count is not reloaded.
TEST(RoutineEmitter, LinearCopyOfA8R8G8B8IsTheSixtyNineByteRoutine) {
    RoutinePlan plan = makePlan(4, 4, A8R8G8B8, A8R8G8B8, {{0, 0}, {32, 0}}, {4});
    Bytes expected = cat({{0x81, 0xC7, 0xE0, 0xFF, 0xFF, 0xFF},
                          {0x51, 0xB9, 0x04, 0x00, 0x00, 0x00},
                          {0x81, 0xC7, 0x20, 0x00, 0x00, 0x00},
                          kLoad4,
                          kStore4,
                          {0x81, 0xC6, 0x20, 0x00, 0x00, 0x00},
                          {0x49, 0x0F, 0x85, 0xCF, 0xFF, 0xFF, 0xFF, 0x59},
                          {0x81, 0xC7, 0x20, 0x00, 0x00, 0x00},
                          {0xC3}});
    ASSERT_EQ(expected.size(), 69u);
    EXPECT_EQ(written(plan), expected);
}

// Each tail adds the difference between its pattern and the one before. (32, -7) after (0, 1)
// gives 32 bytes and -8 rows, since the inner tail has also stepped a row on its eighth pass.
// (-96, 1) after (32, -7) gives -128 bytes and 8 rows. The heads stand outermost first, so the
// counts appear as 4, 4, 8.
TEST(RoutineEmitter, LinearToTiled4KA8R8G8B8IsTheHundredTwentyOneByteRoutine) {
    RoutinePlan plan = makePlan(4, 4, A8R8G8B8, A8R8G8B8,
                                {{0, 0}, {0, 1}, {32, -7}, {-96, 1}}, {8, 4, 4});
    Bytes expected = cat({{0x81, 0xC7, 0xE0, 0xFF, 0xFF, 0xFF},
                          {0x51, 0xB9, 0x04, 0x00, 0x00, 0x00},
                          {0x51, 0xB9, 0x04, 0x00, 0x00, 0x00},
                          {0x51, 0xB9, 0x08, 0x00, 0x00, 0x00},
                          {0x81, 0xC7, 0x20, 0x00, 0x00, 0x00},
                          kLoad4,
                          kStore4,
                          {0x03, 0xF3},
                          {0x49, 0x0F, 0x85, 0xD3, 0xFF, 0xFF, 0xFF, 0x59},
                          {0x69, 0xC3, 0xF8, 0xFF, 0xFF, 0xFF},
                          {0x81, 0xC6, 0x20, 0x00, 0x00, 0x00},
                          {0x03, 0xF0},
                          {0x49, 0x0F, 0x85, 0xB7, 0xFF, 0xFF, 0xFF, 0x59},
                          {0x69, 0xC3, 0x08, 0x00, 0x00, 0x00},
                          {0x81, 0xC6, 0x80, 0xFF, 0xFF, 0xFF},
                          {0x03, 0xF0},
                          {0x49, 0x0F, 0x85, 0x9B, 0xFF, 0xFF, 0xFF, 0x59},
                          {0x81, 0xC7, 0x20, 0x00, 0x00, 0x00},
                          {0xC3}});
    ASSERT_EQ(expected.size(), 121u);
    EXPECT_EQ(written(plan), expected);
}

// The plan loads 32 bytes and stores 8, so edi moves by 8. With no loop there is no head, tail or
// source step, and the conversion sits between load and store. Its bytes come from the fragment
// table, which leaves this test to check only the code around them.
TEST(RoutineEmitter, SinglePatternEmitsNoLoop) {
    hox::FragmentSlot conversion = hox::fragmentSlot(hox::conversionFragmentSlot(A8R8G8B8, L8));
    ASSERT_GT(conversion.length, 0u);
    RoutinePlan plan = makePlan(4, 1, A8R8G8B8, L8, {{0, 0}}, {});
    Bytes expected = cat({{0x81, 0xC7, 0xF8, 0xFF, 0xFF, 0xFF},
                          {0x81, 0xC7, 0x08, 0x00, 0x00, 0x00},
                          kLoad4,
                          Bytes(conversion.code, conversion.code + conversion.length),
                          {0x0F, 0x7F, 0x07},
                          {0x81, 0xC7, 0x08, 0x00, 0x00, 0x00},
                          {0xC3}});
    EXPECT_EQ(written(plan), expected);
}

// The source step of a loop tail for each kind of difference between two
// consecutive patterns.
struct TailCase {
    // Shown by SCOPED_TRACE when the case fails.
    const char *name;
    // Follows pattern (0, 0), so it is itself the difference the tail must add.
    StepDelta pattern;
    // The code expected between the store and the dec ecx of the tail.
    Bytes sourceStep;
};

// A single row down is add esi, ebx in 2 bytes; other row counts need imul eax, ebx and add esi,
// eax, 8 bytes together. Byte steps keep a 32-bit immediate even where 8 bits would do, as for 40,
// so the length does not depend on the value.
TEST(RoutineEmitter, TailSourceStepsUseTheShortestFixedForm) {
    const TailCase cases[] = {
        {"one row down", {0, 1}, {0x03, 0xF3}},
        {"bytes only", {40, 0}, {0x81, 0xC6, 0x28, 0x00, 0x00, 0x00}},
        {"one row up", {0, -1}, {0x69, 0xC3, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0xF0}},
        {"rows and bytes",
         {-16, 3},
         {0x69, 0xC3, 0x03, 0x00, 0x00, 0x00, 0x81, 0xC6, 0xF0, 0xFF, 0xFF, 0xFF, 0x03, 0xF0}},
        {"one row and bytes", {8, 1}, {0x81, 0xC6, 0x08, 0x00, 0x00, 0x00, 0x03, 0xF3}},
    };
    for (const TailCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes code = written(makePlan(4, 4, A8R8G8B8, A8R8G8B8, {{0, 0}, c.pattern}, {5}));
        // entry 6, head 6, edi step 6, load 15, store 15, then the tail.
        ASSERT_EQ(code.size(), 48 + c.sourceStep.size() + 8 + 7);
        // Offset 48 is 6 + 6 + 6 + 15 + 15. After the source step come 8 bytes of dec, jnz and
        // pop, then 7 of closing add and ret.
        EXPECT_EQ(Bytes(code.begin() + 48, code.begin() + 48 + c.sourceStep.size()), c.sourceStep);
        // The jump goes back to the step at offset 12.
        size_t jnz = 48 + c.sourceStep.size() + 1;
        // The displacement follows the two opcode bytes 0F 85 and may be unaligned, so it is
        // copied out.
        int32_t rel;
        std::memcpy(&rel, &code[jnz + 2], 4);
        // A jump counts from its own end, 6 bytes on. For one row down, jnz is at 51 and rel is
        // -45, so 57 - 45 = 12.
        EXPECT_EQ(static_cast<int32_t>(jnz + 6) + rel, 12);
    }
}

TEST(RoutineEmitter, OuterTailUndoesTheInnerLevelsExtraStep) {
    // Patterns (0,0), (8,0), (-24,2): the inner tail adds 8 bytes, the outer
    // one (-32, 2), the difference from the inner level's pattern. Each loop
    // jumps back to its own head: the inner one to the step at 18, the outer
    // one to the inner head at 12.
    Bytes code = written(makePlan(4, 4, A8R8G8B8, A8R8G8B8, {{0, 0}, {8, 0}, {-24, 2}}, {4, 3}));
    // The outer count 3 comes before the inner count 4. Four inner passes move esi by 32 bytes,
    // which the outer tail takes back before going down 2 rows. Jumping to 12 runs the inner head
    // again and so reloads its count.
    Bytes expected = cat({{0x81, 0xC7, 0xE0, 0xFF, 0xFF, 0xFF},
                          {0x51, 0xB9, 0x03, 0x00, 0x00, 0x00},
                          {0x51, 0xB9, 0x04, 0x00, 0x00, 0x00},
                          {0x81, 0xC7, 0x20, 0x00, 0x00, 0x00},
                          kLoad4,
                          kStore4,
                          {0x81, 0xC6, 0x08, 0x00, 0x00, 0x00},
                          {0x49, 0x0F, 0x85, 0xCF, 0xFF, 0xFF, 0xFF, 0x59},
                          {0x69, 0xC3, 0x02, 0x00, 0x00, 0x00},
                          {0x81, 0xC6, 0xE0, 0xFF, 0xFF, 0xFF},
                          {0x03, 0xF0},
                          {0x49, 0x0F, 0x85, 0xB3, 0xFF, 0xFF, 0xFF, 0x59},
                          {0x81, 0xC7, 0x20, 0x00, 0x00, 0x00},
                          {0xC3}});
    ASSERT_EQ(expected.size(), 97u);
    EXPECT_EQ(code, expected);
}

// An absent slot and a refused one end in different statuses, though neither gives a routine.
// Index 21 lies past the last format, so it is absent even when paired with itself.
TEST(RoutineEmitter, UnusableSlotsNoteTheirStatus) {
    struct Case {
        const char *name;
        RoutinePlan plan;
        hoxStatus status;
    } cases[] = {
        {"absent column R8G8B8A8", makePlan(4, 4, A8R8G8B8, R8G8B8A8, {{0, 0}, {32, 0}}, {4}),
         hoxStatus_Unsupported},
        {"absent index 21", makePlan(2, 2, 21, 21, {{0, 0}, {16, 0}}, {8}), hoxStatus_Unsupported},
        {"refused block pair", makePlan(1, 1, BLOCK128_A, 9, {{0, 0}, {16, 0}}, {8}),
         hoxStatus_NotSupported},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The outcome is filled by written, which returns no bytes in these cases.
        EmitOutcome outcome{};
        EXPECT_TRUE(written(c.plan, &outcome).empty());
        EXPECT_FALSE(outcome.complete);
        EXPECT_EQ(outcome.status, c.status);
    }
}

// Neighbouring patterns differ by 16 bytes and no rows. A count of 20 gives 19 loops, enough heads
// to use up the buffer.
std::vector<StepDelta> manyPatterns(uint32_t count) {
    std::vector<StepDelta> patterns = {{0, 0}};
    for (uint32_t i = 1; i < count; ++i) patterns.push_back({static_cast<int32_t>(16 * i), 0});
    return patterns;
}

TEST(RoutineEmitter, FragmentsBeyondTheBufferFailWithBufferFull) {
    // 19 loop heads leave 1024 - 120 bytes, less than 7 + 902 + 7.
    RoutinePlan plan = makePlan(2, 2, A1R5G5B5, A4R4G4B4, manyPatterns(20),
                                std::vector<uint32_t>(19, 2));
    // The heads take 6 + 19 * 6 = 120 bytes, leaving 904, while load, conversion and store need
    // 916.
    EmitOutcome outcome{};
    EXPECT_TRUE(written(plan, &outcome).empty());
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(outcome.status, hoxStatus_BufferFull);
    // An incomplete routine is never published, so emitRoutine gives null.
    EXPECT_EQ(hox::emitRoutine(plan), nullptr);
}

// Here the buffer runs out after the fragments, and the status stays hoxStatus_Ok. Code that uses
// writeRoutineCode must therefore test complete and not rely on the status alone.
TEST(RoutineEmitter, TailsBeyondTheBufferFailWithoutStatus) {
    // Fragments fit (6 + 24 + 6 + 916 = 952 bytes); four tails of 22 do not.
    RoutinePlan plan = makePlan(2, 2, A1R5G5B5, A4R4G4B4,
                                {{0, 0}, {0, 1}, {16, -7}, {-48, 3}, {1000, -9}}, {2, 2, 2, 2});
    EmitOutcome outcome{};
    EXPECT_TRUE(written(plan, &outcome).empty());
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(outcome.status, hoxStatus_Ok);
}

// Publishing must leave the bytes as they were encoded, because the jumps are relative and need no
// adjustment at the new address.
TEST(RoutineEmitter, PublishedRoutineHoldsTheWrittenBytes) {
    RoutinePlan plan = makePlan(4, 4, A8R8G8B8, A8R8G8B8, {{0, 0}, {32, 0}}, {4});
    Bytes expected = written(plan);
    // Compared as a difference, since blocks from elsewhere in the process may still be live.
    uint32_t live = hox::liveExecutableBlocks();
    const void *routine = hox::emitRoutine(plan);
    ASSERT_NE(routine, nullptr);
    EXPECT_EQ(hox::liveExecutableBlocks(), live + 1);
    EXPECT_EQ(std::memcmp(routine, expected.data(), expected.size()), 0);
    hox::releaseExecutableCode(routine);
}

// When the system refuses memory, a plan that encodes well still gives null and leaves no block
// counted as live.
TEST(RoutineEmitter, RefusedExecutableMemoryGivesNoRoutine) {
    RoutinePlan plan = makePlan(4, 4, A8R8G8B8, A8R8G8B8, {{0, 0}, {32, 0}}, {4});
    uint32_t live = hox::liveExecutableBlocks();
    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::Always);
    // EXPECT rather than ASSERT, so that a failure still reaches the next line, which turns the
    // faults off again for later tests.
    EXPECT_EQ(hox::emitRoutine(plan), nullptr);
    hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::None);
    EXPECT_EQ(hox::liveExecutableBlocks(), live);
}

}  // namespace

#if HOX_HAVE_CAPSTONE
#include "codegen/routine_disassembly.h"

namespace {

// Reads the same plan as the 121-byte test back as text, which also checks the operands. Jump
// targets are absolute here: 0x18, 0x12 and 0xc are the offsets 24, 18 and 12. 0xfffffff8 is -8
// rows and 0xffffff80 is -128 bytes.
TEST(RoutineEmitter, LinearToTiled4KRoutineDisassemblesToItsGlue) {
    RoutinePlan plan = makePlan(4, 4, A8R8G8B8, A8R8G8B8,
                                {{0, 0}, {0, 1}, {32, -7}, {-96, 1}}, {8, 4, 4});
    Bytes code = written(plan);
    ASSERT_EQ(code.size(), 121u);
    const char *expected =
        "0: add edi, 0xffffffe0\n"
        "6: push ecx\n7: mov ecx, 4\n"
        "12: push ecx\n13: mov ecx, 4\n"
        "18: push ecx\n19: mov ecx, 8\n"
        "24: add edi, 0x20\n"
        "30: movq mm0, qword ptr [esi]\n33: movq mm1, qword ptr [esi + 8]\n"
        "37: movq mm2, qword ptr [esi + 0x10]\n41: movq mm3, qword ptr [esi + 0x18]\n"
        "45: movq qword ptr [edi], mm0\n48: movq qword ptr [edi + 8], mm1\n"
        "52: movq qword ptr [edi + 0x10], mm2\n56: movq qword ptr [edi + 0x18], mm3\n"
        "60: add esi, ebx\n"
        "62: dec ecx\n63: jne 0x18\n69: pop ecx\n"
        "70: imul eax, ebx, 0xfffffff8\n76: add esi, 0x20\n82: add esi, eax\n"
        "84: dec ecx\n85: jne 0x12\n91: pop ecx\n"
        "92: imul eax, ebx, 8\n98: add esi, 0xffffff80\n104: add esi, eax\n"
        "106: dec ecx\n107: jne 0xc\n113: pop ecx\n"
        "114: add edi, 0x20\n120: ret\n";
    EXPECT_EQ(hoxtest::disassembleRoutine(code.data(), code.size()), expected);
}

}  // namespace
#endif

#if defined(__linux__)
#include <cstdio>
#include <string>

namespace {

// The protection of the mapping that holds `address`, as /proc/self/maps
// lists it ("r-xp"), or "" when no mapping holds it.
std::string protectionOf(const void *address) {
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return "";
    char line[512];
    std::string found;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long low, high;
        char perms[8] = {};
        // The end address of a mapping is exclusive, so an address equal to high belongs to a
        // later one. The width 7 leaves room in perms for the terminator.
        if (std::sscanf(line, "%lx-%lx %7s", &low, &high, perms) == 3 && a >= low && a < high) {
            found = perms;
            break;
        }
    }
    std::fclose(maps);
    return found;
}

// The letters stand in the order read, write, execute, sharing. Checking for four of them first
// makes the indexing valid, as protectionOf gives an empty string when it finds no mapping.
TEST(RoutineEmitter, RoutinesLiveInExecutableMemoryThatIsNotWritable) {
    RoutinePlan plan = makePlan(4, 4, A8R8G8B8, A8R8G8B8, {{0, 0}, {32, 0}}, {4});
    const void *routine = hox::emitRoutine(plan);
    ASSERT_NE(routine, nullptr);
    std::string perms = protectionOf(routine);
    ASSERT_EQ(perms.size(), 4u);
    EXPECT_EQ(perms[1], '-');  // not writable
    EXPECT_EQ(perms[2], 'x');
    hox::releaseExecutableCode(routine);
}

}  // namespace
#endif
