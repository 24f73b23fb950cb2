// The portable general path: transfers the source rectangle into one target
// without generated code, with scaling, repetition, wrap-around at surface
// edges and compressed blocks.
#pragma once

#include <cstdint>

#include "format/surface_addressing.h"
#include "hox.h"
#include "portable/row_functions.h"

namespace hox {

// How often the source rectangle repeats across (x) and down (y) a scaled
// target, 1 to 16 each; both 1 for an unscaled target.
struct RepeatCounts {
    uint32_t x;
    uint32_t y;
};

// What the portable paths do with a target: serve it by the unscaled path
// (hoxPath_PortableUnscaled) or by the general walk (hoxPath_PortableGeneral)
// with refusal hoxRefusal_None, or leave it untouched (hoxPath_Untouched) for
// the reason given; hoxRefusal_EmptyRectangle when there is nothing to write.
struct PortableRoute {
    hoxTargetPath path;
    hoxRefusal refusal;
};

// The addressing records of a request's source and of one target, derived
// by the caller (the target's plan holds them): given these, the portable
// path derives none of its own. Each must be deriveAddressing's record of
// its surface.
struct SurfaceRecords {
    const SurfaceAddressing *source;
    const SurfaceAddressing *target;
};

// The route portableTransfer takes for the target, decided by the same checks
// and without writing anything; from `records` when given.
PortableRoute portableRoute(RepeatCounts repeats, const RawTransferRequest *request, uint32_t targetIndex,
                            const SurfaceRecords *records = nullptr);

// Transfers the source rectangle of `request` into target `targetIndex`, with
// the row functions of `tier`. The source repeats across and down the target
// as `repeats` says. Returns
// 0, 20 when the target cannot be served (no converter, a rectangle that does not fit its surface,
// unusable scale factors, a surface that cannot be addressed), 4 for a block
// format paired with a non-block format or another block size, or what a
// block handler returns. A tiled surface that the walk would address at x or
// y of 2048 or more is refused (20). Every refusal happens before anything
// is written.
// With `taken`, stores there the route it took (that of portableRoute). With
// `records`, addresses both surfaces through them.
hoxStatus portableTransfer(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                           RepeatCounts repeats, RowTier tier, PortableRoute *taken = nullptr,
                           const SurfaceRecords *records = nullptr);

// The same transfer with every unit read, converted and written one at a
// time in the walk's order, never by maps, and rows (where the unscaled path
// serves the target) by the plain row functions: the reference the mapped
// form is tested against. Same results, same bytes written.
hoxStatus portableTransferByUnits(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                                  RepeatCounts repeats);

// Whether the portable path has a case of its own for the pair of codes
// (one pair, between LINEAR surfaces; the only place that names it is this
// function's definition): the case applies the target origin, reads the
// source rows back to back and steps the target rows by the pitch, so a
// strip cut from such a target is not served alike.
bool portableHasOwnCaseFor(uint32_t sourceFormat, uint32_t targetFormat);

// What the portable path applies of a target's placement when it serves a
// same-size unscaled target: the source origin (srcX, srcY), the target
// origin (the rectangle's x, y) and the scale factors. The unscaled path
// applies an origin to a tiled surface only and never the factors; the
// portable path's own case (portableHasOwnCaseFor) applies the target origin
// only; the general
// walk (block formats) applies both origins and the factors. Not read:
// whether the portable path could serve the target at all.
struct PortablePlacement {
    bool sourceOrigin;
    bool targetOrigin;
    bool scaleFactors;
};
PortablePlacement portablePlacementOf(const RawTransferRequest *request, uint32_t targetIndex);

// Whatever the portable path applies of the target's placement is neutral
// there (origins 0, factors 1), so a routine, which applies none of it,
// writes the same bytes.
bool placementNeutralForPortable(const RawTransferRequest *request, uint32_t targetIndex);

}  // namespace hox
