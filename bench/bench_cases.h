// The benchmark cases: which conversions and layouts are timed, at which
// sizes, and which peer library call does the same work.
#pragma once

#include <cstdint>
#include <string>

#include "hox.h"

namespace hoxbench {

// Signature shared by the libyuv conversions used here.
using LibyuvConvert = int (*)(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride,
                              int width, int height);

struct ConversionCase {
    const char *name;  // benchmark name part, no spaces or slashes
    uint32_t sourceFormat;
    uint32_t targetFormat;
    uint32_t targetTiling;  // the source is always LINEAR
    // pixman: PIXMAN_OP_SRC from an image of pixmanSource into pixmanTarget;
    // 0 where pixman has no image format for the pair.
    uint32_t pixmanSource;
    uint32_t pixmanTarget;
    LibyuvConvert libyuv;  // null where libyuv has no such conversion
    const char *libyuvName;
};

extern const ConversionCase kConversionCases[];
extern const uint32_t kConversionCaseCount;

// Square sizes. 4096 x 4096 buffers are far larger than the last-level
// cache. The tiled layouts address x and y with 11 bits, so a tiled surface
// holds at most 2048 x 2048 pixels: tiled cases also run at that size, the
// largest they can do whole. 4096 stays in for them too, and its check shows
// that HOX refuses such a target.
constexpr uint32_t kSizes[] = {16, 64, 256, 1024, 2048, 4096};
constexpr uint32_t kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);
constexpr uint32_t kTiledOnlySize = 2048;
constexpr uint32_t kLargestTiledSize = 2048;

// The small sizes time the fixed cost of LINEAR conversions; a tiled layout
// has no whole tile in them.
constexpr uint32_t kSmallestTiledSize = 256;

// LINEAR cases skip the tiled-only size, but for the conversions whose
// LINEAR time is the measure of the same conversion into a tiled layout.
inline bool caseRunsAtSize(const ConversionCase &c, uint32_t size) {
    if (c.targetTiling != hoxTiling_Linear) return size >= kSmallestTiledSize;
    if (size != kTiledOnlySize) return true;
    return (c.sourceFormat == hoxFormat_A8R8G8B8 && c.targetFormat == hoxFormat_R5G6B5) ||
           (c.sourceFormat == hoxFormat_R5G6B5 && c.targetFormat == hoxFormat_A8R8G8B8);
}

// ImplGenerated is HOX with the code tier it chose for this processor; the
// tier implementations switch to one tier each (a pair that tier does not
// serve keeps the MMX tier's routine, which the check records).
enum Impl : uint32_t {
    ImplGenerated,
    ImplPortable,
    ImplMemcpy,
    ImplPixman,
    ImplLibyuv,
    ImplMmx,
    ImplSse2,
    ImplAvx2,
    // The portable path on the SSE2 tier's row functions, as on a processor
    // without AVX2; timed at kPortableTierSize only.
    ImplPortableSse2,
    ImplSse41,
    ImplPortableSse41,  // the portable path on the SSE4.1 tier, as ImplPortableSse2
    ImplCount
};

constexpr uint32_t kPortableTierSize = 1024;

// Whether the benchmark of `impl` for a case exists at `size`.
bool implRunsAtSize(const ConversionCase &c, Impl impl, uint32_t size);

// The code tier an implementation runs on; hoxTier_Portable for the others.
hoxCodeTier implTier(Impl impl);
extern const char *const kImplNames[ImplCount];

// True when the case defines a peer for `impl` (HOX and memcpy always).
bool caseHasImpl(const ConversionCase &c, Impl impl);

// Same-format cases: the target must hold exactly the source's pixels.
inline bool isSameFormat(const ConversionCase &c) { return c.sourceFormat == c.targetFormat; }

// pixman objects for one source/target pair, created outside timing.
struct PixmanPair {
    void *source;  // pixman_image_t
    void *target;
};
PixmanPair createPixmanPair(const ConversionCase &c, uint8_t *src, uint8_t *dst, uint32_t width,
                            uint32_t height);
void destroyPixmanPair(PixmanPair &pair);
void runPixman(const PixmanPair &pair, uint32_t width, uint32_t height);

// What the peers are, for the results: versions and the CPU features libyuv
// detected on this machine.
std::string peerDescription();

// Returns libyuv's status (0 for success).
int runLibyuv(const ConversionCase &c, const uint8_t *src, uint8_t *dst, uint32_t width,
              uint32_t height);

}  // namespace hoxbench
