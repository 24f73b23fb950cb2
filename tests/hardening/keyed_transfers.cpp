#include "hardening/keyed_transfers.h"

#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <unistd.h>
#endif

#include "hox.h"
#include "support/code_tier.h"
#include "support/guarded_buffer.h"
#include "support/transfer_request.h"
#include "transfer/transfer_counters.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOX_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a compiler without __has_feature could not parse the call, even
// behind a defined() in the same condition.
#define HOX_HEAP_FROM_SANITIZER 1
#endif
#endif

#if defined(HOX_HEAP_FROM_SANITIZER)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hoxtest {

namespace {

constexpr uint32_t kWidth = 128;  // a whole number of tiles of every layout
constexpr uint32_t kHeight = 64;

// Bits 8 to 15 of a format code are taken as its bits per pixel: a 16-bit format gives 128 * 16 /
// 8 = 256 bytes, with no padding after a row.
uint32_t pitchOf(uint32_t format) { return kWidth * ((format >> 8) & 0xFF) / 8; }

// Without the MMX tier (x86-64) some pairs get no routine: those only MMX
// routines convert, and conversions into RAW16, which the portable path fills
// faster than a wide routine would.
bool wideRoutineConverts(uint32_t source, uint32_t target) {
    if (source == target) return true;
    return !onlyMmxRoutinesConvert(source, target) && target != hoxFormat_RAW16;
}

}  // namespace

std::vector<KeyedTransfer> keyedTransfers() {
    // Formats that generated routines convert from and into, as LINEAR
    // sources and as targets; the pairs the portable table leaves empty
    // (R8G8B8A8 into A8B8G8R8, X8B8G8R8 into B8G8R8) or that it cannot
    // produce (X8B8G8R8, R8G8B8A8 as a generated target) are left out, and
    // so is RAW16, whose conversions (they write 0) the portable path serves
    // faster than any routine.
    const uint32_t sources[] = {hoxFormat_L8,       hoxFormat_L4A4,     hoxFormat_L8_B,     hoxFormat_A8,
                                hoxFormat_R5G6B5,   hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4, hoxFormat_B8G8R8,
                                hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8, hoxFormat_R8G8B8A8, hoxFormat_X8B8G8R8};
    const uint32_t targets[] = {hoxFormat_L8,       hoxFormat_L4A4,     hoxFormat_L8_B,   hoxFormat_A8,
                                hoxFormat_R5G6B5,   hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4, hoxFormat_B8G8R8,
                                hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8};
    std::vector<KeyedTransfer> list;
    for (uint32_t s : sources) {
        for (uint32_t t : targets) {
            if (s == hoxFormat_R8G8B8A8 && t == hoxFormat_A8B8G8R8) continue;
            if (s == hoxFormat_X8B8G8R8 && t == hoxFormat_B8G8R8) continue;
            if (!hox::kHasMmxTier && !wideRoutineConverts(s, t)) continue;
            for (uint32_t tiling = hoxTiling_Linear; tiling <= hoxTiling_Tiled4K; ++tiling) {
                if (t == hoxFormat_B8G8R8 && tiling != hoxTiling_Linear) continue;
                // Into TILED_2K from LINEAR only runs of whole qwords are kept
                // together: same-format 16- and 32-bit pixels.
                if (tiling == hoxTiling_Tiled2K && (s != t || ((t >> 8) & 0xFF) < 16)) continue;
                list.push_back(KeyedTransfer{s, t, tiling});
            }
        }
    }
    uint32_t state = 0x1234567u;
    for (size_t i = list.size() - 1; i > 0; --i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        size_t j = state % (i + 1);
        KeyedTransfer swap = list[i];
        list[i] = list[j];
        list[j] = swap;
    }
    return list;
}

KeyedResult runKeyedTransfer(const KeyedTransfer &k, uint32_t seed, uint32_t flags) {
    GuardedBuffer source(size_t(pitchOf(k.sourceFormat)) * kHeight);
    GuardedBuffer target(size_t(pitchOf(k.targetFormat)) * kHeight);
    uint32_t state = seed | 1;
    for (size_t i = 0; i < source.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        source.data()[i] = uint8_t(state >> 7);
    }
    target.fill(0xD5);
    TransferRequest request(
        surfaceDesc(k.sourceFormat, hoxTiling_Linear, source.data(), pitchOf(k.sourceFormat), kHeight), 0, 0,
        kWidth, kHeight);
    request.addTarget(surfaceDesc(k.targetFormat, k.targetTiling, target.data(), pitchOf(k.targetFormat), kHeight),
                      targetRect(0, 0, kWidth, kHeight), 1.0f, 1.0f, flags);
    hox::TransferCounters before = hox::transferCounters();
    static hoxContext context;  // a transfer does not consult its context
    hoxSurface_RawTransfer(&context, request.get());
    const hox::TransferCounters &after = hox::transferCounters();
    KeyedResult result;
    result.target.assign(target.data(), target.data() + target.size());
    result.servedByRoutine = after.targetsServedByRoutine - before.targetsServedByRoutine;
    result.servedPortably = after.targetsServedPortably - before.targetsServedPortably;
    result.routinesGenerated = after.routinesGenerated - before.routinesGenerated;
    result.generationFailures = after.generationFailures - before.generationFailures;
    return result;
}

uint64_t heapBytesInUse() {
#if defined(HOX_HEAP_FROM_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

bool heapBytesMeasured() {
#if defined(HOX_HEAP_FROM_SANITIZER) || defined(__GLIBC__)
    return true;
#else
    return false;
#endif
}

uint64_t residentBytes() {
#if defined(__linux__)
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    // The first two fields are the total and resident sizes in pages, so 2500 resident pages of
    // 4096 bytes give 10240000.
    int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return read == 2 ? uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
#else
    return 0;
#endif
}

}  // namespace hoxtest
