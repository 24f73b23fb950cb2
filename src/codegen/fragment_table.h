// The fragment table: every piece of machine code a transfer routine is
// stitched from, found by slot number.
//
//   slots 0-3      load 1..4 qwords from [esi] onward into mm0..mm3
//   slots 4-7      store mm0..mm3 (1..4 qwords) to [edi] onward
//   slots 8-1031   conversion 8 + source format index * 32 + target format index
//
// A slot's contents say what the generator does with it:
//   fragment   code != null, length > 0, first byte not 0x90: copy the bytes
//   raw copy   code != null, length == 0: copy nothing, store what was loaded
//   refused    code != null, length > 0, first byte 0x90: no routine
//   absent     code == null, length == 0: no routine
#pragma once

#include <cstdint>

namespace hox {

struct FragmentSlot {
    const uint8_t *code;  // first byte of the fragment; null only when absent
    uint32_t length;      // exact byte count; 0 for a raw copy or an absent slot
};

enum class FragmentSlotKind : uint32_t {
    Fragment,
    RawCopy,
    Refused,  // generation fails with hoxStatus_NotSupported
    Absent,   // generation fails with hoxStatus_Unsupported
};

constexpr uint32_t kFragmentSlotCount = 1032;
constexpr uint32_t kLoadSlotBase = 0;
constexpr uint32_t kStoreSlotBase = 4;
constexpr uint32_t kConversionSlotBase = 8;
constexpr uint32_t kFormatsPerConversionRow = 32;
constexpr uint8_t kRefusedSlotMarker = 0x90;  // NOP in front of a switched-off slot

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

// What a slot's contents mean, tested as the generator tests them.
FragmentSlotKind fragmentSlotKind(FragmentSlot slot);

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
