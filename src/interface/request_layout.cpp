// Compile-time checks that the request records match the layout hosts share:
// the 32-bit layout, and in x86-64 processes the same fields in their natural
// layout with 8-byte pointers.
#include <cstddef>

#include "hox.h"

#if defined(__i386__) || defined(_M_IX86)
// The offsets in this branch hold only with 4-byte pointers, so the pointer size is checked first.
static_assert(sizeof(void *) == 4, "a 32-bit x86 build");

// Eight 4-byte fields with no gaps: base sits at 12 and takes four bytes, so height follows at 16
// and reserved2 ends the record at 32.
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

// The source descriptor is embedded by value, so srcX starts at 32, the size of SurfaceDesc. A
// change to that record's size would shift every later field here.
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
#else
// Every target that is not 32-bit x86 lands here, and one with pointers of another size stops at
// this check.
static_assert(sizeof(void *) == 8, "an x86-64 build");

// tiling ends at 12, but base needs 8-byte alignment, so four bytes of padding put it at 16. It
// ends at 24, and the four 4-byte fields after it fill the record to 40.
static_assert(sizeof(SurfaceDesc) == 40, "");
static_assert(offsetof(SurfaceDesc, variant) == 0, "");
static_assert(offsetof(SurfaceDesc, format) == 4, "");
static_assert(offsetof(SurfaceDesc, tiling) == 8, "");
static_assert(offsetof(SurfaceDesc, base) == 16, "");
static_assert(offsetof(SurfaceDesc, height) == 24, "");
static_assert(offsetof(SurfaceDesc, pitch) == 28, "");
static_assert(offsetof(SurfaceDesc, reserved1) == 32, "");
static_assert(offsetof(SurfaceDesc, reserved2) == 36, "");

// The same numbers as in the 32-bit branch, since no field of this record changes width with the
// pointer size.
static_assert(sizeof(TargetRect) == 16, "");
static_assert(offsetof(TargetRect, x) == 0, "");
static_assert(offsetof(TargetRect, y) == 4, "");
static_assert(offsetof(TargetRect, width) == 8, "");
static_assert(offsetof(TargetRect, height) == 12, "");

// The embedded source now takes 40 bytes. targetCount ends at 60, and four bytes of padding align
// targets to 64. From there the fields lie 8 bytes apart, the last starting at 96.
static_assert(sizeof(RawTransferRequest) == 104, "");
static_assert(offsetof(RawTransferRequest, source) == 0, "");
static_assert(offsetof(RawTransferRequest, srcX) == 40, "");
static_assert(offsetof(RawTransferRequest, srcY) == 44, "");
static_assert(offsetof(RawTransferRequest, srcWidth) == 48, "");
static_assert(offsetof(RawTransferRequest, srcHeight) == 52, "");
static_assert(offsetof(RawTransferRequest, targetCount) == 56, "");
static_assert(offsetof(RawTransferRequest, targets) == 64, "");
static_assert(offsetof(RawTransferRequest, targetRects) == 72, "");
static_assert(offsetof(RawTransferRequest, scaleX) == 80, "");
static_assert(offsetof(RawTransferRequest, scaleY) == 88, "");
static_assert(offsetof(RawTransferRequest, targetFlags) == 96, "");
#endif

// Checked outside the branches, so the context has one size in both builds. status has to stay
// first: hoxUnsupportedExport sees the context only as an int32_t pointer and stores its 1 there,
// which would land in another field if status moved.
static_assert(sizeof(hoxContext) == 184, "");
static_assert(offsetof(hoxContext, status) == 0, "");
