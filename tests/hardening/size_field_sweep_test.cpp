// Format codes whose size and block fields disagree with their index: every
// index with every size field and block kind, in every layout, as source and
// as target, through the export (routed and portable-only, unscaled and
// scaled) and straight into the portable unscaled path. Every surface is
// exactly pitch x height bytes between guard pages (and flush against the
// page before it as well as the page after it), so any access outside it
// faults or changes a canary.
#include <gtest/gtest.h>

#include <string>

#include "hardening/hostile_request.h"
#include "hardening/hostile_transfer.h"
#include "hox.h"

namespace {

using hoxtest::CaseOutcome;
using hoxtest::HostileCase;
using hoxtest::Placement;
using hoxtest::HostileSurfaceShape;

constexpr uint32_t kSizeFields[] = {0, 4, 8, 16, 24, 32, 12, 64};
constexpr uint32_t kBlockKinds[] = {0, 1, 2, 3};
constexpr uint32_t kPitch = 256;
constexpr uint32_t kHeight = 64;

uint32_t code(uint32_t kind, uint32_t bits, uint32_t index) { return kind << 16 | bits << 8 | index; }

HostileSurfaceShape surface(uint32_t format, uint32_t tiling, Placement placement) {
    HostileSurfaceShape s;
    s.format = format;
    s.tiling = tiling;
    s.pitch = kPitch;
    s.height = kHeight;
    s.placement = placement;
    return s;
}

// The whole surface as the rectangle: its width from the code's own size field.
uint32_t widthOf(uint32_t format) {
    uint32_t bits = (format >> 8) & 0xFF;
    return bits == 0 ? 16 : kPitch * 8 / bits;
}

void addTarget(HostileCase &c, const HostileSurfaceShape &s, uint32_t flags, float scale = 1.0f) {
    hoxtest::HostileTargetShape &t = c.targets[c.targetCount++];
    t.surface = s;
    t.rect = TargetRect{0, 0, int32_t(c.srcWidth), int32_t(c.srcHeight)};
    t.scaleX = t.scaleY = scale;
    t.flags = flags;
}

// The foreign code as the source: into itself (routed, portable-only, scaled
// by 2), into a catalogue format of every layout, and with an origin.
HostileCase asSource(uint32_t format, uint32_t tiling, Placement placement) {
    HostileCase c;
    c.source = surface(format, tiling, placement);
    c.srcWidth = widthOf(format);
    c.srcHeight = kHeight;
    c.sourceSeed = format ^ tiling << 24;
    addTarget(c, surface(format, tiling, placement), 0);
    addTarget(c, surface(format, tiling, placement), hoxTargetFlag_PortableOnly);
    addTarget(c, surface(hoxFormat_A8R8G8B8, hoxTiling_Linear, placement), 0);
    addTarget(c, surface(hoxFormat_R5G6B5, hoxTiling_Tiled2K, placement), 0);
    addTarget(c, surface(hoxFormat_L8, hoxTiling_Tiled4K, placement), 0);
    addTarget(c, surface(format, tiling, placement), hoxTargetFlag_Scaled, 2.0f);
    addTarget(c, surface(format, tiling, placement), hoxTargetFlag_Scaled | hoxTargetFlag_PortableOnly, 0.5f);
    return c;
}

// The foreign code as the target of catalogue sources of every layout.
HostileCase asTarget(uint32_t format, uint32_t tiling, Placement placement, uint32_t sourceFormat,
                     uint32_t sourceTiling) {
    HostileCase c;
    c.source = surface(sourceFormat, sourceTiling, placement);
    c.srcWidth = widthOf(format) < widthOf(sourceFormat) ? widthOf(format) : widthOf(sourceFormat);
    c.srcHeight = kHeight;
    c.sourceSeed = format ^ sourceFormat << 8;
    addTarget(c, surface(format, tiling, placement), 0);
    addTarget(c, surface(format, tiling, placement), hoxTargetFlag_PortableOnly);
    addTarget(c, surface(format, tiling, placement), hoxTargetFlag_Scaled, 2.0f);
    c.targets[c.targetCount - 1].rect.x = 3;
    addTarget(c, surface(format, tiling, placement), hoxTargetFlag_Scaled, 0.5f);
    return c;
}

class SizeFieldSweep : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(hoxContext_Create(0, &context), hoxStatus_Ok); }
    void TearDown() override { hoxContext_Destroy(context); }

    // Runs the case through the export and straight into the unscaled path.
    void run(HostileCase c, const std::string &what) {
        for (hoxtest::Entry entry : {hoxtest::Entry::RawTransfer, hoxtest::Entry::PortableUnscaled}) {
            c.entry = entry;
            CaseOutcome outcome = hoxtest::runHostileCase(c, context);
            ASSERT_TRUE(outcome.ok) << what << (entry == hoxtest::Entry::RawTransfer ? " (export)" : " (unscaled)")
                                    << ": " << outcome.failure;
        }
    }

    hoxContext *context = nullptr;
};

TEST_F(SizeFieldSweep, NoAccessLeavesTheSurfacesForAnySizeFieldOrBlockKind) {
    const uint32_t sources[][2] = {{hoxFormat_A8R8G8B8, hoxTiling_Linear},
                                   {hoxFormat_A8R8G8B8, hoxTiling_Tiled2K},
                                   {hoxFormat_R5G6B5, hoxTiling_Tiled4K},
                                   {hoxFormat_L8, hoxTiling_Linear}};
    for (uint32_t index = 0; index < 22; ++index) {
        for (uint32_t bits : kSizeFields) {
            for (uint32_t kind : kBlockKinds) {
                const uint32_t format = code(kind, bits, index);
                for (uint32_t tiling = 0; tiling < 3; ++tiling) {
                    for (Placement placement : {Placement::FlushEnd, Placement::FlushStart}) {
                        char what[96];
                        std::snprintf(what, sizeof what, "format 0x%X tiling %u placement %d", unsigned(format),
                                      unsigned(tiling), int(placement));
                        run(asSource(format, tiling, placement), std::string(what) + " as source");
                        if (HasFatalFailure()) return;
                        for (const auto &s : sources) {
                            run(asTarget(format, tiling, placement, s[0], s[1]), std::string(what) + " as target");
                            if (HasFatalFailure()) return;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
