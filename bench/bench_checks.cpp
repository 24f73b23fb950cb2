/*
 * Runs a request twice over targets with known contents to find out whether HOX wrote every byte
 * and stayed inside its buffers, and compares outputs with each other. runCovered gathers the raw
 * evidence, coverageCheck turns it into a status with notes, and encodeCheck flattens that into
 * one string for the results. The comparison functions work on plain pixel buffers and do not
 * depend on a covered run. They either ignore pixel order, as samePixelMultiset does, or go index
 * by index and then need both images in the same layout.
 */
#include "bench_checks.h"

#include <cstdio>
#include <cstring>

namespace hoxbench {

// The switch has no default, so a compiler can warn when a new status has no name here; a value
// outside the enum comes out as "?".
const char *checkStatusName(CheckStatus s) {
    switch (s) {
        case CheckOk: return "ok";
        case CheckDiffers: return "differs";
        case CheckWrong: return "wrong";
        case CheckNothingWritten: return "nothing-written";
        case CheckIncomplete: return "incomplete";
        case CheckOutOfBounds: return "out-of-bounds";
        case CheckPeerFailed: return "peer-failed";
    }
    return "?";
}

std::string encodeCheck(const ImplCheck &c) {
    std::string note = c.note;
    // '|' separates the fields, so one inside the note would look like the start of another field:
    // "a|b" is stored as "a/b". The other fields are written as they are and must not contain it.
    for (char &ch : note)
        if (ch == '|') ch = '/';
    return std::string("status=") + checkStatusName(c.status) + "|path=" + c.path + "|tier=" + c.tier +
           "|miss=" + c.miss + "|note=" + note;
}

namespace {

// The two values differ in every bit. What matters is that they are unequal: an unwritten byte
// then reads 0xA5 after the first run and 0x5A after the second.
constexpr uint8_t kPrefillA = 0xA5;
constexpr uint8_t kPrefillB = 0x5A;

// Resets every target and rewrites the canaries behind it, so each run starts from a known state.
// It writes kCanaryBytes past surfaceBytes, room that each target buffer must have.
void prefill(const BenchRequest &request, uint8_t value) {
    for (uint32_t i = 0; i < request.raw.targetCount; ++i) {
        const SurfaceDesc &t = request.targets[i];
        std::memset(t.base, value, surfaceBytes(t));
        std::memset(t.base + surfaceBytes(t), kCanaryByte, kCanaryBytes);
    }
}

// Looks only at the kCanaryBytes directly after each target; writes before the target or further
// on are not seen.
bool canariesIntact(const BenchRequest &request) {
    for (uint32_t i = 0; i < request.raw.targetCount; ++i) {
        const SurfaceDesc &t = request.targets[i];
        const uint8_t *c = t.base + surfaceBytes(t);
        for (uint32_t k = 0; k < kCanaryBytes; ++k)
            if (c[k] != kCanaryByte) return false;
    }
    return true;
}

}  // namespace

// The transfer has to give the same result both times for the comparison to mean anything, so the
// source must not change or overlap a target. The targets are left holding the second run's
// output.
CoveredRun runCovered(const BenchRequest &request) {
    CoveredRun run{};
    const uint32_t n = request.raw.targetCount;
    run.outputs.resize(n);
    // Read once before both transfers, so run.path covers two runs; coverageCheck halves the
    // routine count for that reason.
    const PathCounts before = readPathCounts();

    prefill(request, kPrefillA);
    transfer(request);
    bool intact = canariesIntact(request);
    for (uint32_t i = 0; i < n; ++i) {
        const SurfaceDesc &t = request.targets[i];
        // Copied now because the next prefill overwrites the target.
        run.outputs[i].assign(t.base, t.base + surfaceBytes(t));
    }

    // Without a second value, a byte correctly written as 0xA5 could not be told from an untouched
    // one. Here it reads 0xA5 after both runs and counts as written.
    prefill(request, kPrefillB);
    transfer(request);
    intact = intact && canariesIntact(request);
    for (uint32_t i = 0; i < n; ++i) {
        const SurfaceDesc &t = request.targets[i];
        const size_t bytes = surfaceBytes(t);
        run.totalBytes += uint32_t(bytes);
        // A byte the transfer writes does not depend on what was there before.
        for (size_t k = 0; k < bytes; ++k)
            if (t.base[k] != run.outputs[i][k]) ++run.untouchedBytes;
    }
    run.outOfBounds = !intact;
    // Taken before the report is requested, so that nothing the request for it does can enter the
    // counts.
    run.path = countsSince(before);
    // The plan's own reason, so that a table can tell a target the plan
    // gave the rows as the faster form from one no routine could serve.
    hoxTargetReport report{};
    report.size = sizeof report;
    // Only target 0 is explained. With no targets, or when the call returns nonzero, routineMiss
    // stays 0.
    if (n > 0 && hoxSurface_ExplainTarget(benchContext(), &request.raw, 0, &report) == 0)
        run.routineMiss = report.routineMiss;
    return run;
}

// The status starts as CheckOk and the first matching problem replaces it. Writing out of bounds
// comes first, so it is reported even when the target itself is fully covered.
ImplCheck coverageCheck(const CoveredRun &run, uint32_t targetCount) {
    ImplCheck c;
    c.path = pathName(run.path);
    c.tier = tierName(run.path);
    const char *miss = hoxLibrary_ValueName(hoxName_RoutineMiss, run.routineMiss);
    // A null name becomes an empty string, since a std::string must not be assigned a null
    // pointer.
    c.miss = miss != nullptr ? miss : "";
    char text[160];
    if (run.outOfBounds) {
        c.status = CheckOutOfBounds;
        c.note = "HOX wrote past the end of a target";
    } else if (run.untouchedBytes == run.totalBytes) {
        // Tested before the partial case, which would also match. A run with no target bytes at
        // all lands here too, as 0 equals 0.
        c.status = CheckNothingWritten;
        c.note = "HOX wrote nothing into the target";
    } else if (run.untouchedBytes != 0) {
        c.status = CheckIncomplete;
        std::snprintf(text, sizeof text, "HOX left %u of %u target bytes unwritten",
                      run.untouchedBytes, run.totalBytes);
        c.note = text;
    }
    if (run.path.available && targetCount > 1) {
        // The counters cover two runs: with 4 targets of which 3 used a routine, the count is 6
        // and the text says "3 of 4".
        std::snprintf(text, sizeof text, "%u of %u targets by a routine",
                      run.path.servedByRoutine / 2, targetCount);
        c.path += std::string(" (") + text + ")";
    }
    return c;
}

uint32_t countDifferentBytes(const uint8_t *a, const uint8_t *b, size_t n) {
    uint32_t d = 0;
    for (size_t i = 0; i < n; ++i) d += a[i] != b[i];
    return d;
}

namespace {

// The 64-bit finalizer of MurmurHash3. Each step can be undone, so two different pixel values
// never get the same result.
uint64_t mix64(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

// bytes may be at most 4, the size of v; unread high bytes stay zero. The bytes 0x34 0x12 load as
// 0x1234.
uint32_t loadPixel(const uint8_t *p, uint32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);  // little-endian host
    return v;
}

// Channels of a target format, most significant first.
struct Channel {
    char name;
    uint32_t mask;
};
// Only the first count entries of channels are in use. The rest have a zero mask, which must not
// reach field().
struct ChannelLayout {
    uint32_t format;
    uint32_t count;
    Channel channels[4];
};

constexpr ChannelLayout kLayouts[] = {
    {hoxFormat_A8R8G8B8, 4, {{'A', 0xFF000000u}, {'R', 0x00FF0000u}, {'G', 0x0000FF00u}, {'B', 0x000000FFu}}},
    {hoxFormat_B8G8R8, 3, {{'B', 0xFF0000u}, {'G', 0x00FF00u}, {'R', 0x0000FFu}, {0, 0}}},
    {hoxFormat_R5G6B5, 3, {{'R', 0xF800u}, {'G', 0x07E0u}, {'B', 0x001Fu}, {0, 0}}},
    {hoxFormat_A1R5G5B5, 4, {{'A', 0x8000u}, {'R', 0x7C00u}, {'G', 0x03E0u}, {'B', 0x001Fu}}},
    {hoxFormat_A4R4G4B4, 4, {{'A', 0xF000u}, {'R', 0x0F00u}, {'G', 0x00F0u}, {'B', 0x000Fu}}},
    {hoxFormat_L8, 1, {{'L', 0xFFu}, {0, 0}, {0, 0}, {0, 0}}},
};

// Null means that the format has no row in the table; describeDifference then leaves out the
// figures per channel.
const ChannelLayout *layoutOf(uint32_t format) {
    for (const ChannelLayout &l : kLayouts)
        if (l.format == format) return &l;
    return nullptr;
}

// Shifts a channel down to its own steps, finding the lowest set bit of the mask first. The mask
// must not be zero, or the loop finds no bit to stop at. With mask 0x07E0 the shift is 5, so
// 0x0400 gives 32.
uint32_t field(uint32_t v, uint32_t mask) {
    uint32_t shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return (v & mask) >> shift;
}

}  // namespace

// Adds up hashes instead of sorting, so it needs no extra memory. The sum wraps at 64 bits and
// does not depend on order. Equal multisets always give true; different ones do so only if both
// the sum and the xor collide. The xor alone would not do, because pairs cancel: two pixels p, p
// and two pixels q, q both give 0.
bool samePixelMultiset(const uint8_t *a, const uint8_t *b, size_t pixels, uint32_t bpp) {
    uint64_t sumA = 0, sumB = 0, xorA = 0, xorB = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint64_t ha = mix64(loadPixel(a + i * bpp, bpp));
        const uint64_t hb = mix64(loadPixel(b + i * bpp, bpp));
        sumA += ha;
        sumB += hb;
        xorA ^= mix64(ha);
        xorB ^= mix64(hb);
    }
    return sumA == sumB && xorA == xorB;
}

