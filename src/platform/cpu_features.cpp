#include "platform/cpu_features.h"

#include <cstdint>
#include <cstdlib>

namespace hox {
namespace {

#if !defined(__i386__)
#error "code tiers are chosen for 32-bit x86 processors"
#endif

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

// cpuid with ebx saved by hand: it may be the PIC register.
CpuidResult cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidResult r;
    __asm__ volatile(
        "movl %%ebx, %%esi\n\t"
        "cpuid\n\t"
        "xchgl %%ebx, %%esi\n\t"
        : "=a"(r.eax), "=S"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
        : "a"(leaf), "c"(subleaf));
    return r;
}

// Whether the cpuid instruction exists: the ID bit of EFLAGS can be toggled.
bool hasCpuid() {
    uint32_t before, after;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000) != 0;
}

// The register state the system saves on a context switch (XCR0).
uint32_t savedStateMask() {
    uint32_t low, high;
    __asm__ volatile(".byte 0x0F, 0x01, 0xD0" : "=a"(low), "=d"(high) : "c"(0));  // xgetbv
    (void)high;
    return low;
}

constexpr uint32_t kLeaf1EdxMmx = 1u << 23;
constexpr uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr uint32_t kLeaf1EcxAvx = 1u << 28;
constexpr uint32_t kLeaf1EcxSsse3 = 1u << 9;
constexpr uint32_t kLeaf1EcxSse41 = 1u << 19;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr uint32_t kXmmAndYmmState = 0x6;

hoxCodeTier detectCodeTier() {
    if (!hasCpuid()) return hoxTier_Portable;
    uint32_t maxLeaf = cpuid(0, 0).eax;
    if (maxLeaf < 1) return hoxTier_Portable;
    CpuidResult leaf1 = cpuid(1, 0);
    if ((leaf1.edx & kLeaf1EdxMmx) == 0) return hoxTier_Portable;
    if ((leaf1.edx & kLeaf1EdxSse2) == 0) return hoxTier_MMX;
    // The AVX2 tier also uses SSSE3 and SSE4.1 forms.
    const uint32_t avxNeeds = kLeaf1EcxOsxsave | kLeaf1EcxAvx | kLeaf1EcxSsse3 | kLeaf1EcxSse41;
    if (maxLeaf < 7 || (leaf1.ecx & avxNeeds) != avxNeeds) return hoxTier_SSE2;
    if ((savedStateMask() & kXmmAndYmmState) != kXmmAndYmmState) return hoxTier_SSE2;
    if ((cpuid(7, 0).ebx & kLeaf7EbxAvx2) == 0) return hoxTier_SSE2;
    return hoxTier_AVX2;
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether [begin, end) is `name`, ignoring case and surrounding blanks.
bool itemIs(const char *begin, const char *end, const char *name) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    for (; begin < end; ++begin, ++name)
        if (*name == '\0' || lowerCase(*begin) != *name) return false;
    return *name == '\0';
}

struct TierState {
    bool chosen;
    hoxCodeTier supported;
    hoxCodeTier active;
};
TierState tierState = {false, hoxTier_Portable, hoxTier_Portable};

void chooseOnce() {
    if (tierState.chosen) return;
    tierState.supported = detectCodeTier();
    tierState.active = tierAllowedBy(std::getenv("HOX_DISABLE"), tierState.supported);
    tierState.chosen = true;
}

}  // namespace

hoxCodeTier tierAllowedBy(const char *disableList, hoxCodeTier supported) {
    hoxCodeTier allowed = supported;
    if (disableList == nullptr) return allowed;
    struct Named {
        const char *name;
        hoxCodeTier leaves;  // the highest tier left once this one is off
    };
    static const Named kNames[] = {
        {"avx2", hoxTier_SSE2}, {"sse2", hoxTier_MMX}, {"mmx", hoxTier_Portable}};
    const char *item = disableList;
    for (;;) {
        const char *end = item;
        while (*end != '\0' && *end != ',') ++end;
        for (const Named &n : kNames)
            if (itemIs(item, end, n.name) && n.leaves < allowed) allowed = n.leaves;
        if (*end == '\0') break;
        item = end + 1;
    }
    return allowed;
}

hoxCodeTier supportedCodeTier() {
    chooseOnce();
    return tierState.supported;
}

hoxCodeTier activeCodeTier() {
    chooseOnce();
    return tierState.active;
}

hoxCodeTier overrideActiveCodeTier(hoxCodeTier tier) {
    chooseOnce();
    tierState.active = tier < tierState.supported ? tier : tierState.supported;
    return tierState.active;
}

}  // namespace hox
