// The portable unscaled path against a pixel-by-pixel reference: every format
// pair in every pair of layouts, the origins each layout applies or ignores,
// row tails and tiled origins off the unit grid, and the refusals, which must
// leave every byte as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "format/pixel_addressing.h"
#include "format/pixel_format.h"
#include "format/tile_geometry.h"
#include "portable/converter_table.h"
#include "portable/portable_unscaled.h"
#include "support/code_tier.h"
#include "support/guarded_surface.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::randomSurface;
using hoxtest::readPixel;
using hoxtest::writePixel;

// A one-target request: the source rectangle at (srcX, srcY), the target's
// at (x, y).
TransferRequest unscaledRequest(const GuardedSurface &source, const GuardedSurface &target, uint32_t srcX,
                                uint32_t srcY, uint32_t width, uint32_t height, int32_t x, int32_t y) {
    TransferRequest request(source.desc(), srcX, srcY, width, height);
    request.addTarget(target.desc(), {x, y, static_cast<int32_t>(width), static_cast<int32_t>(height)});
    return request;
}

hoxStatus runUnscaled(TransferRequest request) { return hox::portableTransferUnscaled(nullptr, request.get(), 0, hoxtest::activeRowTier()); }

// Offset of rectangle pixel (x, r): a LINEAR surface from its first byte on,
// a tiled one from the rectangle's origin.
uint32_t referenceOffset(const SurfaceDesc &s, uint32_t originX, uint32_t originY, uint32_t x,
                         uint32_t r) {
    const uint32_t bytes = hox::bitsPerPixel(s.format) / 8;
    if (s.tiling == hox::LINEAR) return r * s.pitch + x * bytes;
    return hox::pixelOffset(hox::deriveAddressing(s), x + originX, r + originY);
}

// The target's bytes after a transfer, one pixel at a time.
std::vector<uint8_t> referenceTarget(TransferRequest &t, const GuardedSurface &target) {
    const RawTransferRequest &q = *t.get();
    std::vector<uint8_t> out = target.snapshot();
    const uint32_t sourceBytes = hox::bitsPerPixel(q.source.format) / 8;
    const uint32_t targetBytes = hox::bitsPerPixel(target.desc().format) / 8;
    const bool same = q.source.format == target.desc().format;
    const hox::PixelConverter convert =
        same ? nullptr : hox::converterCell(hox::formatIndex(q.source.format), hox::formatIndex(target.desc().format));
    for (uint32_t r = 0; r < q.srcHeight; ++r) {
        for (uint32_t x = 0; x < q.srcWidth; ++x) {
            uint32_t v = readPixel(q.source.base + referenceOffset(q.source, q.srcX, q.srcY, x, r), sourceBytes);
            if (!same) v = convert(v);
            writePixel(out.data() + referenceOffset(target.desc(), t.rect(0).x, t.rect(0).y, x, r), targetBytes, v);
        }
    }
    return out;
}

constexpr uint32_t kCodes[22] = {
    hoxFormat_BLOCK64_A, hoxFormat_BLOCK64_B, hoxFormat_RAW8,       hoxFormat_L8,
    hoxFormat_L4A4,      hoxFormat_L8_B,      hoxFormat_A8,         hoxFormat_BLOCK128_A,
    hoxFormat_BLOCK128_B, hoxFormat_BLOCK128_C, hoxFormat_R5G6B5,   hoxFormat_A1R5G5B5,
    hoxFormat_A4R4G4B4,  hoxFormat_RAW16,     hoxFormat_B8G8R8,     hoxFormat_A8R8G8B8,
    hoxFormat_A8B8G8R8,  hoxFormat_RAW32_A,   hoxFormat_RAW32_B,    hoxFormat_R8G8B8A8,
    hoxFormat_X8B8G8R8,  hoxFormat_LUM_ALPHA16,
};

// A surface of the format in the layout: two tiles by two tiles when tiled
// (so TILED_4K flips banks), a padded row-major surface otherwise. Formats a
// tiled layout holds no tile for get a stand-in size; they are refused.
GuardedSurface makeSurface(uint32_t code, uint32_t tiling, uint32_t seed) {
    const uint32_t bits = hox::bitsPerPixel(code);
    const uint32_t bytes = bits / 8 == 0 ? 1 : bits / 8;
    if (tiling == hox::LINEAR) return randomSurface(code, tiling, 40 * bytes + 4, 12, seed);
    hox::TileExtent tile = hox::surfaceTile(tiling, code);
    if (tile.width == 0) tile = {32, 16};
    return randomSurface(code, tiling, 2 * tile.width * bits / 8, 2 * tile.height, seed);
}