// Reads all three buffers as tightly packed pixels at the same index, so source, hox and peer must
// share one pixel order.
std::string describeDifference(uint32_t sourceFormat, const uint8_t *source,
                               uint32_t targetFormat, const uint8_t *hox, const uint8_t *peer,
                               size_t pixels, const char *peerName) {
    const uint32_t tb = bytesPerPixel(targetFormat);
    const uint32_t sb = bytesPerPixel(sourceFormat);
    const ChannelLayout *layout = layoutOf(targetFormat);
    size_t differing = 0;
    size_t firstDiff = 0;
    uint32_t maxDiff[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t h = loadPixel(hox + i * tb, tb);
        const uint32_t p = loadPixel(peer + i * tb, tb);
        if (h == p) continue;
        // The index of the first mismatch is kept for the example at the end of the text.
        if (differing++ == 0) firstDiff = i;
        if (!layout) continue;
        for (uint32_t c = 0; c < layout->count; ++c) {
            const uint32_t fh = field(h, layout->channels[c].mask);
            const uint32_t fp = field(p, layout->channels[c].mask);
            // Subtracts the smaller from the larger, as the values are unsigned: 29 against 31
            // gives 2, not a wrapped number.
            const uint32_t d = fh > fp ? fh - fp : fp - fh;
            if (d > maxDiff[c]) maxDiff[c] = d;
        }
    }
    // Also taken when pixels is 0, so the percentage below never divides by zero.
    if (differing == 0) return std::string();

    char text[400];
    int len = std::snprintf(text, sizeof text, "%s differs from HOX portable in %zu of %zu pixels (%.1f%%)",
                            peerName, differing, pixels, 100.0 * double(differing) / double(pixels));
    if (layout) {
        len += std::snprintf(text + len, sizeof text - len, "; largest difference per channel");
        for (uint32_t c = 0; c < layout->count; ++c)
            len += std::snprintf(text + len, sizeof text - len, " %c %u", layout->channels[c].name,
                                 maxDiff[c]);
        len += std::snprintf(text + len, sizeof text - len, " (in steps of the target channel)");
    }
    // Two hex digits per byte, so a 2-byte pixel prints as four digits with leading zeros. The *
    // in the format takes its width as an int, hence the casts.
    const int sw = int(sb * 2), tw = int(tb * 2);
    std::snprintf(text + len, sizeof text - len, "; e.g. source 0x%0*X gives HOX 0x%0*X, %s 0x%0*X",
                  sw, loadPixel(source + firstDiff * sb, sb), tw,
                  loadPixel(hox + firstDiff * tb, tb), peerName, tw,
                  loadPixel(peer + firstDiff * tb, tb));
    return text;
}

}  // namespace hoxbench
