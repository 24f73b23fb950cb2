// Writes the fuzzer's seed corpus: the hand-checked cases of the library's
// layouts, keys, plans and portable paths, and the hostile requests that are
// known to matter (files named seed-*). Usage: corpus_writer DIRECTORY.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "hardening/hostile_request.h"
#include "hox.h"

using hoxtest::HostileCase;
using hoxtest::Placement;
using hoxtest::HostileSurfaceShape;
using hoxtest::HostileTargetShape;

namespace {

// A named request to be encoded into one file. `name` is a borrowed pointer, so its text must live
// until writeAll has run: it is either a literal or a string in static storage.
struct Seed {
    const char *name;
    HostileCase request;
    // Written with the encoding's shape bits set, so that mutations of its
    // sizes keep whole tiles and surfaces that hold the rectangle.
    bool shaped = false;
};

// Bits 8 to 15 of a format hold its bits per pixel: 0x2016 gives 0x20 = 32, so 64 pixels take 256
// bytes. The product is formed before the division, so rounding down happens once for the row, not
// for each pixel.
uint32_t bytesPerRow(uint32_t format, uint32_t pixels) { return pixels * ((format >> 8) & 0xFF) / 8; }

// Describes a surface whose pitch is exactly the bytes of its width, with no rounding up to a tile
// or an alignment. Cases that need another pitch, format, variant or placement change the returned
// value afterwards.
HostileSurfaceShape surface(uint32_t format, uint32_t tiling, uint32_t widthPixels, uint32_t height) {
    HostileSurfaceShape s;
    s.format = format;
    s.tiling = tiling;
    s.pitch = bytesPerRow(format, widthPixels);
    s.height = height;
    return s;
}

// The rectangle starts at the surface's origin and has its own size, so a case can make it smaller
// or larger than the surface. Width and height are signed, which lets a case ask for a negative
// size.
HostileTargetShape target(HostileSurfaceShape s, int32_t width, int32_t height, uint32_t flags = 0, float scaleX = 1.0f,
                  float scaleY = 1.0f) {
    HostileTargetShape t;
    t.surface = s;
    t.rect = TargetRect{0, 0, width, height};
    t.flags = flags;
    t.scaleX = scaleX;
    t.scaleY = scaleY;
    return t;
}

// Builds a request whose source rectangle starts wherever a default HostileCase puts it; cases
// with another origin set srcX and srcY later. The seed is mixed with the format, so sources of
// different formats get different seeds. The copy is bounded by kMaxHostileTargets as well as by
// the list's size.
HostileCase request(HostileSurfaceShape source, uint32_t width, uint32_t height, std::vector<HostileTargetShape> targets) {
    HostileCase c;
    c.source = source;
    c.srcWidth = width;
    c.srcHeight = height;
    c.sourceSeed = 0x9E3779B9u ^ source.format;
    c.targetCount = uint32_t(targets.size());
    for (size_t i = 0; i < targets.size() && i < hoxtest::kMaxHostileTargets; ++i) c.targets[i] = targets[i];
    return c;
}

// A same-size request: one target of the source rectangle's size.
HostileCase simple(HostileSurfaceShape source, uint32_t width, uint32_t height, HostileSurfaceShape targetSurface,
                   uint32_t flags = 0) {
    return request(source, width, height, {target(targetSurface, int32_t(width), int32_t(height), flags)});
}

// Collects the hand-written cases first and then derives more from them, so the order matters: the
// last two loops copy whatever has been pushed before them, and a new case belongs above them to
// get its derived forms. Meant to be called once, as main does, since the static name lists below
// are appended to and the names are referred to by pointer.
std::vector<Seed> seeds() {
    const uint32_t LIN = hoxTiling_Linear, T2K = hoxTiling_Tiled2K, T4K = hoxTiling_Tiled4K;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    std::vector<Seed> s;

    // Routine key examples: 64 x 32, A8R8G8B8 LINEAR into R5G6B5 TILED_2K,
    // unscaled and scaled by 0.5 and 0.25 (repeat counts 2 and 4).
    HostileSurfaceShape argb64x32 = surface(hoxFormat_A8R8G8B8, LIN, 64, 32);
    // Both surfaces hold the 64 x 32 rectangle exactly; the next case keeps them and changes only
    // the flag and the factors, so the two differ in scaling alone.
    s.push_back({"key-argb-linear-to-rgb565-tiled2k",
                 simple(argb64x32, 64, 32, surface(hoxFormat_R5G6B5, T2K, 64, 32))});
    s.push_back({"key-scaled-half-quarter",
                 request(argb64x32, 64, 32,
                         {target(surface(hoxFormat_R5G6B5, T2K, 64, 32), 64, 32, hoxTargetFlag_Scaled, 0.5f,
                                 0.25f)})});
    // Width 300 at factor 0.1 spans 3000 source pixels: 3 widths of 1000.
    s.push_back({"key-reciprocal-rounding",
                 request(surface(hoxFormat_A8R8G8B8, LIN, 1000, 2), 1000, 1,
                         {target(surface(hoxFormat_A8R8G8B8, LIN, 300, 2), 300, 1, hoxTargetFlag_Scaled, 0.1f,
                                 1.0f)})});

    // Planner and emitter examples on 256 x 256 surfaces.
    HostileSurfaceShape argb256 = surface(hoxFormat_A8R8G8B8, LIN, 256, 256);
    s.push_back({"plan-argb-linear-to-linear", simple(argb256, 256, 256, argb256)});
    s.push_back({"plan-argb-linear-to-tiled4k",
                 simple(argb256, 256, 256, surface(hoxFormat_A8R8G8B8, T4K, 256, 256))});
    // At one byte per pixel, 1024 pixels give a pitch of 1024 bytes, the same as 256 pixels of
    // A8R8G8B8. The rectangle copied is still only 256 wide.
    HostileSurfaceShape l8wide = surface(hoxFormat_L8, LIN, 1024, 256);
    s.push_back({"plan-l8-linear-to-tiled4k", simple(l8wide, 256, 256, surface(hoxFormat_L8, T4K, 1024, 256))});
    // Pitches of 4096 bytes both (and 2048 for the source), 64 rows.
    s.push_back({"plan-argb-tiled2k-to-l8-tiled2k",
                 simple(surface(hoxFormat_A8R8G8B8, T2K, 1024, 64), 256, 64,
                        surface(hoxFormat_L8, T2K, 4096, 64))});
    // Differs from the case above only in the source width: 512 pixels of 4 bytes make the pitch
    // 2048 where 1024 pixels made it 4096.
    s.push_back({"plan-argb-tiled2k-pitch2048-to-l8-tiled2k",
                 simple(surface(hoxFormat_A8R8G8B8, T2K, 512, 64), 256, 64,
                        surface(hoxFormat_L8, T2K, 4096, 64))});
    s.push_back({"plan-argb-tiled4k-to-tiled4k",
                 simple(surface(hoxFormat_A8R8G8B8, T4K, 256, 256), 256, 256,
                        surface(hoxFormat_A8R8G8B8, T4K, 256, 256))});
    // The same surfaces and tiling as the case above, with only the target's channel order
    // changed, so the pair separates a plain tiled copy from one that would also have to convert.
    s.push_back({"plan-argb-tiled4k-to-abgr-tiled4k-refused",
                 simple(surface(hoxFormat_A8R8G8B8, T4K, 256, 256), 256, 256,
                        surface(hoxFormat_A8B8G8R8, T4K, 256, 256))});
    s.push_back({"plan-tiled2k-to-tiled4k-refused",
                 simple(surface(hoxFormat_R5G6B5, T2K, 128, 64), 128, 64, surface(hoxFormat_R5G6B5, T4K, 128, 64))});
    s.push_back({"plan-tiled-to-linear-refused",
                 simple(surface(hoxFormat_R5G6B5, T2K, 128, 64), 128, 64, surface(hoxFormat_R5G6B5, LIN, 128, 64))});
    s.push_back({"plan-bgr24-to-argb",
                 simple(surface(hoxFormat_B8G8R8, LIN, 64, 8), 64, 8, surface(hoxFormat_A8R8G8B8, LIN, 64, 8))});
    s.push_back({"plan-argb-to-bgr24",
                 simple(surface(hoxFormat_A8R8G8B8, LIN, 64, 8), 64, 8, surface(hoxFormat_B8G8R8, LIN, 64, 8))});
    s.push_back({"plan-l8-to-argb",
                 simple(surface(hoxFormat_L8, LIN, 128, 8), 128, 8, surface(hoxFormat_A8R8G8B8, LIN, 128, 8))});
    s.push_back({"plan-rgb565-to-argb1555",
                 simple(surface(hoxFormat_R5G6B5, LIN, 64, 8), 64, 8, surface(hoxFormat_A1R5G5B5, LIN, 64, 8))});
    s.push_back({"plan-block64-to-xbgr-refused",
                 simple(surface(hoxFormat_BLOCK64_A, LIN, 256, 8), 256, 8, surface(hoxFormat_X8B8G8R8, LIN, 256, 8))});
    // The rectangle covers the left 16 of the source's 32 pixels, while the target surface is
    // exactly 16 wide.
    s.push_back({"plan-narrow-tiled4k-target",
                 simple(surface(hoxFormat_A8R8G8B8, LIN, 32, 32), 16, 32, surface(hoxFormat_A8R8G8B8, T4K, 16, 32))});
    s.push_back({"plan-block128-linear-to-tiled4k",
                 simple(surface(hoxFormat_BLOCK128_A, LIN, 64, 64), 64, 64,
                        surface(hoxFormat_BLOCK128_A, T4K, 64, 64))});
    s.push_back({"plan-block64-linear-to-tiled4k",
                 simple(surface(hoxFormat_BLOCK64_A, LIN, 256, 64), 256, 64,
                        surface(hoxFormat_BLOCK64_A, T4K, 256, 64))});
    // The longest routine: 902 bytes of conversion in 1007.
    s.push_back({"emit-argb1555-to-argb4444-tiled4k",
                 simple(surface(hoxFormat_A1R5G5B5, LIN, 256, 64), 256, 64,
                        surface(hoxFormat_A4R4G4B4, T4K, 256, 64))});
    s.push_back({"emit-linear-to-tiled2k-l8",
                 simple(surface(hoxFormat_L8, LIN, 128, 32), 128, 32, surface(hoxFormat_L8, T2K, 128, 32))});
    s.push_back({"emit-xbgr-to-rgb565-tiled2k",
                 simple(surface(hoxFormat_X8B8G8R8, LIN, 64, 32), 64, 32, surface(hoxFormat_R5G6B5, T2K, 64, 32))});
    s.push_back({"emit-to-rgba-absent",
                 simple(surface(hoxFormat_A8R8G8B8, LIN, 64, 8), 64, 8, surface(hoxFormat_R8G8B8A8, LIN, 64, 8))});

    // Portable general path.
    HostileSurfaceShape argb16 = surface(hoxFormat_A8R8G8B8, LIN, 16, 16);
    // A 16 x 16 source goes into a 32 x 32 rectangle with both factors left at 1, so the target
    // asks for four times as many pixels as the source rectangle has.
    s.push_back({"general-repeat-into-32x32",
                 request(argb16, 16, 16,
                         {target(surface(hoxFormat_A8R8G8B8, LIN, 32, 32), 32, 32, hoxTargetFlag_Scaled)})});
    // The 0.5 factors come without the Scaled flag here, and the 16 x 16 rectangle is half the
    // source in each direction.
    s.push_back({"general-sample-half",
                 request(surface(hoxFormat_L8, LIN, 32, 32), 32, 32,
                         {target(surface(hoxFormat_R5G6B5, LIN, 32, 32), 16, 16, 0, 0.5f, 0.5f)})});
    s.push_back({"general-same-format-8bit-larger-rect",
                 request(surface(hoxFormat_L8, LIN, 16, 8), 16, 8,
                         {target(surface(hoxFormat_L8, LIN, 32, 16), 32, 16)})});
    s.push_back({"general-block128-a-to-b",
                 simple(surface(hoxFormat_BLOCK128_A, LIN, 16, 16), 16, 16,
                        surface(hoxFormat_BLOCK128_B, LIN, 16, 16), hoxTargetFlag_PortableOnly)});
    s.push_back({"general-block128-to-block64",
                 simple(surface(hoxFormat_BLOCK128_A, LIN, 16, 16), 16, 16, surface(hoxFormat_BLOCK64_A, LIN, 16, 16))});
    s.push_back({"general-block128-to-rgb565",
                 simple(surface(hoxFormat_BLOCK128_A, LIN, 16, 16), 16, 16, surface(hoxFormat_R5G6B5, LIN, 16, 16))});
    s.push_back({"general-block64-tiled2k",
                 simple(surface(hoxFormat_BLOCK64_B, T2K, 64, 64), 64, 64, surface(hoxFormat_BLOCK64_B, T2K, 64, 64),
                        hoxTargetFlag_PortableOnly)});
    HostileSurfaceShape argb32 = surface(hoxFormat_A8R8G8B8, LIN, 32, 32);
    // The rectangle is 64 wide on a 32-wide surface, yet its 64 * 8 = 512 pixels are fewer than
    // the surface's 1024. The next case keeps the width but takes 64 * 32 = 2048 pixels, more than
    // the surface has.
    s.push_back({"general-source-wraps",
                 request(argb32, 64, 8, {target(surface(hoxFormat_A8R8G8B8, LIN, 64, 8), 64, 8)})});
    s.push_back({"general-source-too-large",
                 request(argb32, 64, 32, {target(surface(hoxFormat_A8R8G8B8, LIN, 64, 32), 64, 32)})});
    HostileCase fastCase = request(surface(hoxFormat_X8B8G8R8, LIN, 16, 8), 16, 8,
                                   {target(surface(hoxFormat_A1R5G5B5, LIN, 32, 16), 16, 8)});
    // The moved rectangle still lies inside the 32 x 16 target: it ends at 3 + 16 = 19 across and
    // 2 + 8 = 10 down.
    fastCase.targets[0].rect.x = 3;
    fastCase.targets[0].rect.y = 2;
    s.push_back({"general-fast-case-origin", fastCase});

    // Portable unscaled path.
    HostileCase origins = simple(surface(hoxFormat_A8R8G8B8, LIN, 64, 16), 32, 8, surface(hoxFormat_R5G6B5, LIN, 64, 16),
                                 hoxTargetFlag_PortableOnly);
    // Source and target start at different columns, 3 and 5, and both stay inside their 64-pixel
    // rows, ending at 35 and 37.
    origins.srcX = 3;
    origins.targets[0].rect.x = 5;
    s.push_back({"unscaled-linear-origins", origins});
    HostileCase tiledOrigin = simple(surface(hoxFormat_A8R8G8B8, T2K, 64, 32), 32, 16,
                                     surface(hoxFormat_R5G6B5, LIN, 64, 32), hoxTargetFlag_PortableOnly);
    // Neither coordinate is a multiple of 2, so the walk starts inside a tile in both directions.
    // The rectangle ends at 35 of 64 and 21 of 32, within the surface.
    tiledOrigin.srcX = 3;
    tiledOrigin.srcY = 5;
    s.push_back({"unscaled-tiled-source-origin", tiledOrigin});
    s.push_back({"unscaled-l8-width8",
                 simple(surface(hoxFormat_L8, LIN, 8, 2), 8, 2, surface(hoxFormat_L8, LIN, 8, 2),
                        hoxTargetFlag_PortableOnly)});
    // One pixel narrower than the case above, so the row length in bytes is odd and no longer a
    // multiple of 2, 4 or 8.
    s.push_back({"unscaled-l8-width7",
                 simple(surface(hoxFormat_L8, LIN, 7, 3), 7, 3, surface(hoxFormat_L8, LIN, 7, 3),
                        hoxTargetFlag_PortableOnly)});
    s.push_back({"unscaled-bgr24", simple(surface(hoxFormat_B8G8R8, LIN, 5, 3), 5, 3, surface(hoxFormat_B8G8R8, LIN, 5, 3),
                                          hoxTargetFlag_PortableOnly)});
    s.push_back({"unscaled-abgr-to-rgba-zero",
                 simple(surface(hoxFormat_A8B8G8R8, LIN, 8, 8), 8, 8, surface(hoxFormat_R8G8B8A8, LIN, 8, 8))});
    s.push_back({"unscaled-rgba-to-abgr-refused",
                 simple(surface(hoxFormat_R8G8B8A8, LIN, 8, 8), 8, 8, surface(hoxFormat_A8B8G8R8, LIN, 8, 8))});
    HostileCase oddTiled = simple(surface(hoxFormat_L8, T4K, 64, 64), 13, 7, surface(hoxFormat_L8, T4K, 64, 64),
                                  hoxTargetFlag_PortableOnly);
    // Origins 1 and 3 with a width of 13 put both row ends, 14 and 16, at different places from
    // their starts modulo 8, on tiled surfaces at each side.
    oddTiled.srcX = 1;
    oddTiled.targets[0].rect.x = 3;
    s.push_back({"unscaled-tiled-odd-origin", oddTiled});

    // Driver routing and variants.
    HostileCase variants = request(argb64x32, 64, 32,
                                   {target(surface(hoxFormat_R5G6B5, LIN, 64, 32), 64, 32),
                                    target(surface(hoxFormat_R5G6B5, LIN, 64, 32), 64, 32),
                                    target(surface(hoxFormat_R5G6B5, LIN, 64, 32), 64, 32)});
    // The three targets are otherwise identical, so any difference in how they are handled comes
    // from the variant; the first keeps the default one.
    variants.targets[1].surface.variant = 1;
    variants.targets[2].surface.variant = 4;
    s.push_back({"driver-variants", variants});
    s.push_back({"driver-narrower-by-one",
                 request(argb64x32, 64, 32, {target(surface(hoxFormat_R5G6B5, LIN, 64, 32), 63, 32)})});
    // The signed width reads as 0xFFFFFFC0 if it is taken as unsigned, so this covers a size that
    // is wrong under either reading.
    s.push_back({"driver-negative-width",
                 request(argb64x32, 64, 32, {target(surface(hoxFormat_R5G6B5, LIN, 64, 32), -64, 32)})});
    s.push_back({"driver-zero-width-zero-source",
                 request(argb64x32, 0, 32, {target(surface(hoxFormat_R5G6B5, LIN, 64, 32), 0, 32)})});
    HostileCase none;
    none.nullArrays = true;
    s.push_back({"driver-no-targets-null-arrays", none});
    std::vector<HostileTargetShape> mixed;
    const uint32_t formats[8] = {hoxFormat_L8, hoxFormat_A8, hoxFormat_R5G6B5, hoxFormat_A4R4G4B4,
                                 hoxFormat_B8G8R8, hoxFormat_A8B8G8R8, hoxFormat_X8B8G8R8, hoxFormat_LUM_ALPHA16};
    for (uint32_t i = 0; i < 8; ++i) {
        // B8G8R8 and X8B8G8R8 stay linear, and the other formats take i % 3 as their tiling. Over
        // the eight targets that gives 0, 1, 2, 0, LIN, 2, LIN, 1, and target 5 is also marked
        // PortableOnly, so one request mixes several kinds of target.
        uint32_t tiling = formats[i] == hoxFormat_B8G8R8 || formats[i] == hoxFormat_X8B8G8R8 ? LIN : i % 3;
        mixed.push_back(target(surface(formats[i], tiling, 64, 32), 64, 32, i == 5 ? hoxTargetFlag_PortableOnly : 0));
    }
    s.push_back({"driver-eight-targets", request(argb64x32, 64, 32, mixed)});

    // Hostile surfaces and rectangles.
    s.push_back({"hostile-format-index-22",
                 simple(argb64x32, 64, 32, [] {
                     // The surface is built with a valid format and the format is replaced
                     // afterwards, so the pitch stays that of 64 ordinary pixels. In 0x2016 the
                     // low byte 0x16 is 22 and the bits per pixel are 32, which leaves the index
                     // as the odd part.
                     HostileSurfaceShape t = surface(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 32);
                     t.format = 0x2016;
                     return t;
                 }())});
    s.push_back({"hostile-format-index-35-aliases-l8", simple(surface(hoxFormat_L8, LIN, 128, 32), 128, 32, [] {
                     HostileSurfaceShape t = surface(hoxFormat_L8, hoxTiling_Linear, 128, 32);
                     // The low byte 0x23 is 35, or 32 + 3, so an index cut to its low five bits
                     // becomes 3. The bits per pixel stay at 8.
                     t.format = 0x0823;
                     return t;
                 }())});
    s.push_back({"hostile-zero-bits-per-pixel", simple(argb64x32, 64, 32, [] {
                     HostileSurfaceShape t = surface(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 32);
                     // The bits-per-pixel byte is 0 here. Setting the format after surface() has
                     // run keeps the pitch non-zero, so the two fields contradict each other.
                     t.format = 0x000F;
                     return t;
                 }())});
    s.push_back({"hostile-tiling-3",
                 simple(argb64x32, 64, 32, surface(hoxFormat_R5G6B5, 3, 64, 32))});
    s.push_back({"hostile-bgr24-tiled2k",
                 simple(surface(hoxFormat_B8G8R8, LIN, 64, 32), 64, 32, surface(hoxFormat_B8G8R8, T2K, 64, 32))});
    s.push_back({"hostile-xbgr-tiled4k-source",
                 simple(surface(hoxFormat_X8B8G8R8, T4K, 64, 32), 64, 32, surface(hoxFormat_R5G6B5, LIN, 64, 32))});
    // The rectangle needs 64 * 32 = 2048 pixels and the source surface has 32 * 16 = 512, so it is
    // too large by area as well as in each direction.
    s.push_back({"hostile-source-rect-beyond-surface",
                 simple(surface(hoxFormat_A8R8G8B8, LIN, 32, 16), 64, 32, surface(hoxFormat_A8R8G8B8, LIN, 64, 32))});
    s.push_back({"hostile-target-surface-too-small",
                 simple(argb64x32, 64, 32, surface(hoxFormat_R5G6B5, LIN, 32, 16))});
    // The pitch is wide enough for the rectangle, but the surface has 16 rows where 32 are asked
    // for.
    s.push_back({"hostile-tiled-target-too-small",
                 simple(argb64x32, 64, 32, surface(hoxFormat_R5G6B5, T2K, 64, 16))});
    s.push_back({"hostile-partial-tiles-tiled2k",
                 simple(surface(hoxFormat_A8R8G8B8, LIN, 20, 20), 20, 20, surface(hoxFormat_A8R8G8B8, T2K, 20, 20))});
    s.push_back({"hostile-partial-block-rows",
                 simple(surface(hoxFormat_BLOCK128_C, LIN, 16, 6), 16, 6, surface(hoxFormat_BLOCK128_C, LIN, 16, 6))});
    HostileCase origin = simple(argb64x32, 32, 16, surface(hoxFormat_A8R8G8B8, T4K, 64, 32), hoxTargetFlag_PortableOnly);
    // The 32 x 16 rectangle would fit the 64 x 32 surface at its origin; moved here it ends at 48
    // + 32 = 80 and 24 + 16 = 40, so only a check that adds the origin to the size notices.
    origin.targets[0].rect.x = 48;
    origin.targets[0].rect.y = 24;
    s.push_back({"hostile-target-origin-outside", origin});
    HostileCase sourceOrigin = simple(surface(hoxFormat_A8R8G8B8, T2K, 64, 32), 32, 16,
                                      surface(hoxFormat_A8R8G8B8, LIN, 32, 16), hoxTargetFlag_PortableOnly);
    // The right edge is 0x7FFFFFF0 + 32 = 0x80000010, which no longer fits a signed 32-bit
    // integer. The lower edge, 30 + 16 = 46, is past the 32 rows as well.
    sourceOrigin.srcX = 0x7FFFFFF0u;
    sourceOrigin.srcY = 30;
    s.push_back({"hostile-source-origin-outside", sourceOrigin});
    // 65536 * 65536 is 2^32, which becomes 0 in 32 bits, so an area computed that way looks as if
    // it fitted the 64 x 64 surface.
    HostileCase overflow = request(surface(hoxFormat_L8, LIN, 64, 64), 65536, 65536,
                                   {target(surface(hoxFormat_L8, LIN, 64, 64), 65536, 65536)});
    s.push_back({"hostile-area-wraps-to-zero", overflow});
    // Only the target's area wraps this time; the 16 x 16 source rectangle is ordinary, so a check
    // of the source alone lets the request through.
    HostileCase overflowTarget = request(surface(hoxFormat_L8, LIN, 64, 64), 16, 16,
                                         {target(surface(hoxFormat_L8, LIN, 64, 64), 65536, 65536)});
    s.push_back({"hostile-target-area-wraps-to-zero", overflowTarget});
    // A width of 0 makes the pitch 0, so even 0x40000000 rows hold no bytes, while the rectangle
    // still asks for 64 x 32 pixels.
    HostileSurfaceShape emptyPitch = surface(hoxFormat_A8R8G8B8, LIN, 0, 0x40000000);
    s.push_back({"hostile-pitch-zero", simple(emptyPitch, 64, 32, surface(hoxFormat_A8R8G8B8, LIN, 0, 32))});
    HostileSurfaceShape hugePitch = surface(hoxFormat_A8R8G8B8, LIN, 0, 0);
    hugePitch.pitch = 0x20000000;  // pitch * 8 wraps to 0
    s.push_back({"hostile-pitch-wraps", simple(argb64x32, 64, 32, hugePitch)});
    HostileSurfaceShape ragged = surface(hoxFormat_A8R8G8B8, LIN, 64, 32);
    // One byte short of the 256 that 64 pixels need. The request is 63 pixels wide, 252 bytes, so
    // each row still fits, but rows after the first do not start at a multiple of 4 from the
    // surface's base.
    ragged.pitch = 255;
    ragged.placement = Placement::Padded;
    ragged.padding = 3;
    s.push_back({"hostile-ragged-pitch-unaligned", simple(argb64x32, 63, 32, ragged)});

    // A source rectangle of width 0 and height 2^32 - 1 fits any source by
    // area; walking its empty rows once took seconds per target.
    s.push_back({"hostile-zero-width-huge-height",
                 request(surface(hoxFormat_L8, LIN, 64, 64), 0, 0xFFFFFFFFu,
                         {target(surface(hoxFormat_L8, LIN, 64, 64), 16, 16),
                          target(surface(hoxFormat_L8, LIN, 64, 64), 0, -1)})});

    // Hostile scale factors, on scaled targets and on general-path targets.
    const float odd[] = {0.0f, -0.0f, -1.0f, nan, inf, -inf, denormal, 3.4e38f, 1e-30f, 8.0f, 17.0f, 1.0f / 17};
    // Runs parallel to `odd`, entry for entry: a factor added to one list needs its name at the
    // same place in the other, as the loop is bounded by the size of `odd` alone.
    const char *const oddNames[] = {"zero",     "minus-zero", "negative", "nan",  "inf",      "minus-inf",
                                    "denormal", "huge",       "tiny",     "eight", "seventeen", "seventeenth"};
    // Static, because the seeds keep c_str() pointers that are read after this function returns.
    // Factor i owns slots 2 * i and 2 * i + 1, and the array never grows, so no string is moved
    // once a pointer to it has been handed out.
    static std::string names[2 * (sizeof odd / sizeof odd[0])];
    for (size_t i = 0; i < sizeof odd / sizeof odd[0]; ++i) {
        names[2 * i] = std::string("scale-scaled-") + oddNames[i];
        s.push_back({names[2 * i].c_str(),
                     request(surface(hoxFormat_R5G6B5, LIN, 16, 16), 16, 16,
                             {target(surface(hoxFormat_A8R8G8B8, LIN, 64, 64), 64, 64, hoxTargetFlag_Scaled, odd[i],
                                     odd[i])})});
        // Without the Scaled flag, and with the odd factor on the x axis alone. The 48 x 48
        // rectangle differs from the 32 x 32 source, so the request is not a same-size copy.
        names[2 * i + 1] = std::string("scale-general-") + oddNames[i];
        s.push_back({names[2 * i + 1].c_str(),
                     request(surface(hoxFormat_L8, LIN, 32, 32), 32, 32,
                             {target(surface(hoxFormat_L8, LIN, 64, 64), 48, 48, 0, odd[i], 1.0f)})});
    }
    // Tile-shaped requests (see shapedSeeds): the source rectangle whole
    // tiles of every layout, every surface just holding it.
    static std::vector<std::string> shapedNames;
    const uint32_t shapedSources[] = {hoxFormat_L8, hoxFormat_A8, hoxFormat_R5G6B5, hoxFormat_A4R4G4B4,
                                      hoxFormat_B8G8R8, hoxFormat_A8R8G8B8, hoxFormat_R8G8B8A8,
                                      hoxFormat_X8B8G8R8};
    const uint32_t shapedTargets[] = {hoxFormat_L4A4, hoxFormat_A1R5G5B5, hoxFormat_RAW16, hoxFormat_A8B8G8R8,
                                      hoxFormat_X8B8G8R8, hoxFormat_L8_B};
    // Reserving room for all names first keeps the vector from reallocating. A short name such as
    // shaped-0 may be stored inside the string object itself, so moving the strings would leave
    // earlier c_str() pointers dangling.
    shapedNames.reserve(sizeof shapedSources / sizeof shapedSources[0]);
    for (uint32_t i = 0; i < sizeof shapedSources / sizeof shapedSources[0]; ++i) {
        std::vector<HostileTargetShape> targets;
        for (uint32_t k = 0; k < 3; ++k) {
            // Each source takes three neighbouring entries of the six, wrapping at the end: source
            // 5 gets entries 5, 0 and 1. As 6 is a multiple of 3, the tiling follows the entry, so
            // a given target format has the same tiling in every request.
            uint32_t format = shapedTargets[(i + k) % 6];
            uint32_t tiling = format == hoxFormat_X8B8G8R8 ? LIN : (i + k) % 3;
            targets.push_back(target(surface(format, tiling, 128, 64), 128, 64));
        }
        // Even sources are linear and odd ones tiled, except that B8G8R8 and X8B8G8R8 are always
        // linear. With the list above, sources 1, 3 and 5 are the tiled ones.
        HostileSurfaceShape source = surface(shapedSources[i], i % 2 == 0 ? LIN : (shapedSources[i] == hoxFormat_B8G8R8 ||
                                                                             shapedSources[i] == hoxFormat_X8B8G8R8
                                                                         ? LIN
                                                                         : T2K),
                                     128, 64);
        shapedNames.push_back(std::string("shaped-") + std::to_string(i));
        s.push_back({shapedNames.back().c_str(), request(source, 128, 64, targets), true});
    }

    // The tile-shaped requests with executable memory refused at random.
    const size_t shapedEnd = s.size();
    static std::vector<std::string> faultNames;
    faultNames.reserve(shapedEnd);
    for (size_t i = 0; i < shapedEnd; ++i) {
        if (!s[i].shaped) continue;
        faultNames.push_back(std::string("memory-faults-") + s[i].name);
        // Taken by value, because push_back may reallocate `s` and a reference to s[i] would not
        // survive that.
        HostileCase c = s[i].request;
        c.memoryFaults = true;
        s.push_back({faultNames.back().c_str(), c, true});
    }

    // The same cases straight into the portable unscaled path.
    const size_t wholeLibrary = s.size();
    static std::vector<std::string> unscaledNames;
    unscaledNames.reserve(wholeLibrary);
    for (size_t i = 0; i < wholeLibrary; ++i) {
        unscaledNames.push_back(std::string("unscaled-entry-") + s[i].name);
        HostileCase c = s[i].request;
        // Only the entry point changes; the surfaces, the rectangles and the shaped mark stay
        // those of the original seed.
        c.entry = hoxtest::Entry::PortableUnscaled;
        s.push_back({unscaledNames.back().c_str(), c, s[i].shaped});
    }
    return s;
}

// Writes one file per seed and stops at the first that fails, leaving the files already written.
// An existing file of the same name is replaced. The directory must exist, since fopen does not
// create it, and names must be unique, or a later seed would overwrite an earlier one.
bool writeAll(const std::vector<Seed> &list, const std::string &prefix) {
    for (const Seed &seed : list) {
        std::vector<uint8_t> bytes = hoxtest::encodeHostileCase(seed.request, seed.shaped);
        std::string path = prefix + seed.name;
        FILE *f = std::fopen(path.c_str(), "wb");
        // The null test comes first, so fwrite is not reached without an open file. A short write
        // counts as a failure as well.
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
        std::fclose(f);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
        return 2;
    }
    // The prefix joins directory and file name, so the seed driver-variants goes to
    // DIRECTORY/seed-driver-variants. The exit status is 0 when all files were written, 1 when one
    // failed and 2 for a wrong argument count.
    return writeAll(seeds(), std::string(argv[1]) + "/seed-") ? 0 : 1;
}
