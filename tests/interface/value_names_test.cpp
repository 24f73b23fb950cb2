// hoxLibrary_ValueName: a name for every value the library reports, null for
// values and kinds it does not know.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "format/code_tier_names.h"
#include "format/pixel_format.h"
#include "hox.h"

namespace {

std::string nameOf(uint32_t kind, uint32_t value) {
    const char *name = hoxLibrary_ValueName(kind, value);
    return name != nullptr ? name : "(null)";
}

TEST(ValueName, NamesTheValuesHostsSee) {
    const struct {
        hoxValueKind kind;
        uint32_t value;
        const char *name;
    } cases[] = {
        {hoxName_Format, hoxFormat_A8R8G8B8, "A8R8G8B8"},
        {hoxName_Format, hoxFormat_BLOCK64_A, "BLOCK64_A"},
        {hoxName_Format, hoxFormat_LUM_ALPHA16, "LUM_ALPHA16"},
        {hoxName_Tiling, hoxTiling_Linear, "LINEAR"},
        {hoxName_Tiling, hoxTiling_Tiled4K, "TILED_4K"},
        {hoxName_Path, hoxPath_Untouched, "Untouched"},
        {hoxName_Path, hoxPath_PortableGeneral, "PortableGeneral"},
        {hoxName_Tier, hoxTier_Portable, "Portable"},
        {hoxName_Tier, hoxTier_SSE2, "SSE2"},
        {hoxName_Tier, hoxTier_SSE41, "SSE41"},
        {hoxName_Refusal, hoxRefusal_None, "None"},
        {hoxName_Refusal, hoxRefusal_EmptyRectangle, "EmptyRectangle"},
        {hoxName_RoutineMiss, hoxRoutineMiss_None, "None"},
        {hoxName_RoutineMiss, hoxRoutineMiss_GenerationFailed, "GenerationFailed"},
        {hoxName_RoutineMiss, hoxRoutineMiss_EdgesPortable, "EdgesPortable"},
    };
    for (const auto &c : cases) EXPECT_EQ(nameOf(c.kind, c.value), c.name) << "kind " << c.kind;
}

// Every format is named by its exact code, and only by it: the index alone,
// or the index with another size or block kind, is no format code.
TEST(ValueName, FormatsAreNamedByTheirWholeCode) {
    std::set<std::string> names;
    for (const hox::FormatInfo &f : hox::kFormatCatalogue) {
        EXPECT_EQ(nameOf(hoxName_Format, f.code), f.name);
        names.insert(nameOf(hoxName_Format, f.code));
        EXPECT_EQ(hoxLibrary_ValueName(hoxName_Format, f.code & 0xFFu), nullptr) << f.name;
        EXPECT_EQ(hoxLibrary_ValueName(hoxName_Format, f.code ^ 0x100u), nullptr) << f.name;
        EXPECT_EQ(hoxLibrary_ValueName(hoxName_Format, f.code | 0x1000000u), nullptr) << f.name;
    }
    EXPECT_EQ(names.size(), size_t(hox::kFormatCount));
    EXPECT_EQ(hoxLibrary_ValueName(hoxName_Format, 0x2016), nullptr);  // index 22: no format
}

// Each kind names a run of values from 0, distinct within the kind, and
// nothing past it; unknown kinds name nothing.
TEST(ValueName, EachKindNamesItsValuesAndNothingElse) {
    const struct {
        hoxValueKind kind;
        uint32_t count;
    } kinds[] = {
        {hoxName_Path, 5}, {hoxName_Tier, 5}, {hoxName_Refusal, 7}, {hoxName_RoutineMiss, 16}, {hoxName_Tiling, 3},
    };
    for (const auto &k : kinds) {
        std::set<std::string> names;
        for (uint32_t v = 0; v < k.count; ++v) {
            const char *name = hoxLibrary_ValueName(k.kind, v);
            ASSERT_NE(name, nullptr) << "kind " << k.kind << " value " << v;
            EXPECT_GT(std::string(name).size(), 0u);
            names.insert(name);
        }
        EXPECT_EQ(names.size(), size_t(k.count)) << "kind " << k.kind << " repeats a name";
        for (uint32_t v : {k.count, k.count + 1, 0xFFFFFFFFu})
            EXPECT_EQ(hoxLibrary_ValueName(k.kind, v), nullptr) << "kind " << k.kind << " value " << v;
    }
    for (uint32_t kind : {6u, 0xFFFFFFFFu}) EXPECT_EQ(hoxLibrary_ValueName(kind, 0), nullptr);
}

// The word that switches a tier off in HOX_DISABLE is its name in any case,
// so a host can hand a name it was shown back to the setting.
TEST(ValueName, TierNamesAreTheirHoxDisableWords) {
    for (const hox::CodeTierName &n : hox::kCodeTierNames) {
        if (n.disableWord == nullptr) continue;
        std::string lowered = nameOf(hoxName_Tier, n.tier);
        for (char &ch : lowered) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(lowered, n.disableWord);
    }
}

}  // namespace