bool expectRefused(uint32_t sourceCode, uint32_t sourceTiling, uint32_t targetCode, uint32_t targetTiling) {
    if (sourceCode != targetCode &&
        hox::converterCell(hox::formatIndex(sourceCode), hox::formatIndex(targetCode)) == nullptr)
        return true;
    if (hox::blockKind(sourceCode) != 0 || hox::blockKind(targetCode) != 0) return true;
    auto untileable = [](uint32_t code, uint32_t tiling) {
        return tiling != hox::LINEAR && hox::surfaceTile(tiling, code).width == 0;
    };
    return untileable(sourceCode, sourceTiling) || untileable(targetCode, targetTiling);
}

// Every format pair in every pair of layouts; the rectangle is 13 wide (not a
// multiple of any unit), at a tiled origin on the unit grid and one off it.
TEST(PortableUnscaled, EveryPairAndLayoutMatchesThePixelReference) {
    int served = 0, refused = 0;
    for (uint32_t s = 0; s < 22; ++s) {
        for (uint32_t t = 0; t < 22; ++t) {
            for (uint32_t sourceTiling = 0; sourceTiling < 3; ++sourceTiling) {
                for (uint32_t targetTiling = 0; targetTiling < 3; ++targetTiling) {
                    for (uint32_t shift : {0u, 1u}) {
                        SCOPED_TRACE(testing::Message() << "formats " << s << " -> " << t << ", layouts "
                                                        << sourceTiling << " -> " << targetTiling
                                                        << ", shift " << shift);
                        GuardedSurface source = makeSurface(kCodes[s], sourceTiling, 100 + s);
                        GuardedSurface target = makeSurface(kCodes[t], targetTiling, 200 + t);
                        TransferRequest transfer = unscaledRequest(source, target, 4 + shift, 3, 13, 5, 8 + 3 * shift, 9);
                        const std::vector<uint8_t> before = target.snapshot();
                        const std::vector<uint8_t> sourceBefore = source.snapshot();
                        const bool refuse = expectRefused(kCodes[s], sourceTiling, kCodes[t], targetTiling);
                        const std::vector<uint8_t> want = refuse ? before : referenceTarget(transfer, target);
                        ASSERT_EQ(runUnscaled(transfer), refuse ? hoxStatus_CannotTransfer : hoxStatus_Ok);
                        ASSERT_EQ(target.snapshot(), want);
                        ASSERT_EQ(source.snapshot(), sourceBefore);
                        ++(refuse ? refused : served);
                    }
                }
            }
        }
    }
    EXPECT_GT(served, 0);
    EXPECT_GT(refused, 0);
}

TEST(PortableUnscaled, LinearSurfacesIgnoreBothOrigins) {
    GuardedSurface source = randomSurface(hoxFormat_A8R8G8B8, hox::LINEAR, 64, 4, 1);
    GuardedSurface target = randomSurface(hoxFormat_R5G6B5, hox::LINEAR, 40, 4, 2);
    TransferRequest transfer = unscaledRequest(source, target, 3, 1, 6, 3, 5, 1);
    std::vector<uint8_t> want = target.snapshot();
    const hox::PixelConverter convert = hox::converterCell(15, 10);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t x = 0; x < 6; ++x)
            writePixel(want.data() + r * 40 + 2 * x, 2, convert(readPixel(source.desc().base + r * 64 + 4 * x, 4)));
    ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok);
    EXPECT_EQ(target.snapshot(), want);
}

TEST(PortableUnscaled, TiledSourceOriginIsAppliedAndLinearTargetStartsAtItsBase) {
    GuardedSurface source = randomSurface(hoxFormat_A8R8G8B8, hox::TILED_2K, 4096, 32, 3);
    GuardedSurface target = randomSurface(hoxFormat_R5G6B5, hox::LINEAR, 40, 4, 4);
    TransferRequest transfer = unscaledRequest(source, target, 3, 2, 6, 3, 5, 1);
    const hox::SurfaceAddressing a = hox::deriveAddressing(source.desc());
    std::vector<uint8_t> want = target.snapshot();
    const hox::PixelConverter convert = hox::converterCell(15, 10);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t x = 0; x < 6; ++x)
            writePixel(want.data() + r * 40 + 2 * x, 2,
                       convert(readPixel(source.desc().base + hox::pixelOffset(a, x + 3, r + 2), 4)));
    ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok);
    EXPECT_EQ(target.snapshot(), want);
}

