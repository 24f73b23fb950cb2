#include "platform/cpu_features.h"

#include <atomic>

#include <cstdint>
#include <cstdlib>

#include "format/code_tier_names.h"
#include "format/code_tier_order.h"

namespace hox {
namespace {

#if !defined(__i386__) && !defined(__x86_64__)
#error "code tiers are chosen for x86 processors"
#endif

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

// cpuid with ebx saved by hand: in 32-bit code it may be the PIC register.
CpuidResult cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidResult r;
#if defined(__x86_64__)
    uint64_t rbx;
    __asm__ volatile(
        "movq %%rbx, %%rsi\n\t"
        "cpuid\n\t"
        "xchgq %%rbx, %%rsi\n\t"
        : "=a"(r.eax), "=S"(rbx), "=c"(r.ecx), "=d"(r.edx)
        : "a"(leaf), "c"(subleaf));
    r.ebx = static_cast<uint32_t>(rbx);
#else
    __asm__ volatile(
        "movl %%ebx, %%esi\n\t"
        "cpuid\n\t"
        "xchgl %%ebx, %%esi\n\t"
        : "=a"(r.eax), "=S"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
        : "a"(leaf), "c"(subleaf));
#endif
    return r;
}

#if defined(__x86_64__)
// Every x86-64 processor has cpuid, and SSE2.
bool hasCpuid() { return true; }
#else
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
#endif

// The register state the system saves on a context switch (XCR0).
uint32_t savedStateMask() {
    uint32_t low, high;
    // xgetbv raises an invalid-opcode fault unless the system has enabled OSXSAVE, so
    // detectCodeTier tests that bit before calling this.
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
// Bit 1 covers the xmm registers and bit 2 the upper ymm halves; both must be set, or a context
// switch could lose part of a ymm register.
constexpr uint32_t kXmmAndYmmState = 0x6;

hoxCodeTier detectCodeTier() {
    if (!hasCpuid()) return hoxTier_Portable;
    uint32_t maxLeaf = cpuid(0, 0).eax;
    if (maxLeaf < 1) return hoxTier_Portable;
    CpuidResult leaf1 = cpuid(1, 0);
    if ((leaf1.edx & kLeaf1EdxMmx) == 0) return hoxTier_Portable;
    if ((leaf1.edx & kLeaf1EdxSse2) == 0) return kHasMmxTier ? hoxTier_MMX : hoxTier_Portable;
    // The SSE4.1 tier uses SSSE3 forms too, and the AVX2 tier both.
    const uint32_t sse41Needs = kLeaf1EcxSsse3 | kLeaf1EcxSse41;
    if ((leaf1.ecx & sse41Needs) != sse41Needs) return hoxTier_SSE2;
    const uint32_t avxNeeds = kLeaf1EcxOsxsave | kLeaf1EcxAvx;
    if (maxLeaf < 7 || (leaf1.ecx & avxNeeds) != avxNeeds) return hoxTier_SSE41;
    if ((savedStateMask() & kXmmAndYmmState) != kXmmAndYmmState) return hoxTier_SSE41;
    if ((cpuid(7, 0).ebx & kLeaf7EbxAvx2) == 0) return hoxTier_SSE41;
    return hoxTier_AVX2;
}

// The largest cache of the highest level a deterministic cache leaf (4, or
// 0x8000001D, of the same layout) lists, or 0. Subleaves run until a null type.
uint32_t cacheFromDeterministicLeaf(uint32_t leaf) {
    uint32_t bestLevel = 0;
    uint64_t bestBytes = 0;
    // The bound of 16 ends the loop even if no null type is ever reported.
    for (uint32_t sub = 0; sub < 16; ++sub) {
        const CpuidResult r = cpuid(leaf, sub);
        const uint32_t type = r.eax & 31;
        if (type == 0) break;
        if (type == 2) continue;  // instruction cache
        const uint32_t level = (r.eax >> 5) & 7;
        // Each field is stored minus one: raw values 15, 0, 63 and 8191 mean 16 ways, 1 partition,
        // 64-byte lines and 8192 sets, giving 8 MiB.
        const uint64_t ways = (r.ebx >> 22) + 1, partitions = ((r.ebx >> 12) & 0x3FF) + 1,
                       line = (r.ebx & 0xFFF) + 1, sets = uint64_t(r.ecx) + 1;
        const uint64_t bytes = ways * partitions * line * sets;
        // Level outranks size, so a large L2 never displaces a smaller L3, whatever order the
        // subleaves come in.
        if (level > bestLevel || (level == bestLevel && bytes > bestBytes)) {
            bestLevel = level;
            bestBytes = bytes;
        }
    }
    return bestBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bestBytes);
}

uint32_t detectLastLevelCache() {
    if (!hasCpuid()) return kFallbackCacheBytes;
    const uint32_t maxLeaf = cpuid(0, 0).eax;
    if (maxLeaf >= 4) {
        if (uint32_t bytes = cacheFromDeterministicLeaf(4)) return bytes;
    }
    const uint32_t maxExtended = cpuid(0x80000000u, 0).eax;
    constexpr uint32_t kTopologyExtensions = 1u << 22;  // leaf 0x80000001 ecx
    if (maxExtended >= 0x8000001Du && (cpuid(0x80000001u, 0).ecx & kTopologyExtensions) != 0) {
        if (uint32_t bytes = cacheFromDeterministicLeaf(0x8000001Du)) return bytes;
    }
    if (maxExtended >= 0x80000006u) {
        // L3 (edx 31:18) in 512 KiB units, which may count every L3 of the
        // package; L2 (ecx 31:16) in KiB.
        const CpuidResult r = cpuid(0x80000006u, 0);
        const uint32_t l3 = r.edx >> 18, l2 = r.ecx >> 16;
        // The upper limit keeps the shift within 32 bits: 8191 << 19 fits, while 8192 << 19 would
        // wrap to 0. A count of 16 gives 8 MiB; larger counts than the limit fall through to L2.
        if (l3 != 0 && l3 < 8192) return l3 << 19;
        if (l2 != 0) return l2 << 10;
    }
    return kFallbackCacheBytes;
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether [begin, end), blanks trimmed, is `word` ignoring case.
bool itemIs(const char *begin, const char *end, const char *word) {
    for (; begin < end; ++begin, ++word)
        if (*word == '\0' || lowerCase(*begin) != *word) return false;
    return *word == '\0';
}

// The position in kCodeTierNames of the tier word [begin, end), or
// kCodeTierNameCount when it is none.
uint32_t tierWordPosition(const char *begin, const char *end) {
    for (uint32_t i = 0; i < kCodeTierNameCount; ++i) {
        const char *word = kCodeTierNames[i].disableWord;
        if (word != nullptr && itemIs(begin, end, word)) return i;
    }
    return kCodeTierNameCount;
}

// Chosen once, by whichever thread asks first; the others wait for it. The
// override is for tests, which make it while no transfer runs.
struct TierState {
    std::atomic<bool> chosen;
    std::atomic<uint32_t> choosing;
    std::atomic<uint32_t> supported;
    std::atomic<uint32_t> active;  // of the row functions; routines also obey the ceiling
    DisableSetting disabled;  // written before `chosen` is set, then never
};
TierState tierState = {{false}, {0}, {hoxTier_Portable}, {hoxTier_Portable}, {0, 0}};

void chooseOnce() {
    if (tierState.chosen.load(std::memory_order_acquire)) return;
    while (tierState.choosing.exchange(1, std::memory_order_acquire) != 0) {
    }
    if (!tierState.chosen.load(std::memory_order_relaxed)) {
        const char *list = std::getenv("HOX_DISABLE");
        const hoxCodeTier supported = detectCodeTier();
        tierState.supported.store(supported, std::memory_order_relaxed);
        const hoxCodeTier active = tierAllowedBy(list, supported);
        tierState.active.store(active, std::memory_order_relaxed);
        __atomic_store_n(&tier_detail::activeRowTier, uint32_t(active), __ATOMIC_RELAXED);
        tierState.disabled = readDisableList(list);
        tierState.chosen.store(true, std::memory_order_release);
    }
    tierState.choosing.store(0, std::memory_order_release);
}

}  // namespace

DisableSetting readDisableList(const char *disableList) {
    DisableSetting setting = {0, 0};
    if (disableList == nullptr) return setting;
    uint32_t firstOff = kCodeTierNameCount;
    const char *item = disableList;
    for (;;) {
        const char *end = item;
        while (*end != '\0' && *end != ',') ++end;
        const char *begin = item;
        const char *last = end;
        while (begin < last && isBlank(*begin)) ++begin;
        while (last > begin && isBlank(last[-1])) --last;
        if (begin < last) {
            const uint32_t position = tierWordPosition(begin, last);
            if (position == kCodeTierNameCount) setting.unknownWords += 1;
            else if (position < firstOff) firstOff = position;
        }
        if (*end == '\0') break;
        item = end + 1;
    }
    for (uint32_t i = firstOff; i < kCodeTierNameCount; ++i) setting.tiersOff |= 1u << kCodeTierNames[i].tier;
    return setting;
}

hoxCodeTier tierAllowedBy(const char *disableList, hoxCodeTier supported) {
    const uint32_t off = readDisableList(disableList).tiersOff;
    // The highest tier, in switching order, that is neither off nor above
    // what the processor supports.
    hoxCodeTier allowed = hoxTier_Portable;
    for (const CodeTierName &n : kCodeTierNames) {
        if ((off & (1u << n.tier)) != 0) break;
        // x86-64: SSE2 follows the portable path, and nothing is above an
        // MMX-only processor.
        if (n.tier == hoxTier_MMX && !kHasMmxTier) {
            if (n.tier == supported) break;
            continue;
        }
        allowed = n.tier;
        if (n.tier == supported) break;
    }
    return allowed;
}

DisableSetting activeDisableSetting() {
    chooseOnce();
    return tierState.disabled;
}

hoxCodeTier supportedCodeTier() {
    chooseOnce();
    return narrowerTier(static_cast<hoxCodeTier>(tierState.supported.load(std::memory_order_relaxed)),
                        kHighestRoutineTier);
}

hoxCodeTier supportedRowCodeTier() {
    chooseOnce();
    return static_cast<hoxCodeTier>(tierState.supported.load(std::memory_order_relaxed));
}

hoxCodeTier activeCodeTier() {
    chooseOnce();
    return narrowerTier(static_cast<hoxCodeTier>(tierState.active.load(std::memory_order_relaxed)),
                        kHighestRoutineTier);
}

namespace tier_detail {
uint32_t activeRowTier = kNotChosen;
}  // namespace tier_detail

hoxCodeTier tier_detail::chooseActiveRowCodeTier() {
    chooseOnce();
    return static_cast<hoxCodeTier>(tierState.active.load(std::memory_order_relaxed));
}

// 0 until first detected. A function-local static would need the C++
// runtime's initialisation guard, which a C host does not load; threads that
// race here detect the same size.
uint32_t detectedCacheBytes = 0;

uint32_t lastLevelCacheBytes() {
    uint32_t bytes = __atomic_load_n(&detectedCacheBytes, __ATOMIC_RELAXED);
    if (bytes == 0) {
        bytes = detectLastLevelCache();
        __atomic_store_n(&detectedCacheBytes, bytes, __ATOMIC_RELAXED);
    }
    return bytes;
}

hoxCodeTier overrideActiveCodeTier(hoxCodeTier tier) {
    chooseOnce();
    if (tier == hoxTier_MMX && !kHasMmxTier) tier = hoxTier_Portable;
    const hoxCodeTier supported = supportedRowCodeTier();
    const hoxCodeTier active = narrowerTier(tier, supported);
    tierState.active.store(active, std::memory_order_relaxed);
    __atomic_store_n(&tier_detail::activeRowTier, uint32_t(active), __ATOMIC_RELAXED);
    return activeCodeTier();
}

}  // namespace hox
