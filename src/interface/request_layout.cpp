// Compile-time checks that the request records match the layout hosts share.
#include <cstddef>

#include "hox.h"

// Pins the size and field offsets of the records that hosts and the library both access, so that a
// changed field type, order or packing stops the build instead of shifting what either side reads.
static_assert(sizeof(void *) == 4, "HOX is a 32-bit x86 library");

// The size check catches what offsets alone would miss, such as a field added after reserved2: 28
// + 4 = 32.
static_assert(sizeof(SurfaceDesc) == 32, "");
static_assert(offsetof(SurfaceDesc, variant) == 0, "");
static_assert(offsetof(SurfaceDesc, format) == 4, "");
static_assert(offsetof(SurfaceDesc, tiling) == 8, "");
static_assert(offsetof(SurfaceDesc, base) == 12, "");
static_assert(offsetof(SurfaceDesc, height) == 16, "");
static_assert(offsetof(SurfaceDesc, pitch) == 20, "");
static_assert(offsetof(SurfaceDesc, reserved1) == 24, "");
static_assert(offsetof(SurfaceDesc, reserved2) == 28, "");

static_assert(sizeof(TargetRect) == 16, "");
static_assert(offsetof(TargetRect, x) == 0, "");
static_assert(offsetof(TargetRect, y) == 4, "");
static_assert(offsetof(TargetRect, width) == 8, "");
static_assert(offsetof(TargetRect, height) == 12, "");

// srcX at 32 follows directly on the 32 bytes of one SurfaceDesc at source.
static_assert(sizeof(RawTransferRequest) == 72, "");
static_assert(offsetof(RawTransferRequest, source) == 0, "");
static_assert(offsetof(RawTransferRequest, srcX) == 32, "");
static_assert(offsetof(RawTransferRequest, srcY) == 36, "");
static_assert(offsetof(RawTransferRequest, srcWidth) == 40, "");
static_assert(offsetof(RawTransferRequest, srcHeight) == 44, "");
static_assert(offsetof(RawTransferRequest, targetCount) == 48, "");
static_assert(offsetof(RawTransferRequest, targets) == 52, "");
static_assert(offsetof(RawTransferRequest, targetRects) == 56, "");
static_assert(offsetof(RawTransferRequest, scaleX) == 60, "");
static_assert(offsetof(RawTransferRequest, scaleY) == 64, "");
static_assert(offsetof(RawTransferRequest, targetFlags) == 68, "");

// Only status is pinned here; context.h holds ContextRecord, which Create hands out cast to
// hoxContext, to the same size and status offset.
static_assert(sizeof(hoxContext) == 184, "");
static_assert(offsetof(hoxContext, status) == 0, "");
