/*
 * Holds the table of timed conversions and the code that runs pixman and libyuv on the caller's
 * buffers. A table row joins the formats and target tiling of a case with the pixman formats and
 * libyuv function that do the same work. caseHasImpl and implRunsAtSize read a row to decide which
 * benchmarks exist, and they have to be asked before a peer is run, because the run functions use
 * the row's peer without testing for it. For pixman the order is create, run as often as wanted,
 * destroy; libyuv needs no objects and is called directly.
 */
#include "bench_cases.h"

#include <pixman.h>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/version.h>

#include "bench_support.h"

namespace hoxbench {

namespace {

// libyuv names formats by memory byte order read backwards: its "ARGB" is
// memory B, G, R, A (HOX A8R8G8B8) and its "RAW" is memory R, G, B (HOX
// B8G8R8). pixman names them by the value's bits, as HOX does.
constexpr uint32_t kL8 = hoxFormat_L8;
constexpr uint32_t kRGB565 = hoxFormat_R5G6B5;
constexpr uint32_t kARGB1555 = hoxFormat_A1R5G5B5;
constexpr uint32_t kARGB4444 = hoxFormat_A4R4G4B4;
constexpr uint32_t kBGR = hoxFormat_B8G8R8;
constexpr uint32_t kARGB = hoxFormat_A8R8G8B8;
constexpr uint32_t kABGR = hoxFormat_A8B8G8R8;
constexpr uint32_t kLinear = hoxTiling_Linear;
constexpr uint32_t k2K = hoxTiling_Tiled2K;
constexpr uint32_t k4K = hoxTiling_Tiled4K;

}  // namespace

// Rows are filled by position, so the values must keep the order of the fields in ConversionCase.
// Zeros in the pixman columns or a null libyuv pointer make caseHasImpl leave that peer out for
// the row. The header's extern declaration gives this const array external linkage; without that
// include it would be private to this translation unit.
const ConversionCase kConversionCases[] = {
    // name                        source     target     tiling   pixman source    pixman target    libyuv
    {"A8R8G8B8_copy",              kARGB,     kARGB,     kLinear, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8, libyuv::ARGBCopy, "ARGBCopy"},
    {"A8R8G8B8_to_R5G6B5",         kARGB,     kRGB565,   kLinear, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5,   libyuv::ARGBToRGB565, "ARGBToRGB565"},
    {"A8R8G8B8_to_A1R5G5B5",       kARGB,     kARGB1555, kLinear, PIXMAN_a8r8g8b8, PIXMAN_a1r5g5b5, libyuv::ARGBToARGB1555, "ARGBToARGB1555"},
    {"A8R8G8B8_to_A4R4G4B4",       kARGB,     kARGB4444, kLinear, PIXMAN_a8r8g8b8, PIXMAN_a4r4g4b4, libyuv::ARGBToARGB4444, "ARGBToARGB4444"},
    {"A8R8G8B8_to_B8G8R8",         kARGB,     kBGR,      kLinear, PIXMAN_a8r8g8b8, PIXMAN_b8g8r8,   libyuv::ARGBToRAW, "ARGBToRAW"},
    {"R5G6B5_to_A8R8G8B8",         kRGB565,   kARGB,     kLinear, PIXMAN_r5g6b5,   PIXMAN_a8r8g8b8, libyuv::RGB565ToARGB, "RGB565ToARGB"},
    {"A4R4G4B4_to_A8R8G8B8",       kARGB4444, kARGB,     kLinear, PIXMAN_a4r4g4b4, PIXMAN_a8r8g8b8, libyuv::ARGB4444ToARGB, "ARGB4444ToARGB"},
    {"A8R8G8B8_to_A8B8G8R8",       kARGB,     kABGR,     kLinear, PIXMAN_a8r8g8b8, PIXMAN_a8b8g8r8, libyuv::ARGBToABGR, "ARGBToABGR"},
    {"B8G8R8_to_A8R8G8B8",         kBGR,      kARGB,     kLinear, PIXMAN_b8g8r8,   PIXMAN_a8r8g8b8, libyuv::RAWToARGB, "RAWToARGB"},
    // pixman's 8-bit grey format needs a palette; it has no plain luminance.
    {"L8_to_A8R8G8B8",             kL8,       kARGB,     kLinear, 0,               0,               libyuv::J400ToARGB, "J400ToARGB"},
    {"L8_LINEAR_to_TILED_4K",      kL8,       kL8,       k4K,     0,               0,               nullptr, nullptr},
    {"L8_LINEAR_to_TILED_2K",      kL8,       kL8,       k2K,     0,               0,               nullptr, nullptr},
    {"R5G6B5_LINEAR_to_TILED_4K",  kRGB565,   kRGB565,   k4K,     0,               0,               nullptr, nullptr},
    {"R5G6B5_LINEAR_to_TILED_2K",  kRGB565,   kRGB565,   k2K,     0,               0,               nullptr, nullptr},
    {"A8R8G8B8_LINEAR_to_TILED_4K", kARGB,    kARGB,     k4K,     0,               0,               nullptr, nullptr},
    {"A8R8G8B8_LINEAR_to_TILED_2K", kARGB,    kARGB,     k2K,     0,               0,               nullptr, nullptr},
    // Conversions into a tiled layout; pixman's time for the same pixels is
    // that of A8R8G8B8_to_R5G6B5 (LINEAR), which it cannot write tiled.
    {"A8R8G8B8_to_R5G6B5_LINEAR_to_TILED_4K", kARGB, kRGB565, k4K, 0,             0,               nullptr, nullptr},
    {"A8R8G8B8_to_R5G6B5_LINEAR_to_TILED_2K", kARGB, kRGB565, k2K, 0,             0,               nullptr, nullptr},
    // Into 32-bit tiled targets; pixman's time is that of R5G6B5_to_A8R8G8B8.
    {"R5G6B5_to_A8R8G8B8_LINEAR_to_TILED_4K", kRGB565, kARGB, k4K, 0,             0,               nullptr, nullptr},
    {"R5G6B5_to_A8R8G8B8_LINEAR_to_TILED_2K", kRGB565, kARGB, k2K, 0,             0,               nullptr, nullptr},
};
// Users of the header see an array of unknown size, so the count has to be computed here, where
// the rows are visible.
const uint32_t kConversionCaseCount = sizeof(kConversionCases) / sizeof(kConversionCases[0]);
// Adding or dropping a row without changing this number stops the build.
static_assert(sizeof(kConversionCases) / sizeof(kConversionCases[0]) == 20, "twenty cases");

// Indexed by Impl, so the strings must keep the enum's order. A missing string would still compile
// and leave a null pointer in the last place, while one too many is a compile error.
const char *const kImplNames[ImplCount] = {"hox_generated", "hox_portable", "memcpy",   "pixman",           "libyuv",
                                           "hox_mmx",       "hox_sse2",     "hox_avx2", "hox_portable_sse2",
                                           "hox_sse41",     "hox_portable_sse41"};

// ImplPortableSse2 and ImplPortableSse41 take the default as well, so the result does not tell
// them from ImplPortable or from the peers.
hoxCodeTier implTier(Impl impl) {
    switch (impl) {
        case ImplMmx: return hoxTier_MMX;
        case ImplSse2: return hoxTier_SSE2;
        case ImplAvx2: return hoxTier_AVX2;
        case ImplSse41: return hoxTier_SSE41;
        default: return hoxTier_Portable;
    }
}

// Judges the row alone; implRunsAtSize adds the limits on size. ImplMemcpy takes the default and
// is true even for rows that change the format.
bool caseHasImpl(const ConversionCase &c, Impl impl) {
    switch (impl) {
        case ImplPixman: return c.pixmanSource != 0 && c.pixmanTarget != 0;
        case ImplLibyuv: return c.libyuv != nullptr;
        case ImplPortableSse2:
        // Needs a LINEAR target and a change of format: A8R8G8B8_to_R5G6B5 passes, A8R8G8B8_copy
        // fails on its equal formats, and L8_LINEAR_to_TILED_4K fails on its tiling.
        case ImplPortableSse41: return c.targetTiling == hoxTiling_Linear && c.sourceFormat != c.targetFormat;
        default: return true;
    }
}

bool implRunsAtSize(const ConversionCase &c, Impl impl, uint32_t size) {
    if (!caseHasImpl(c, impl) || !caseRunsAtSize(c, size)) return false;
    // The two portable tier variants are held to one size: for A8R8G8B8_to_R5G6B5,
    // ImplPortableSse2 is true at 1024 and false at 256, where ImplPortable is still true.
    return (impl != ImplPortableSse2 && impl != ImplPortableSse41) || size == kPortableTierSize;
}

// Wraps the caller's memory without copying it, so src and dst must outlive the pair. Rows are
// tightly packed, and pixman wants a stride that is a multiple of 4 bytes: 16 pixels of 3 bytes
// give 48, which fits, while 15 would give 45, which does not. Call it only for rows where
// caseHasImpl accepts ImplPixman.
PixmanPair createPixmanPair(const ConversionCase &c, uint8_t *src, uint8_t *dst, uint32_t width,
                            uint32_t height) {
    PixmanPair pair{};
    pair.source = pixman_image_create_bits(
        pixman_format_code_t(c.pixmanSource), int(width), int(height),
        reinterpret_cast<uint32_t *>(src), int(width * bytesPerPixel(c.sourceFormat)));
    pair.target = pixman_image_create_bits(
        pixman_format_code_t(c.pixmanTarget), int(width), int(height),
        reinterpret_cast<uint32_t *>(dst), int(width * bytesPerPixel(c.targetFormat)));
    return pair;
}

// Drops the references taken at creation, which frees the image objects but not the pixel buffers.
// A null image is skipped, so a pair that was only partly created can be passed too.
void destroyPixmanPair(PixmanPair &pair) {
    if (pair.source) pixman_image_unref(static_cast<pixman_image_t *>(pair.source));
    if (pair.target) pixman_image_unref(static_cast<pixman_image_t *>(pair.target));
    // Cleared so that a second call on the same pair finds null pointers and does not release the
    // images twice.
    pair = PixmanPair{};
}

// PIXMAN_OP_SRC replaces the target's pixels instead of blending with them, and the null image is
// the absent mask. Both images must exist, and width and height should be those given to
// createPixmanPair.
void runPixman(const PixmanPair &pair, uint32_t width, uint32_t height) {
    pixman_image_composite32(PIXMAN_OP_SRC, static_cast<pixman_image_t *>(pair.source), nullptr,
                             static_cast<pixman_image_t *>(pair.target), 0, 0, 0, 0, 0, 0,
                             int(width), int(height));
}

// Strides are in bytes with no padding between rows, the same packing that createPixmanPair uses.
// c.libyuv must not be null.
int runLibyuv(const ConversionCase &c, const uint8_t *src, uint8_t *dst, uint32_t width,
              uint32_t height) {
    return c.libyuv(src, int(width * bytesPerPixel(c.sourceFormat)), dst,
                    int(width * bytesPerPixel(c.targetFormat)), int(width), int(height));
}

// The pixman version is asked of the library at run time, while LIBYUV_VERSION is a macro fixed
// when this file is compiled.
std::string peerDescription() {
    std::string s = std::string("pixman ") + pixman_version_string() + "; libyuv version " +
                    std::to_string(LIBYUV_VERSION) + ", CPU features it detects:";
    struct Flag {
        int bit;
        const char *name;
    };
    const Flag flags[] = {{libyuv::kCpuHasSSE2, "SSE2"},   {libyuv::kCpuHasSSSE3, "SSSE3"},
                          {libyuv::kCpuHasSSE41, "SSE4.1"}, {libyuv::kCpuHasAVX, "AVX"},
                          {libyuv::kCpuHasAVX2, "AVX2"},    {libyuv::kCpuHasERMS, "ERMS"}};
    // Tells an empty feature list from a finished one, so that the text ends in "none" rather than
    // at the colon.
    bool any = false;
    for (const Flag &f : flags)
        if (libyuv::TestCpuFlag(f.bit)) {
            s += std::string(" ") + f.name;
            any = true;
        }
    if (!any) s += " none";
    return s;
}

}  // namespace hoxbench