// Same-format rows whose width is no multiple of the unit: a four-byte unit at
// the end of a row would reach past the rectangle. Canary bytes lie before
// every row, and the last row of both rectangles ends at a guard page, so an
// over-read or over-write faults.
TEST(PortableUnscaled, OddWidthsLeaveTheCanaryBorderAlone) {
    for (uint32_t format : {hoxFormat_L8, hoxFormat_RAW8, hoxFormat_A4R4G4B4, hoxFormat_LUM_ALPHA16,
                            hoxFormat_B8G8R8, hoxFormat_A8R8G8B8}) {
        const uint32_t bytes = hox::bitsPerPixel(format) / 8;
        for (uint32_t width = 1; width <= 9; ++width) {
            SCOPED_TRACE(testing::Message() << std::hex << format << std::dec << " width " << width);
            const uint32_t pitch = width * bytes + 5;
            GuardedSurface source = randomSurface(format, hox::LINEAR, pitch, 3, 7);
            GuardedSurface target = randomSurface(format, hox::LINEAR, pitch, 3, 8);
            // The rectangle's last byte is the buffer's last byte: put the rows
            // so that padding lies before each row, not after the last.
            source.desc().base += 5;
            target.desc().base += 5;
            source.desc().height = target.desc().height = 3;
            source.desc().pitch = target.desc().pitch = pitch;
            // With base moved, row r spans [5 + r * pitch, 5 + r * pitch + width * bytes).
            TransferRequest transfer = unscaledRequest(source, target, 0, 0, width, 3, 0, 0);
            std::vector<uint8_t> want = target.snapshot();
            for (uint32_t r = 0; r < 3; ++r)
                std::memcpy(want.data() + 5 + r * pitch, source.bytes() + 5 + r * pitch, width * bytes);
            ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok);
            EXPECT_EQ(target.snapshot(), want);
        }
    }
}

TEST(PortableUnscaled, ZeroConverterWritesZerosAndEmptyCellsNothing) {
    GuardedSurface source = randomSurface(hoxFormat_RAW32_A, hox::LINEAR, 32, 4, 9);
    GuardedSurface target = randomSurface(hoxFormat_A8R8G8B8, hox::LINEAR, 32, 4, 10);
    TransferRequest zeros = unscaledRequest(source, target, 0, 0, 5, 3, 0, 0);
    std::vector<uint8_t> want = target.snapshot();
    for (uint32_t r = 0; r < 3; ++r) std::memset(want.data() + r * 32, 0, 20);
    ASSERT_EQ(runUnscaled(zeros), hoxStatus_Ok);
    EXPECT_EQ(target.snapshot(), want);

    GuardedSurface back = randomSurface(hoxFormat_LUM_ALPHA16, hox::LINEAR, 32, 4, 11);
    GuardedSurface into = randomSurface(hoxFormat_L4A4, hox::LINEAR, 32, 4, 12);
    TransferRequest refused = unscaledRequest(back, into, 0, 0, 5, 3, 0, 0);
    const std::vector<uint8_t> before = into.snapshot();
    EXPECT_EQ(runUnscaled(refused), hoxStatus_CannotTransfer);
    EXPECT_EQ(into.snapshot(), before);
}

TEST(PortableUnscaled, EmptyRectanglesMoveNothing) {
    GuardedSurface source = randomSurface(hoxFormat_L8, hox::LINEAR, 16, 4, 13);
    GuardedSurface target = randomSurface(hoxFormat_A8R8G8B8, hox::TILED_4K, 128, 32, 14);
    const std::vector<uint8_t> before = target.snapshot();
    EXPECT_EQ(runUnscaled(unscaledRequest(source, target, 0, 0, 4, 0, 0, 0)), hoxStatus_Ok);
    EXPECT_EQ(runUnscaled(unscaledRequest(source, target, 0, 0, 0, 4, 0, 0)), hoxStatus_Ok);
    // An empty rectangle fits anywhere, even past the surface.
    EXPECT_EQ(runUnscaled(unscaledRequest(source, target, 0, 0, 0, 4, 1000, 1000)), hoxStatus_Ok);
    EXPECT_EQ(target.snapshot(), before);
}

