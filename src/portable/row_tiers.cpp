// Which build of the row functions a process uses, and the lookup of a row
// function for a pair of format codes.
#include <cstdlib>

#include "format/pixel_format.h"
#include "portable/row_functions.h"

namespace hox {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the comma-separated `list` holds `name`, ignoring case and blanks
// around each entry.
bool listNames(const char *list, const char *name) {
    const char *p = list;
    while (*p != '\0') {
        while (isBlank(*p)) ++p;
        const char *n = name;
        while (*n != '\0' && lowerAscii(*p) == *n) ++p, ++n;
        const bool matched = *n == '\0';
        while (isBlank(*p)) ++p;
        if (matched && (*p == ',' || *p == '\0')) return true;
        while (*p != ',' && *p != '\0') ++p;
        if (*p == ',') ++p;
    }
    return false;
}

// The processor's support, asked once. The compiler's run-time library reads
// the CPUID flags and, for AVX, whether the system saves the wide registers.
struct ProcessorSupport {
    bool sse2;
    bool avx2;
};

ProcessorSupport askProcessor() {
    __builtin_cpu_init();
    return {__builtin_cpu_supports("sse2") != 0, __builtin_cpu_supports("avx2") != 0};
}

const ProcessorSupport &processorSupport() {
    static const ProcessorSupport support = askProcessor();
    return support;
}

// Natural pixel size of a code's index matches its size field.
bool sizeFieldIsNatural(PixelFormat code) {
    return isKnownFormat(code) && bitsPerPixel(code) == kFormatCatalogue[formatIndex(code)].bitsPerPixel;
}

}  // namespace

const RowConverterTable &rowConverters(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return rowConvertersAvx2;
        case kRowTierSse2: return rowConvertersSse2;
        default: return rowConvertersPlain;
    }
}

const RowGatherTable &rowGathers(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return rowGathersAvx2;
        case kRowTierSse2: return rowGathersSse2;
        default: return rowGathersPlain;
    }
}

const RunCopierTable &runCopiers(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return runCopiersAvx2;
        case kRowTierSse2: return runCopiersSse2;
        default: return runCopiersPlain;
    }
}

bool rowTierSupported(RowTier tier) {
    switch (tier) {
        case kRowTierPlain: return true;
        case kRowTierSse2: return processorSupport().sse2;
        case kRowTierAvx2: return processorSupport().sse2 && processorSupport().avx2;
        default: return false;
    }
}

RowTier rowTierAllowed(bool hasSse2, bool hasAvx2, const char *disable) {
    bool mmx = true, sse2 = hasSse2, avx2 = hasSse2 && hasAvx2;
    if (disable != nullptr) {
        if (listNames(disable, "mmx")) mmx = false;
        if (!mmx || listNames(disable, "sse2")) sse2 = false;
        if (!sse2 || listNames(disable, "avx2")) avx2 = false;
    }
    return avx2 ? kRowTierAvx2 : sse2 ? kRowTierSse2 : kRowTierPlain;
}

RowTier chosenRowTier() {
    // Chosen once: the first transfer of the process decides. The library is
    // called from one thread at a time, so a plain static suffices.
    static bool chosen = false;
    static RowTier tier = kRowTierPlain;
    if (!chosen) {
        const ProcessorSupport &support = processorSupport();
        tier = rowTierAllowed(support.sse2, support.avx2, std::getenv("HOX_DISABLE"));
        chosen = true;
    }
    return tier;
}

RowConverter rowConverterFor(PixelFormat source, PixelFormat target, RowTier tier) {
    if (source == target || !sizeFieldIsNatural(source) || !sizeFieldIsNatural(target)) return nullptr;
    if (blockKind(source) != 0 || blockKind(target) != 0) return nullptr;
    if (formatIndex(target) >= kConverterTableColumns) return nullptr;
    return rowConverters(tier).cells[formatIndex(source) * kConverterTableColumns + formatIndex(target)];
}

}  // namespace hox
