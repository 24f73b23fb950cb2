/*
 * Replays a raw-transfer case through two portable implementations and compares what they leave
 * behind. Source bytes are generated once from the case's seed and shared, while both forms get
 * their own target buffer with the same starting fill, so a difference in status or bytes comes
 * from the forms themselves. Cases that don't qualify return early with nothing counted, and the
 * first mismatch ends the run with a message.
 */
#include "hardening/model_cross_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "portable/portable_general.h"
#include "portable/portable_unscaled.h"
#include "format/routine_key.h"
#include "support/code_tier.h"

namespace hoxtest {

namespace {

// A xorshift step: a state of zero would stay zero for good, so the caller must seed it with a
// nonzero value.
uint32_t nextWord(uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

SurfaceDesc describe(const HostileSurfaceShape &s, uint8_t *base) {
    SurfaceDesc d{};
    d.variant = s.variant;
    d.format = s.format;
    d.tiling = s.tiling;
    d.base = base;
    d.height = s.height;
    d.pitch = s.pitch;
    return d;
}

}  // namespace

CaseOutcome crossCheckPortableModels(const HostileCase &c) {
    CaseOutcome result;
    if (c.entry != Entry::RawTransfer) return result;
    // Widening first keeps the product from wrapping in 32 bits. A 512 x 512 source is exactly the
    // limit and still runs; 512 x 513 is skipped.
    if (uint64_t{c.srcWidth} * c.srcHeight > kMaxModelCheckPixels) return result;
    const size_t sourceBytes = size_t{c.source.pitch} * c.source.height;
    if (sourceBytes > kMaxSurfaceBytes) return result;
    // Bases keep the case's misalignment.
    std::vector<uint8_t> source(sourceBytes + 16);
    // The offset is at most 15, which the 16 spare bytes of the buffer cover.
    uint8_t *sourceBase = source.data() + c.source.padding % 16;
    uint32_t state = c.sourceSeed | 1;
    for (size_t i = 0; i < sourceBytes; ++i) sourceBase[i] = static_cast<uint8_t>(nextWord(state));

    const uint32_t count = c.targetCount > kMaxHostileTargets ? kMaxHostileTargets : c.targetCount;
    // Each target goes through the general path, and once more through the
    // unscaled path alone, each against its unit-by-unit form.
    for (uint32_t pass = 0; pass < 2 * count; ++pass) {
        // Passes 0 and 1 are target 0, general then unscaled; pass 5 is target 2, unscaled.
        const uint32_t i = pass / 2;
        const bool unscaled = pass % 2 == 1;
        const HostileTargetShape &t = c.targets[i];
        const size_t targetBytes = size_t{t.surface.pitch} * t.surface.height;
        if (targetBytes > kMaxSurfaceBytes) continue;
        std::vector<uint8_t> targets[2];
        hoxStatus statuses[2] = {hoxStatus_Ok, hoxStatus_Ok};
        for (int k = 0; k < 2; ++k) {
            // The spare bytes are filled and compared too, so a stray write into them by one form
            // alone shows as a difference.
            targets[k].assign(targetBytes + 16, 0xC3);
            uint8_t *base = targets[k].data() + t.surface.padding % 16;
            SurfaceDesc desc = describe(t.surface, base);
            TargetRect rect = t.rect;
            float scaleX = t.scaleX, scaleY = t.scaleY;
            uint32_t flags = t.flags;
            RawTransferRequest request{};
            request.source = describe(c.source, sourceBase);
            request.srcX = c.srcX;
            request.srcY = c.srcY;
            request.srcWidth = c.srcWidth;
            request.srcHeight = c.srcHeight;
            request.targetCount = 1;
            request.targets = &desc;
            request.targetRects = &rect;
            request.scaleX = &scaleX;
            request.scaleY = &scaleY;
            request.targetFlags = &flags;
            // The driver refuses unusable factors of scaled targets before
            // either form runs.
            if (hox::scaledTargetHasUnusableFactors(&request, 0)) break;
            const hox::RoutineKey key = hox::packRoutineKey(&request, 0);
            if (unscaled) {
                statuses[k] = k == 0 ? hox::portableTransferUnscaled(nullptr, &request, 0, hoxtest::activeRowTier())
                                     : hox::portableTransferUnscaledByUnits(&request, 0);
                // Counted only once the second form has run, whether or not the results then
                // agree.
                if (k == 1) ++result.crossChecked;
                continue;
            }
            statuses[k] = k == 0 ? hox::portableTransfer(nullptr, &request, 0, {hox::keyRepeatCountX(key), hox::keyRepeatCountY(key)}, hoxtest::activeRowTier())
                                 : hox::portableTransferByUnits(nullptr, &request, 0, {hox::keyRepeatCountX(key), hox::keyRepeatCountY(key)});
            if (k == 1) ++result.crossChecked;
        }
        // Still empty only when the loop above broke off at unusable factors, since a filled
        // buffer has at least 16 bytes.
        if (targets[1].empty()) continue;
        if (statuses[0] != statuses[1] || targets[0] != targets[1]) {
            // Counts from the start of the buffer, not the surface: with a padding of 5, the
            // surface's first byte is reported as 5. If only the statuses differ, it ends at the
            // buffer's size.
            size_t at = 0;
            while (at < targets[0].size() && targets[0][at] == targets[1][at]) ++at;
            char text[256];
            std::snprintf(text, sizeof text,
                          "target %u: the portable %s path and its unit walk differ (status %d / %d, first byte %u)",
                          unsigned(i), unscaled ? "unscaled" : "general", int(statuses[0]), int(statuses[1]),
                          unsigned(at));
            result.ok = false;
            result.failure = text;
            return result;
        }
    }
    return result;
}

}  // namespace hoxtest
