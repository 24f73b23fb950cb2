// Hostile transfer requests: a compact byte encoding that a fuzzer can
// mutate, its decoded form, and the features that make a request hostile.
// hostile_transfer.h runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hox.h"

namespace hoxtest {

constexpr uint32_t kMaxHostileTargets = 8;
// Surfaces are capped so that one case runs in milliseconds; a larger
// declared size is clamped by lowering the height. The source is smaller:
// a scaled target may write every source unit 16 x 16 times. A target whose
// single row is longer than kMaxSurfaceBytes keeps rows (up to
// kMaxLazyTargetBytes in all) in memory that is mapped but never filled, so
// it costs only the pages the transfer writes. Sizes are those of the rows a
// surface really has: rowBytes(pitch) x height, also for a negative stride.
constexpr uint32_t kMaxSurfaceBytes = 1u << 20;
constexpr uint32_t kMaxSourceBytes = 1u << 18;
constexpr uint32_t kMaxLazyTargetBytes = 1u << 24;

// The length of a row: the pitch, or for a pitch of 2^31 and above (a
// negative stride) its magnitude.
constexpr uint32_t rowBytes(uint32_t pitch) { return pitch >= 0x80000000u ? 0u - pitch : pitch; }

enum class Placement : uint8_t {
    FlushEnd,    // the last byte touches the guard page after it
    FlushStart,  // the first byte touches the guard page before it
    Padded,      // canary bytes on both sides within the same pages
};

struct HostileSurfaceShape {
    uint32_t format = hoxFormat_A8R8G8B8;
    uint32_t tiling = hoxTiling_Linear;
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint32_t variant = 0;
    Placement placement = Placement::FlushEnd;
    uint32_t padding = 0;  // canary bytes before the surface when Padded (0..255)
};

// Whose memory a target's surface is: its own, the source's, or an earlier
// target's (the surface then takes that memory's pitch, height and place).
constexpr int32_t kOwnMemory = -1;
constexpr int32_t kSourceMemory = -2;

struct HostileTargetShape {
    HostileSurfaceShape surface;
    TargetRect rect = {0, 0, 0, 0};
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint32_t flags = 0;
    int32_t memory = kOwnMemory;  // kOwnMemory, kSourceMemory or an earlier target's index
    bool steered = false;         // shaped by the decoder for the generated path
};

// Null pointers handed to hoxSurface_RawTransfer instead of the real ones.
enum class NullEntry : uint8_t { None, Context, Request };

// Lifecycle calls made between transfers (bits of HostileCase::lifecycle).
enum LifecycleCall : uint8_t {
    kCallInitialise = 1,     // Initialise the live context
    kCallTerminate = 2,      // Terminate it
    kRecreateContext = 4,    // Destroy it, Destroy it again, Create a new one
    kCallWithNulls = 8,      // every export that takes a pointer, given null
    kCreateWhileLive = 16,   // a second Create while the context lives
};

// Where the request enters the library: through the export, as a host
// calls it, or straight into one path, which then sees every target.
enum class Entry : uint8_t {
    RawTransfer,       // hoxSurface_RawTransfer
    PortableUnscaled,  // portableTransferUnscaled, for each target
};

struct HostileCase {
    Entry entry = Entry::RawTransfer;
    HostileSurfaceShape source;
    uint32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    uint32_t sourceSeed = 1;  // the source's bytes come from this seed
    uint32_t targetCount = 0;
    bool nullArrays = false;  // with no targets, pass null array pointers
    bool memoryFaults = false;  // executable memory refused at random during the call
    NullEntry nullEntry = NullEntry::None;
    uint8_t lifecycle = 0;      // LifecycleCall bits, made before the transfer
    // The host's floating-point settings during the call (hostile_transfer.h
    // applies them when enabled): x87 precision (0 as it is, 1 24-bit,
    // 2 53-bit, 3 64-bit) and exceptions unmasked (0 none, 1 all, 2 invalid,
    // zero divide and overflow, 3 denormal, underflow and precision), in the
    // x87 control word and MXCSR alike.
    uint8_t fpuPrecision = 0;
    uint8_t fpuTraps = 0;
    HostileTargetShape targets[kMaxHostileTargets];
};

// Any byte string decodes to a case (missing bytes read as zero); sizes are
// clamped to kMaxSourceBytes and kMaxSurfaceBytes (kMaxLazyTargetBytes for
// long rows) and the target count to kMaxHostileTargets. Most inputs are
// steered: their targets are reshaped (catalogue formats of pairs and
// layouts the code generator serves, whole tiles, surfaces that hold the
// rectangle) so that generated routines serve a large share of them.
HostileCase decodeHostileCase(const uint8_t *data, size_t size);
// The bytes that decode to `c` (after clamping), unsteered. With `shaped`, the shape
// bits are set as well (whole-tile source rectangle, surfaces that just hold
// it, same-size targets at the origin), so that mutations of the sizes keep
// that shape; decoding gives `c` back only if it has that shape already
// (srcWidth 128, 256, 384 or 512, srcHeight 64 or 128).
std::vector<uint8_t> encodeHostileCase(const HostileCase &c, bool shaped = false);

// Width in pixels as the library derives it: pitch * 8 / bitsPerPixel,
// the product modulo 2^32; 0 for a zero bits-per-pixel field.
uint32_t surfaceWidth(const HostileSurfaceShape &s);

// Bit mask of the ways in which a case leaves the friendly range.
enum HostileFeature : unsigned {
    kNoTargets,
    kNullArrays,
    kUnknownFormatIndex,
    kNonCatalogueCode,
    kTilingOutOfRange,
    kTiledWithoutTile,
    kEmptySurface,
    kRaggedPitch,
    kPartialTiles,
    kSourceRectOversize,
    kTargetRectOversize,
    kNegativeRect,
    kZeroRect,
    kOriginOutside,
    kScaleZero,
    kScaleNegative,
    kScaleNaN,
    kScaleInfinite,
    kScaleDenormal,
    kScaleExtreme,
    kUndefinedFlagBits,
    kHugeCoordinate,
    kAreaOverflow,
    kBlockMismatch,
    kUnalignedBase,
    kRepeatOverflow,
    kSteered,
    kBottomUp,
    kLongRows,
    kSharedMemory,
    kNullEntry,
    kLifecycleCalls,
    kFpuSettings,
    kHostileFeatureCount
};
uint64_t hostileFeatures(const HostileCase &c);
const char *hostileFeatureName(unsigned feature);

}  // namespace hoxtest