// Requests that cannot be served safely: each returns 20 and leaves the target
// as it was.
TEST(PortableUnscaled, UnsafeRequestsAreRefusedBeforeAnyWrite) {
    struct Case {
        const char *what;
        uint32_t sourceFormat, sourceTiling, sourcePitch, sourceHeight;
        uint32_t targetFormat, targetTiling, targetPitch, targetHeight;
        uint32_t srcX, srcY, width, height;
        int32_t x, y;
    };
    const Case cases[] = {
        {"target format index 22", hoxFormat_L8, 0, 64, 8, 0x0816, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"source format index 0xFF", 0x08FF, 0, 64, 8, hoxFormat_L8, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"same unknown code", 0x08FF, 0, 64, 8, 0x08FF, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"same index, other upper bits", hoxFormat_L8, 0, 64, 8, 0x01000803, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"LUM_ALPHA16 into L4A4", hoxFormat_LUM_ALPHA16, 0, 64, 8, hoxFormat_L4A4, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"RAW16 source", hoxFormat_RAW16, 0, 64, 8, hoxFormat_L8, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"tiled B8G8R8 target", hoxFormat_L8, 0, 64, 8, hoxFormat_B8G8R8, 1, 192, 32, 0, 0, 4, 4, 0, 0},
        {"tiled X8B8G8R8 source", hoxFormat_X8B8G8R8, 2, 256, 32, hoxFormat_A8R8G8B8, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"tiled B8G8R8 copy", hoxFormat_B8G8R8, 2, 192, 64, hoxFormat_B8G8R8, 2, 192, 64, 0, 0, 4, 4, 0, 0},
        {"tiling 3", hoxFormat_L8, 0, 64, 8, hoxFormat_L8, 3, 64, 8, 0, 0, 4, 4, 0, 0},
        {"block target", hoxFormat_L8, 0, 64, 8, hoxFormat_BLOCK128_A, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"block copy", hoxFormat_BLOCK64_A, 0, 64, 8, hoxFormat_BLOCK64_A, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"no pixel size", 0x0003, 0, 64, 8, hoxFormat_L8, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"LINEAR target too narrow", hoxFormat_L8, 0, 64, 8, hoxFormat_A8R8G8B8, 0, 16, 8, 0, 0, 5, 4, 0, 0},
        {"LINEAR target too short", hoxFormat_L8, 0, 64, 8, hoxFormat_L8, 0, 64, 3, 0, 0, 4, 4, 0, 0},
        {"LINEAR source too short", hoxFormat_L8, 0, 64, 3, hoxFormat_L8, 0, 64, 8, 0, 0, 4, 4, 0, 0},
        {"tiled target origin past the right edge", hoxFormat_L8, 0, 64, 8, hoxFormat_A8R8G8B8, 1, 128, 16, 0, 0, 4, 4, 30, 0},
        {"tiled target origin past the bottom", hoxFormat_L8, 0, 64, 8, hoxFormat_A8R8G8B8, 2, 128, 32, 0, 0, 4, 4, 0, 29},
        {"negative target origin", hoxFormat_L8, 0, 64, 8, hoxFormat_A8R8G8B8, 1, 128, 16, 0, 0, 4, 4, -1, 0},
        {"tiled source origin past the edge", hoxFormat_A8R8G8B8, 1, 128, 16, hoxFormat_L8, 0, 64, 8, 29, 0, 4, 4, 0, 0},
        {"tiled source origin wraps", hoxFormat_A8R8G8B8, 1, 128, 16, hoxFormat_L8, 0, 64, 8, 0xFFFFFFFE, 0, 4, 4, 0, 0},
        // 20 rows of 16-row tiles: rows 16-19 lie in a second row of tiles
        // that the surface's 20 x 128 bytes do not hold.
        {"rows in a tile past the bytes", hoxFormat_L8, 0, 64, 8, hoxFormat_A8R8G8B8, 1, 128, 20, 0, 0, 4, 4, 24, 16},
        // 33 rows of 32-row tiles, the same for TILED_4K.
        {"TILED_4K rows past the bytes", hoxFormat_L8, 0, 64, 8, hoxFormat_R5G6B5, 2, 128, 33, 0, 0, 4, 4, 56, 29},
        {"tiled rectangle past the bottom", hoxFormat_L8, 0, 64, 8, hoxFormat_R5G6B5, 2, 128, 33, 0, 0, 4, 4, 0, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuardedSurface source = randomSurface(c.sourceFormat, c.sourceTiling, c.sourcePitch, c.sourceHeight, 15);
        GuardedSurface target = randomSurface(c.targetFormat, c.targetTiling, c.targetPitch, c.targetHeight, 16);
        const std::vector<uint8_t> before = target.snapshot();
        TransferRequest transfer = unscaledRequest(source, target, c.srcX, c.srcY, c.width, c.height, c.x, c.y);
        EXPECT_EQ(runUnscaled(transfer), hoxStatus_CannotTransfer);
        EXPECT_EQ(target.snapshot(), before);
    }
}

// The runs the path moves at once: from a multiple of the run length on, the
// pixels of a row lie in consecutive bytes. Checked over every x the tiled
// layouts address, in surfaces narrower than a tile, a whole number of tiles
// wide and not, with odd and even tiles per row, in even and odd tile rows.
TEST(PortableUnscaled, PixelRunsLieInConsecutiveBytes) {
    for (uint32_t tiling : {hox::TILED_2K, hox::TILED_4K}) {
        for (uint32_t code : kCodes) {
            const uint32_t bits = hox::bitsPerPixel(code);
            const hox::TileExtent tile = hox::surfaceTile(tiling, code);
            if (hox::blockKind(code) != 0 || bits % 8 != 0 || tile.width == 0) continue;
            const uint32_t run = hox::pixelRunLength(tiling, bits);
            ASSERT_GT(run, 1u);
            for (uint32_t tilesAcross : {1u, 2u, 3u, 4u, 64u}) {
                for (uint32_t pitch : {tilesAcross * tile.width * bits / 8, tilesAcross * tile.width * bits / 8 + run * bits / 8,
                                       run * bits / 8}) {
                    const hox::SurfaceAddressing a = hox::deriveAddressing(tiling, code, pitch, 4 * tile.height);
                    ASSERT_TRUE(a.addressable);
                    for (uint32_t y : {0u, 5u, tile.height + 3, 3 * tile.height + 7}) {
                        for (uint32_t x0 = 0; x0 < 2048 + 2 * run; x0 += run) {
                            const uint32_t first = hox::pixelOffset(a, x0, y);
                            for (uint32_t k = 1; k < run; ++k)
                                ASSERT_EQ(hox::pixelOffset(a, x0 + k, y), first + k * bits / 8)
                                    << std::hex << code << std::dec << " tiling " << tiling << " pitch " << pitch
                                    << " (" << x0 + k << ", " << y << ")";
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(hox::pixelRunLength(hox::LINEAR, 8), 0u);
}

// A surface that holds a rectangle of width x rows at (x, y): row-major with
// padding, or a whole number of tiles (at least two each way) when tiled.
GuardedSurface surfaceFor(uint32_t code, uint32_t tiling, uint32_t x, uint32_t y, uint32_t width, uint32_t rows,
                   uint32_t seed) {
    const uint32_t bytes = hox::bitsPerPixel(code) / 8;
    if (tiling == hox::LINEAR) return randomSurface(code, tiling, width * bytes + 3, rows, seed);
    const hox::TileExtent tile = hox::surfaceTile(tiling, code);
    uint32_t across = (x + width + tile.width - 1) / tile.width;
    uint32_t down = (y + rows + tile.height - 1) / tile.height;
    if (across < 2) across = 2;
    if (down < 2) down = 2;
    return randomSurface(code, tiling, across * tile.width * bytes, down * tile.height, seed);
}

// Rows are moved in runs: the whole row between LINEAR surfaces, and a head,
// whole runs and a tail on a tiled surface. Every width from 1 to past two
// runs, at origins on and off the run grid, for a pixel size of each kind,
// same-format and converting, in every pair of layouts, against the pixel
// reference, in surfaces that end at a guard page.
TEST(PortableUnscaled, RowsInRunsMatchThePixelReferenceOverWidthsAndOrigins) {
    const uint32_t formats[] = {hoxFormat_L8,      hoxFormat_R5G6B5,   hoxFormat_A4R4G4B4,  hoxFormat_LUM_ALPHA16,
                                hoxFormat_B8G8R8,  hoxFormat_A8R8G8B8, hoxFormat_X8B8G8R8};
    for (uint32_t sourceCode : formats) {
        for (uint32_t targetCode : formats) {
            if (expectRefused(sourceCode, 0, targetCode, 0)) continue;
            for (uint32_t sourceTiling = 0; sourceTiling < 3; ++sourceTiling) {
                for (uint32_t targetTiling = 0; targetTiling < 3; ++targetTiling) {
                    if (expectRefused(sourceCode, sourceTiling, targetCode, targetTiling)) continue;
                    for (uint32_t width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 40u}) {
                        for (uint32_t origin : {0u, 1u, 3u, 6u, 13u}) {
                            SCOPED_TRACE(testing::Message() << std::hex << sourceCode << " -> " << targetCode << std::dec
                                                            << ", layouts " << sourceTiling << " -> " << targetTiling
                                                            << ", width " << width << ", origin " << origin);
                            const uint32_t srcX = (origin * 5) % 17, targetX = origin;
                            GuardedSurface source = surfaceFor(sourceCode, sourceTiling, srcX, 2, width, 3, width + origin);
                            GuardedSurface target = surfaceFor(targetCode, targetTiling, targetX, 7, width, 3, 99 + origin);
                            TransferRequest transfer = unscaledRequest(source, target, srcX, 2, width, 3, static_cast<int32_t>(targetX), 7);
                            const std::vector<uint8_t> want = referenceTarget(transfer, target);
                            ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok);
                            ASSERT_EQ(target.snapshot(), want);
                        }
                    }
                }
            }
        }
    }
}

// Source and target in the same memory: the writes land on bytes still to be
// read. Units are read, converted and written one after another, four bytes of
// same-format 8- and 16-bit pixels and single pixels otherwise, so each read
// sees every write before it.
std::vector<uint8_t> referenceInPlace(std::vector<uint8_t> memory, uint32_t sourceOffset, uint32_t targetOffset,
                                      uint32_t pitch, uint32_t sourceCode, uint32_t targetCode, uint32_t width,
                                      uint32_t rows) {
    const uint32_t sourceBytes = hox::bitsPerPixel(sourceCode) / 8;
    const uint32_t targetBytes = hox::bitsPerPixel(targetCode) / 8;
    const bool same = sourceCode == targetCode;
    const hox::PixelConverter convert =
        same ? nullptr : hox::converterCell(hox::formatIndex(sourceCode), hox::formatIndex(targetCode));
    const uint32_t unitPixels = same && sourceBytes <= 2 ? 4 / sourceBytes : 1;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t x = 0;
        for (; x + unitPixels <= width; x += unitPixels) {
            uint32_t v = readPixel(memory.data() + sourceOffset + r * pitch + x * sourceBytes, unitPixels * sourceBytes);
            if (!same) v = convert(v);
            writePixel(memory.data() + targetOffset + r * pitch + x * targetBytes, unitPixels * targetBytes, v);
        }
        for (; x < width; ++x) {
            uint32_t v = readPixel(memory.data() + sourceOffset + r * pitch + x * sourceBytes, sourceBytes);
            if (!same) v = convert(v);
            writePixel(memory.data() + targetOffset + r * pitch + x * targetBytes, targetBytes, v);
        }
    }
    return memory;
}

TEST(PortableUnscaled, SurfacesSharingBytesSeeEachWriteInOrder) {
    struct Case {
        uint32_t sourceCode, targetCode;
        uint32_t sourceOffset, targetOffset;
    };
    const Case cases[] = {
        {hoxFormat_L8, hoxFormat_L8, 0, 1},              // target a byte ahead: writes run into later reads
        {hoxFormat_L8, hoxFormat_L8, 3, 0},              // target behind the source
        {hoxFormat_R5G6B5, hoxFormat_R5G6B5, 0, 2},
        {hoxFormat_B8G8R8, hoxFormat_B8G8R8, 0, 4},
        {hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, 0, 4},
        {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5, 0, 2},    // converting in place
        {hoxFormat_R5G6B5, hoxFormat_A8R8G8B8, 0, 2},
        {hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8, 0, 0},  // the same surface
    };
    const uint32_t pitch = 96, rows = 4, width = 11;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sourceCode << " -> " << c.targetCode << std::dec << ", offsets "
                                        << c.sourceOffset << ", " << c.targetOffset);
        const uint32_t extent = pitch * rows + 8;
        GuardedSurface memory = randomSurface(hoxFormat_L8, hox::LINEAR, extent, 1, 21);
        const std::vector<uint8_t> want = referenceInPlace(memory.snapshot(), c.sourceOffset, c.targetOffset, pitch,
                                                           c.sourceCode, c.targetCode, width, rows);
        GuardedSurface source = randomSurface(c.sourceCode, hox::LINEAR, pitch, rows, 0);
        GuardedSurface target = randomSurface(c.targetCode, hox::LINEAR, pitch, rows, 0);
        source.desc().base = memory.bytes() + c.sourceOffset;
        target.desc().base = memory.bytes() + c.targetOffset;
        TransferRequest transfer = unscaledRequest(source, target, 0, 0, width, rows, 0, 0);
        ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok);
        EXPECT_EQ(memory.snapshot(), want);
    }
}

// A tiled surface that is not a whole number of tiles tall is still served
// where every pixel of the rectangle lies inside its bytes.
TEST(PortableUnscaled, PartTileSurfaceIsServedInsideItsBytes) {
    GuardedSurface source = randomSurface(hoxFormat_L8, hox::LINEAR, 64, 8, 17);
    GuardedSurface target = randomSurface(hoxFormat_A8R8G8B8, hox::TILED_2K, 128, 20, 18);
    // Rows 16-19 at x 0-4 lie in the first 192 bytes of the second row of
    // tiles, inside the surface's 20 x 128 bytes.
    TransferRequest transfer = unscaledRequest(source, target, 0, 0, 5, 4, 0, 16);
    const std::vector<uint8_t> want = referenceTarget(transfer, target);
    ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok);
    EXPECT_EQ(target.snapshot(), want);
}

