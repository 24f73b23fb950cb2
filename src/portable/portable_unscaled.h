// The portable unscaled path: one source pixel to one target pixel, without
// scaling, repetition or wrap-around, in any pair of layouts.
#pragma once

#include <cstdint>

#include "format/surface_addressing.h"
#include "portable/pixel_converter.h"
#include "portable/row_functions.h"
#include "hox.h"

namespace hox {

// Pixels of a row that a layout keeps in consecutive bytes, in runs that
// start at multiples of the run: pixel x0 + k of a run lies k pixels after
// pixel x0 for every row. 0 for LINEAR (a whole row); 1 where no run is known.
uint32_t pixelRunLength(uint32_t tiling, uint32_t bitsPerPixel);

// Transfers the request's source rectangle (srcWidth x srcHeight) into target
// `targetIndex`, with the row functions of `tier`. A rectangle's origin
// applies to a surface in a tiled layout; a LINEAR surface is read or written
// from its first byte on. The context is not read.
//
// Returns hoxStatus_Ok when every row has been written, or
// hoxStatus_CannotTransfer before anything is written when the pair has no
// converter, a format index is past the tables, a surface is in a block format
// or cannot be addressed in its layout, or a rectangle does not fit its surface.
hoxStatus portableTransferUnscaled(hoxContext *context, const RawTransferRequest *request,
                                   uint32_t targetIndex, RowTier tier);

// The same transfer unit by unit, each read, converted and written before the
// next is read: the reference the run-based forms are tested against.
hoxStatus portableTransferUnscaledByUnits(const RawTransferRequest *request, uint32_t targetIndex);

// The checks of portableTransferUnscaled, without writing: hoxRefusal_None
// when it would write the target, hoxRefusal_EmptyRectangle when it would
// return 0 with nothing to write, else the reason it refuses the target.
hoxRefusal portableUnscaledRefusal(const RawTransferRequest *request, uint32_t targetIndex);
// The same with both surfaces' addressing already derived.
hoxRefusal portableUnscaledRefusal(const RawTransferRequest *request, uint32_t targetIndex,
                                   const SurfaceAddressing &sourceAddressing,
                                   const SurfaceAddressing &targetAddressing);

// The transfer of portableTransferUnscaled for a target whose checks gave
// hoxRefusal_None, with the addressing the checks derived; checks nothing.
void portableTransferUnscaledChecked(hoxContext *context, const RawTransferRequest *request, uint32_t targetIndex,
                                     const SurfaceAddressing &sourceAddressing,
                                     const SurfaceAddressing &targetAddressing, RowTier tier);

// The rows of portableTransferUnscaled between two LINEAR surfaces whose
// rows run forward from the base and share no byte, in catalogue codes of
// whole-byte pixels that it converts (equal codes or a converter), whose
// checks gave hoxRefusal_None: width x height pixels from each surface's
// first byte on, with the row functions of `tier`. Checks nothing.
void portableTransferLinearRows(const SurfaceDesc &source, const SurfaceDesc &target, uint32_t width,
                                uint32_t height, RowTier tier);

// The rows of portableTransferLinearRows resolved once: the functions that
// write them and where they lie, so that the same transfer again is the row
// loop alone.
struct LinearRows {
    const uint8_t *source;
    uint8_t *target;
    uint32_t sourcePitch, targetPitch;
    uint32_t width, height;  // rows back to back on both surfaces are one
    uint32_t rowBytes;       // of a source row
    bool copy;               // equal codes: the bytes are copied
    RowConverter row;        // else the row function, where there is one
    void (*pixels)(const uint8_t *from, uint8_t *to, uint32_t count, PixelConverter convert);
    PixelConverter convert;  // for `pixels`
};

// What portableTransferLinearRows would run for the same arguments.
LinearRows portableLinearRows(const SurfaceDesc &source, const SurfaceDesc &target, uint32_t width,
                              uint32_t height, RowTier tier);

// Writes the rows: the bytes portableTransferLinearRows writes.
void runLinearRows(const LinearRows &rows);

// The same written into the caller where a row function writes the rows
// (a repeated small conversion, whose cost the call of a function of its
// own is a good part of); copies and per-pixel rows take runLinearRows.
__attribute__((always_inline)) inline void runLinearRowsInline(const LinearRows &rows) {
    if (rows.copy || rows.row == nullptr) {
        runLinearRows(rows);
        return;
    }
    for (uint32_t r = 0; r < rows.height; ++r)
        rows.row(rows.source + r * rows.sourcePitch, rows.target + r * rows.targetPitch, rows.width);
}

}  // namespace hox
