// The fragment table: every piece of machine code a transfer routine is
// stitched from, found by slot number.
//
//   slots 0-3      load 1..4 qwords from [esi] onward into mm0..mm3
//   slots 4-7      store mm0..mm3 (1..4 qwords) to [edi] onward
//   slots 8-1031   conversion 8 + source format index * 32 + target format index
//
// Each slot says what it is, and so what the generator does with it:
//   fragment   copy its bytes
//   raw copy   copy nothing, store what was loaded (no bytes)
//   refused    no routine; the slot keeps bytes that begin with a NOP
//   absent     no routine (no bytes)
#pragma once

#include <cstdint>

namespace hox {

enum class FragmentSlotKind : uint32_t {
    Fragment,
    RawCopy,
    Refused,  // generation fails with hoxStatus_NotSupported
    Absent,   // generation fails with hoxStatus_Unsupported
};

struct FragmentSlot {
    const uint8_t *code;  // first byte of the slot's bytes; null when it has none
    uint32_t length;      // exact byte count; 0 for a raw copy or an absent slot
    FragmentSlotKind kind;
};

constexpr uint32_t kFragmentSlotCount = 1032;
constexpr uint32_t kLoadSlotBase = 0;
constexpr uint32_t kStoreSlotBase = 4;
constexpr uint32_t kConversionSlotBase = 8;
constexpr uint32_t kFormatsPerConversionRow = 32;

// Slot of the fragment that loads (stores) `qwords` qwords, 1 to 4.
constexpr uint32_t loadFragmentSlot(uint32_t qwords) { return kLoadSlotBase + qwords - 1; }
constexpr uint32_t storeFragmentSlot(uint32_t qwords) { return kStoreSlotBase + qwords - 1; }

// Slot of the conversion from one format index to another; each index is
// taken modulo 32, as the five-bit fields of a routine key hold it.
constexpr uint32_t conversionFragmentSlot(uint32_t sourceFormat, uint32_t targetFormat) {
    return kConversionSlotBase + (sourceFormat & 31) * kFormatsPerConversionRow +
           (targetFormat & 31);
}

// The 1032 slots, indexed by the slot numbers above. The fragments address the
// constant pool absolutely, so their bytes are assembled on the first call;
// every call returns the same table, which never changes afterwards.
const FragmentSlot *fragmentTable();

// One slot by number; a number of 1032 or more reads as an absent slot.
FragmentSlot fragmentSlot(uint32_t slotIndex);

// The slot's kind, as the generator reads it.
constexpr FragmentSlotKind fragmentSlotKind(FragmentSlot slot) { return slot.kind; }

// Qwords that one step loads before and stores after the conversion in slot
// (source, target): a conversion step carries 8 pixels, so each count is the
// format's bits per pixel / 8. Both are 0 unless the slot holds a fragment
// (a raw copy moves as many qwords as the planner chooses).
struct FragmentStepQwords {
    uint32_t load;
    uint32_t store;
};
FragmentStepQwords conversionStepQwords(uint32_t sourceFormat, uint32_t targetFormat);

}  // namespace hox
