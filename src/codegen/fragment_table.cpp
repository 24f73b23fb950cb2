#include "codegen/fragment_table.h"

#include <atomic>

#include "format/pixel_format.h"
#include "fragments/constant_pool.h"
#include "fragments/conversion_fragments.h"

namespace hox {
namespace {

// Kinds of the conversion slots for format indices 0-20 (row = source,
// column = target): F fragment, R raw copy, N refused, A absent. Every slot
// with an index of 21 or more is absent.
//
//                                           target 0         10        20
//                                                  012345678901234567890
constexpr char kConversionKinds[21][22] = {
    "RNNNNNNNNNNNNNNNNNNAN",  // 0  BLOCK64_A
    "NRNNNNNNNNNNNNNNNNNAN",  // 1  BLOCK64_B
    "NNRNNNNNNNNNNNNNNNNAN",  // 2  RAW8
    "NNNRFRFNNNFFFFFFFNNAF",  // 3  L8
    "NNNFRFFNNNFFFFFFFNNAF",  // 4  L4A4
    "NNNRFRFNNNFFFFFFFNNAF",  // 5  L8_B
    "NNNRFFRNNNFFFFFFFNNAF",  // 6  A8
    "NNNNNNNRNNNNNNNNNNNAN",  // 7  BLOCK128_A
    "NNNNNNNNRNNNNNNNNNNAN",  // 8  BLOCK128_B
    "NNNNNNNNNRNNNNNNNNNAN",  // 9  BLOCK128_C
    "NNNFFFFNNNRFFFFFFNNAF",  // 10 R5G6B5
    "NNNFFFFNNNFRFFFFFNNAF",  // 11 A1R5G5B5
    "NNNFFFFNNNFFRFFFFNNAF",  // 12 A4R4G4B4
    "NNNNNNNNNNNNNRNNNNNAN",  // 13 RAW16
    "NNNFFFFNNNFFFFRFFNNAF",  // 14 B8G8R8
    "NNNFFFFNNNFFFFFRFNNAF",  // 15 A8R8G8B8
    "NNNFFFFNNNFFFFFFRNNAF",  // 16 A8B8G8R8
    "NNNNNNNNNNNNNNNNNRNAN",  // 17 RAW32_A
    "NNNNNNNNNNNNNNNNNNRAN",  // 18 RAW32_B
    "NNNFFFFNNNFFFFFFFNNAF",  // 19 R8G8B8A8
    "NNNFFFFNNNFFFFFFFNNAR",  // 20 X8B8G8R8
};
constexpr uint32_t kKindedFormats = 21;

constexpr char conversionKind(uint32_t source, uint32_t target) {
    if (source >= kKindedFormats || target >= kKindedFormats) {
        return 'A';
    }
    return kConversionKinds[source][target];
}

struct KindTotals {
    uint32_t fragments = 0, rawCopies = 0, refused = 0, absent = 0, other = 0;
};

constexpr KindTotals countConversionKinds() {
    KindTotals totals;
    for (uint32_t s = 0; s < kFormatsPerConversionRow; ++s) {
        for (uint32_t t = 0; t < kFormatsPerConversionRow; ++t) {
            switch (conversionKind(s, t)) {
            case 'F': ++totals.fragments; break;
            case 'R': ++totals.rawCopies; break;
            case 'N': ++totals.refused; break;
            case 'A': ++totals.absent; break;
            default: ++totals.other; break;
            }
        }
    }
    return totals;
}

constexpr KindTotals kKindTotals = countConversionKinds();
static_assert(kKindTotals.fragments == 130, "130 conversion fragments");
static_assert(kKindTotals.rawCopies == 23, "23 raw copies");
static_assert(kKindTotals.refused == 267, "267 refused slots");
static_assert(kKindTotals.absent == 604, "604 absent slots");
static_assert(kKindTotals.other == 0, "only the four kinds");

// A fragment slot must have stages on both sides (and then is not the pivot
// to itself, which is a raw copy).
constexpr bool everyFragmentHasStages() {
    for (uint32_t s = 0; s < kKindedFormats; ++s) {
        for (uint32_t t = 0; t < kKindedFormats; ++t) {
            if (conversionKind(s, t) == 'F' &&
                (!hasExpansionStage(s) || !hasReductionStage(t) || s == t ||
                 recipeLength(conversionFragmentRecipe(s, t)) == 0)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(everyFragmentHasStages(), "every F slot is made from stages");

// The grid agrees with the format catalogue: a row holds fragments exactly for
// the formats generated code converts from, a column exactly for those it
// converts into, and the diagonal is a raw copy where the catalogue lists a
// generated same-format copy.
constexpr bool gridAgreesWithCatalogue() {
    for (uint32_t f = 0; f < kKindedFormats; ++f) {
        const FormatInfo &info = kFormatCatalogue[f];
        bool rowHasFragment = false, columnHasFragment = false;
        for (uint32_t other = 0; other < kKindedFormats; ++other) {
            rowHasFragment = rowHasFragment || conversionKind(f, other) == 'F';
            columnHasFragment = columnHasFragment || conversionKind(other, f) == 'F';
        }
        if (rowHasFragment != info.generatedFrom || columnHasFragment != info.generatedInto ||
            rowHasFragment != hasExpansionStage(f) || columnHasFragment != hasReductionStage(f) ||
            (conversionKind(f, f) == 'R') != info.generatedSameFormatCopy) {
            return false;
        }
    }
    return true;
}
static_assert(gridAgreesWithCatalogue(), "conversion kinds follow the format catalogue");

// Bytes of every slot that has any: 8 load and store fragments, then the
// conversion and refused slots in slot order.
constexpr uint32_t totalSlotBytes() {
    uint32_t total = 0;
    for (uint32_t n = 1; n <= 4; ++n) {
        total += stages::loadQwords(n).byteLength() + stages::storeQwords(n).byteLength();
    }
    for (uint32_t s = 0; s < kFormatsPerConversionRow; ++s) {
        for (uint32_t t = 0; t < kFormatsPerConversionRow; ++t) {
            const char kind = conversionKind(s, t);
            if (kind == 'F') {
                total += recipeLength(conversionFragmentRecipe(s, t));
            } else if (kind == 'N') {
                total += recipeLength(refusedSlotRecipe(s, t));
            }
        }
    }
    return total;
}
constexpr uint32_t kSlotBytes = totalSlotBytes();

uint8_t gSlotBytes[kSlotBytes];
FragmentSlot gSlots[kFragmentSlotCount];
// Set once the table is whole; the first threads to ask assemble it one at a
// time under gAssembling.
std::atomic<bool> gAssembled{false};
std::atomic<uint32_t> gAssembling{0};

// The fragments carry the constant pool's absolute address in their pool
// operands, which is known only once the library is loaded; so the whole table
// is assembled here, once, on first use, and never written again.
void assembleFragmentTable() {
    const uint32_t pool = constantPoolAddress();
    uint32_t used = 0;
    for (uint32_t n = 1; n <= 4; ++n) {
        const InstructionList load = stages::loadQwords(n);
        gSlots[loadFragmentSlot(n)] = {gSlotBytes + used, load.byteLength(), FragmentSlotKind::Fragment};
        used += load.encode(fragmentTarget(pool), gSlotBytes + used);
        const InstructionList store = stages::storeQwords(n);
        gSlots[storeFragmentSlot(n)] = {gSlotBytes + used, store.byteLength(), FragmentSlotKind::Fragment};
        used += store.encode(fragmentTarget(pool), gSlotBytes + used);
    }
    for (uint32_t s = 0; s < kFormatsPerConversionRow; ++s) {
        for (uint32_t t = 0; t < kFormatsPerConversionRow; ++t) {
            FragmentSlot &slot = gSlots[conversionFragmentSlot(s, t)];
            switch (conversionKind(s, t)) {
            case 'F':
            case 'N': {
                const bool fragment = conversionKind(s, t) == 'F';
                const FragmentRecipe recipe =
                    fragment ? conversionFragmentRecipe(s, t) : refusedSlotRecipe(s, t);
                slot = {gSlotBytes + used, recipeLength(recipe),
                        fragment ? FragmentSlotKind::Fragment : FragmentSlotKind::Refused};
                used += assembleRecipe(recipe, pool, gSlotBytes + used);
                break;
            }
            case 'R':
                slot = {gSlotBytes, 0, FragmentSlotKind::RawCopy};  // no bytes; never read
                break;
            default:
                slot = {nullptr, 0, FragmentSlotKind::Absent};
                break;
            }
        }
    }
}

}  // namespace

const FragmentSlot *fragmentTable() {
    if (!gAssembled.load(std::memory_order_acquire)) {
        while (gAssembling.exchange(1, std::memory_order_acquire) != 0) {
        }
        if (!gAssembled.load(std::memory_order_relaxed)) {
            assembleFragmentTable();
            gAssembled.store(true, std::memory_order_release);
        }
        gAssembling.store(0, std::memory_order_release);
    }
    return gSlots;
}

FragmentSlot fragmentSlot(uint32_t slotIndex) {
    if (slotIndex >= kFragmentSlotCount) {
        return {nullptr, 0, FragmentSlotKind::Absent};
    }
    return fragmentTable()[slotIndex];
}

FragmentStepQwords conversionStepQwords(uint32_t sourceFormat, uint32_t targetFormat) {
    if (fragmentSlotKind(fragmentSlot(conversionFragmentSlot(sourceFormat, targetFormat))) !=
        FragmentSlotKind::Fragment) {
        return {0, 0};
    }
    return {stepQwords(sourceFormat & 31), stepQwords(targetFormat & 31)};
}

}  // namespace hox