// Part-tile surfaces checked against their bytes without a pass over every
// pixel: for each tiled layout and pixel size, surfaces a little short of
// whole tiles each way, and rectangles whose last pixel lies just inside or
// just past the surface's bytes. The path serves exactly the rectangles
// whose every pixel lies inside, and writes what the reference writes.
TEST(PortableUnscaled, PartTileSurfacesAreServedExactlyWhenEveryPixelLiesInsideTheirBytes) {
    int served = 0, refused = 0;
    for (uint32_t tiling : {1u, 2u}) {
        for (uint32_t code : {hoxFormat_L8, hoxFormat_R5G6B5, hoxFormat_A8R8G8B8}) {
            const hox::TileExtent tile = hox::surfaceTile(tiling, code);
            const uint32_t bytes = hox::bitsPerPixel(code) / 8;
            for (uint32_t tilesAcross : {1u, 2u, 4u}) {
                for (uint32_t shortBy : {0u, 1u, 5u}) {
                    const uint32_t width = tilesAcross * tile.width;
                    const uint32_t height = 2 * tile.height - shortBy;
                    GuardedSurface source = randomSurface(code, hox::LINEAR, width * bytes, height, 31);
                    GuardedSurface target = randomSurface(code, tiling, width * bytes, height, 32);
                    const hox::SurfaceAddressing a = hox::deriveAddressing(target.desc());
                    for (uint32_t x : {0u, 3u, width / 2}) {
                        for (uint32_t y : {0u, tile.height - 2, height - 4}) {
                            const uint32_t w = width - x, h = height - y;
                            bool inside = true;
                            for (uint32_t r = 0; r < h && inside; ++r)
                                for (uint32_t c = 0; c < w && inside; ++c)
                                    inside = uint64_t{hox::pixelOffset(a, x + c, y + r)} + bytes <=
                                             uint64_t{a.pitch} * a.height;
                            SCOPED_TRACE(testing::Message() << "tiling " << tiling << " code " << std::hex << code
                                                            << std::dec << " " << width << "x" << height << " at "
                                                            << x << "," << y);
                            TransferRequest transfer = unscaledRequest(source, target, 0, 0, w, h, static_cast<int32_t>(x),
                                              static_cast<int32_t>(y));
                            const std::vector<uint8_t> want = inside ? referenceTarget(transfer, target) : target.snapshot();
                            ASSERT_EQ(runUnscaled(transfer), inside ? hoxStatus_Ok : hoxStatus_CannotTransfer);
                            ASSERT_EQ(target.snapshot(), want);
                            ++(inside ? served : refused);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(served, 0);
    EXPECT_GT(refused, 0);
}

// Large tiled surfaces, many tiles each way, both origins off the run grid:
// the split offsets against the reference, and rectangles reaching past
// column or row 2048, where tile numbers wrap, go the way the reference goes.
TEST(PortableUnscaled, LargeTiledSurfacesMatchThePixelReference) {
    struct Case {
        uint32_t sourceTiling, targetTiling, code, width, height, srcX, srcY, x, y, w, h;
    };
    const Case cases[] = {
        {0, 1, hoxFormat_L8, 512, 96, 0, 0, 3, 5, 500, 90},
        {0, 2, hoxFormat_L8, 512, 128, 0, 0, 7, 33, 505, 90},
        {2, 1, hoxFormat_R5G6B5, 256, 64, 5, 3, 1, 2, 250, 60},
        {1, 2, hoxFormat_A8R8G8B8, 128, 64, 9, 4, 2, 3, 100, 50},
        // Converted through several buffers of rows, the first not a whole
        // group of eight.
        {0, 1, hoxFormat_A8R8G8B8, 1024, 160, 0, 0, 4, 3, 1000, 150},
        {0, 2, hoxFormat_A8R8G8B8, 1024, 160, 0, 0, 8, 16, 1016, 133},
        {0, 2, hoxFormat_L8, 2112, 64, 0, 0, 1990, 0, 100, 16},    // columns past 2048
        {0, 1, hoxFormat_R5G6B5, 64, 2112, 0, 0, 0, 2040, 64, 30},  // rows past 2048
    };
    for (const Case &c : cases) {
        const uint32_t bytes = hox::bitsPerPixel(c.code) / 8;
        GuardedSurface source = randomSurface(c.code, c.sourceTiling, c.width * bytes, c.height, 41);
        // Converted into A8R8G8B8 (or from it), and copied in the same format.
        const uint32_t other = c.code == hoxFormat_A8R8G8B8 ? uint32_t{hoxFormat_R5G6B5} : uint32_t{hoxFormat_A8R8G8B8};
        GuardedSurface target = randomSurface(other, c.targetTiling, c.width * (hox::bitsPerPixel(other) / 8), c.height, 42);
        {
            TransferRequest transfer = unscaledRequest(source, target, c.srcX, c.srcY, c.w, c.h, static_cast<int32_t>(c.x),
                              static_cast<int32_t>(c.y));
            const std::vector<uint8_t> want = referenceTarget(transfer, target);
            ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok) << c.width << "x" << c.height;
            ASSERT_EQ(target.snapshot(), want) << c.width << "x" << c.height;
        }
        GuardedSurface copy = randomSurface(c.code, c.targetTiling, c.width * bytes, c.height, 43);
        TransferRequest transfer = unscaledRequest(source, copy, c.srcX, c.srcY, c.w, c.h, static_cast<int32_t>(c.x), static_cast<int32_t>(c.y));
        const std::vector<uint8_t> want = referenceTarget(transfer, copy);
        ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok) << "same format " << c.width << "x" << c.height;
        ASSERT_EQ(copy.snapshot(), want) << "same format " << c.width << "x" << c.height;
    }
}

// Same-format copies between LINEAR and tiled surfaces of many whole runs:
// widths of whole runs and not, origins on and off the eight-row micro-tile
// grid, so that the run copiers (eight rows at a time, transposed where a
// micro-tile holds eight rows back to back) meet heads, tails and partial
// groups of rows.
TEST(PortableUnscaled, SameFormatCopiesInWholeRunsMatchThePixelReference) {
    for (uint32_t code : {hoxFormat_L8, hoxFormat_R5G6B5, hoxFormat_A8R8G8B8}) {
        const uint32_t bytes = hox::bitsPerPixel(code) / 8;
        for (uint32_t tiling : {1u, 2u}) {
            for (bool intoTiled : {true, false}) {
                for (uint32_t x : {0u, 4u, 6u}) {
                    for (uint32_t y : {0u, 8u, 3u}) {
                        for (uint32_t w : {64u, 61u}) {
                            const uint32_t h = 21;
                            const hox::TileExtent tile = hox::surfaceTile(tiling, code);
                            const uint32_t width = 4 * tile.width, height = 2 * tile.height;
                            GuardedSurface linear = randomSurface(code, hox::LINEAR, 80 * bytes, 40, 51);
                            GuardedSurface tiled = randomSurface(code, tiling, width * bytes, height, 52);
                            GuardedSurface &from = intoTiled ? linear : tiled;
                            GuardedSurface &to = intoTiled ? tiled : linear;
                            SCOPED_TRACE(testing::Message() << std::hex << code << std::dec << " tiling " << tiling
                                                            << (intoTiled ? " into" : " out of") << " at " << x << ","
                                                            << y << " width " << w);
                            TransferRequest transfer = unscaledRequest(from, to, intoTiled ? 0 : x, intoTiled ? 0 : y, w, h,
                                              static_cast<int32_t>(intoTiled ? x : 0),
                                              static_cast<int32_t>(intoTiled ? y : 0));
                            const std::vector<uint8_t> want = referenceTarget(transfer, to);
                            ASSERT_EQ(runUnscaled(transfer), hoxStatus_Ok);
                            ASSERT_EQ(to.snapshot(), want);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
