// hoxLibrary_ValueName: the name of every value a report or the library's
// information can hold, from tables indexed by the value.
#include <cstdint>

#include "format/code_tier_names.h"
#include "format/pixel_format.h"
#include "hox.h"

namespace {

// N is deduced from the array, so the bound follows the table's length. With the five path names,
// value 4 gives "PortableGeneral" and value 5 gives null.
template <uint32_t N>
const char *nameAt(const char *const (&names)[N], uint32_t value) {
    return value < N ? names[value] : nullptr;
}

// The position is the enumerator's value, so names must keep the order of the enumeration.
const char *const kPathNames[] = {
    "Untouched", "Routine", "RoutineAndPortable", "PortableUnscaled", "PortableGeneral",
};
// Ties the last enumerator to the last index: one inserted before it stops the build here until
// the table is revisited. The order of the earlier names has to be kept by hand.
static_assert(hoxPath_PortableGeneral == 4, "one name per hoxTargetPath");

const char *const kRefusalNames[] = {
    "None", "FormatPair", "NotAddressable", "RectangleDoesNotFit", "ScaleFactors",
    "BeyondTiledLimit", "EmptyRectangle",
};
static_assert(hoxRefusal_EmptyRectangle == 6, "one name per hoxRefusal");

// Indexed along the rows, four names to each: "Origins" is 4, "BlockFormat" is 12.
const char *const kRoutineMissNames[] = {
    "None",           "PortableOnly",       "ScaledOrRepeated", "NotWholeTiles",
    "Origins",        "BottomUp",           "SharedMemory",     "PairNotConverted",
    "NoExecutableMemory", "NoCodeTier",     "PortableFaster",   "Refused",
    "BlockFormat",    "SurfaceLayout",      "GenerationFailed", "EdgesPortable",
};
static_assert(hoxRoutineMiss_EdgesPortable == 15, "one name per hoxRoutineMiss");

// As the README and hox-convert write the layouts.
const char *const kTilingNames[] = {"LINEAR", "TILED_2K", "TILED_4K"};
static_assert(hoxTiling_Tiled4K == 2, "one name per hoxTiling_ value");

// The entry found must carry exactly the code asked for; otherwise the value counts as unnamed.
const char *formatName(uint32_t code) {
    const hox::FormatInfo *format = hox::findFormat(code);
    return format != nullptr && format->code == code ? format->name : nullptr;
}

// Tiers are looked up by value in the shared tier table rather than indexed, so no order is
// assumed here.
const char *tierName(uint32_t tier) {
    const hox::CodeTierName *name = hox::findCodeTierName(tier);
    return name != nullptr ? name->name : nullptr;
}

}  // namespace

extern "C" HOX_API const char *HOX_CALL hoxLibrary_ValueName(uint32_t kind, uint32_t value) {
    switch (kind) {
    case hoxName_Path: return nameAt(kPathNames, value);
    case hoxName_Tier: return tierName(value);
    case hoxName_Refusal: return nameAt(kRefusalNames, value);
    case hoxName_RoutineMiss: return nameAt(kRoutineMissNames, value);
    case hoxName_Format: return formatName(value);
    case hoxName_Tiling: return nameAt(kTilingNames, value);
    }
    // Reached only for an unknown kind. The caller gets the same null as for a value without a
    // name, so the two cases look alike.
    return nullptr;
}
