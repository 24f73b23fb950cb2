// The general path's mapped transfers against the unit-by-unit walk, its
// reference: every layout pair, pixel sizes 1 to 4 (and the pairs the maps
// leave to the walk), a grid of scale factors from 0.05 to 1.0 on both axes,
// repetitions 1 to 16, wrapped sources and targets, origins, odd sizes, and
// surfaces against guard pages at either end. Both forms start from the same
// target bytes; status and every byte of the target must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/tile_geometry.h"
#include "hox.h"
#include "portable/portable_general.h"
#include "portable/scaled_maps.h"
#include "support/transfer_request.h"
#include "support/code_tier.h"
#include "format/routine_key.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

struct Shape {
    uint32_t srcWidth, srcHeight, srcX, srcY;
    uint32_t sourceWidth, sourceHeight;  // source surface, pixels
    int32_t rectX, rectY, rectWidth, rectHeight;
    uint32_t targetWidth, targetHeight;  // target surface, pixels
    float scaleX, scaleY;
    bool sourceAtStart, targetAtStart;   // guard page before rather than after
};

struct Pair {
    uint32_t source, target;
};

// A surface of at least width x height pixels; pitch is the width's bytes
// (a block format's width counts 4-pixel blocks at the block's size).
uint32_t pitchFor(uint32_t code, uint32_t width) {
    const uint32_t bits = (code >> 8) & 0xFF;
    return (width * bits + 7) / 8;
}

void fillRandom(GuardedSurface &s, std::mt19937 &random) {
    for (size_t i = 0; i < s.size(); ++i) s.bytes()[i] = static_cast<uint8_t>(random());
}

std::string firstDifference(const GuardedSurface &a, const GuardedSurface &b) {
    const std::vector<uint8_t> x = a.snapshot(), y = b.snapshot();
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i])
            return ", first difference at byte " + std::to_string(i) + " of " + std::to_string(x.size()) + ": " +
                   std::to_string(x[i]) + " by maps, " + std::to_string(y[i]) + " by units";
    }
    return "";
}

// Runs the shape both ways; returns false (after reporting) on a mismatch.
bool mapsAgreeWithWalk(const Pair &pair, uint32_t sourceTiling, uint32_t targetTiling, const Shape &s,
                       std::mt19937 &random, const char *what) {
    GuardedSurface src(pair.source, sourceTiling, pitchFor(pair.source, s.sourceWidth), s.sourceHeight,
                       !s.sourceAtStart);
    GuardedSurface byMaps(pair.target, targetTiling, pitchFor(pair.target, s.targetWidth), s.targetHeight,
                          !s.targetAtStart);
    GuardedSurface byUnits(pair.target, targetTiling, pitchFor(pair.target, s.targetWidth), s.targetHeight,
                           !s.targetAtStart);
    fillRandom(src, random);
    fillRandom(byMaps, random);
    std::copy(byMaps.bytes(), byMaps.bytes() + byMaps.size(), byUnits.bytes());

    hoxStatus statuses[2];
    GuardedSurface *targets[2] = {&byMaps, &byUnits};
    for (int k = 0; k < 2; ++k) {
        TransferRequest request(src.desc(), s.srcX, s.srcY, s.srcWidth, s.srcHeight);
        request.addTarget(targets[k]->desc(), targetRect(s.rectX, s.rectY, s.rectWidth, s.rectHeight), s.scaleX,
                          s.scaleY, hoxTargetFlag_Scaled);
        const RawTransferRequest *r = request.get();
        const hox::RoutineKey key = hox::packRoutineKey(r, 0);
        statuses[k] = k == 0 ? hox::portableTransfer(nullptr, r, 0, {hox::keyRepeatCountX(key), hox::keyRepeatCountY(key)}, hoxtest::activeRowTier()) : hox::portableTransferByUnits(nullptr, r, 0, {hox::keyRepeatCountX(key), hox::keyRepeatCountY(key)});
    }
    const bool same = statuses[0] == statuses[1] && byMaps.snapshot() == byUnits.snapshot();
    if (!same) {
        ADD_FAILURE() << what << ": 0x" << std::hex << pair.source << " -> 0x" << pair.target << std::dec
                      << " tilings " << sourceTiling << " -> " << targetTiling << ", source " << s.srcWidth << "x"
                      << s.srcHeight << " at " << s.srcX << "," << s.srcY << " on " << s.sourceWidth << "x"
                      << s.sourceHeight << ", rect " << s.rectWidth << "x" << s.rectHeight << " at " << s.rectX
                      << "," << s.rectY << " on " << s.targetWidth << "x" << s.targetHeight << ", factors "
                      << s.scaleX << " " << s.scaleY << ", status " << statuses[0] << " / " << statuses[1]
                      << firstDifference(byMaps, byUnits);
    }
    return same;
}

// Surface sides: usually whole tiles of the layout (so the maps serve them),
// sometimes any size (pixels past the surface's bytes send them to the walk).
uint32_t surfaceSide(uint32_t tile, uint32_t atLeast, std::mt19937 &random) {
    if (tile <= 1 || random() % 4 == 0) return atLeast + random() % 3;
    return (atLeast + tile - 1) / tile * tile;
}

const float kFactorGrid[] = {0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.33f, 0.35f, 0.4f, 0.45f, 0.5f,
                             0.55f, 0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f};

// A random shape for a pair and layouts: factors from the grid, 1 to 16
// repetitions (mostly few), origins, and now and then a wrapped source or
// target.
Shape randomShape(const Pair &pair, uint32_t sourceTiling, uint32_t targetTiling, std::mt19937 &random) {
    Shape s{};
    s.srcWidth = 1 + random() % 40;
    s.srcHeight = 1 + random() % 20;
    s.scaleX = kFactorGrid[random() % (sizeof(kFactorGrid) / sizeof(kFactorGrid[0]))];
    s.scaleY = kFactorGrid[random() % (sizeof(kFactorGrid) / sizeof(kFactorGrid[0]))];
    const uint32_t repX = random() % 3 == 0 ? 1 + random() % 16 : 1 + random() % 2;
    const uint32_t repY = random() % 3 == 0 ? 1 + random() % 16 : 1 + random() % 2;
    s.rectWidth = static_cast<int32_t>(s.srcWidth * repX * s.scaleX) + static_cast<int32_t>(random() % 3) - 1;
    s.rectHeight = static_cast<int32_t>(s.srcHeight * repY * s.scaleY) + static_cast<int32_t>(random() % 3) - 1;
    if (s.rectWidth < 1) s.rectWidth = 1;
    if (s.rectHeight < 1) s.rectHeight = 1;
    const hox::TileExtent sourceTile = hox::surfaceTile(sourceTiling, pair.source);
    const hox::TileExtent targetTile = hox::surfaceTile(targetTiling, pair.target);
    // Source: inside its surface from its origin, or wrapped (narrower or
    // lower than the rectangle, with room for its area).
    if (random() % 5 == 0) {
        s.srcX = random() % 7;
        s.srcY = random() % 7;
        s.sourceWidth = surfaceSide(sourceTile.width, s.srcWidth / 2 + 1, random);
        s.sourceHeight = surfaceSide(sourceTile.height, s.srcWidth * s.srcHeight / s.sourceWidth + 2, random);
    } else {
        s.srcX = random() % 5;
        s.srcY = random() % 5;
        s.sourceWidth = surfaceSide(sourceTile.width, s.srcX + s.srcWidth, random);
        s.sourceHeight = surfaceSide(sourceTile.height, s.srcY + s.srcHeight, random);
    }
    if (random() % 5 == 0) {
        s.rectX = static_cast<int32_t>(random() % 9);
        s.rectY = static_cast<int32_t>(random() % 9);
        s.targetWidth = surfaceSide(targetTile.width, static_cast<uint32_t>(s.rectWidth) / 2 + 1, random);
        s.targetHeight = surfaceSide(
            targetTile.height, static_cast<uint32_t>(s.rectWidth * s.rectHeight) / s.targetWidth + 2, random);
    } else {
        s.rectX = static_cast<int32_t>(random() % 6);
        s.rectY = static_cast<int32_t>(random() % 6);
        s.targetWidth = surfaceSide(targetTile.width, static_cast<uint32_t>(s.rectX + s.rectWidth), random);
        s.targetHeight = surfaceSide(targetTile.height, static_cast<uint32_t>(s.rectY + s.rectHeight), random);
    }
    s.sourceAtStart = random() % 2 == 0;
    s.targetAtStart = random() % 2 == 0;
    return s;
}

const Pair kPairs[] = {
    {hoxFormat_A8R8G8B8, hoxFormat_R5G6B5},   {hoxFormat_R5G6B5, hoxFormat_A8R8G8B8},
    {hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8}, {hoxFormat_B8G8R8, hoxFormat_A8R8G8B8},
    {hoxFormat_A8R8G8B8, hoxFormat_B8G8R8},   {hoxFormat_B8G8R8, hoxFormat_B8G8R8},
    {hoxFormat_L8, hoxFormat_A4R4G4B4},       {hoxFormat_A8, hoxFormat_L8},
    {hoxFormat_A8R8G8B8, hoxFormat_L8},       {hoxFormat_A8B8G8R8, hoxFormat_R8G8B8A8},
    {hoxFormat_L8, hoxFormat_L8},             {hoxFormat_R5G6B5, hoxFormat_R5G6B5},
    {hoxFormat_BLOCK128_A, hoxFormat_BLOCK128_B},
    {0x1010, hoxFormat_R5G6B5},  // index 16 with a 16-bit size field: no row function
};

TEST(ScaledMaps, AgreeWithTheUnitWalkOnRandomShapesForEveryPairAndLayoutPair) {
    std::mt19937 random(2024);
    for (const Pair &pair : kPairs) {
        for (uint32_t st = 0; st < 3; ++st) {
            for (uint32_t tt = 0; tt < 3; ++tt) {
                int failures = 0;
                for (int k = 0; k < 60 && failures < 3; ++k) {
                    const Shape s = randomShape(pair, st, tt, random);
                    if (!mapsAgreeWithWalk(pair, st, tt, s, random, "random shape")) ++failures;
                }
            }
        }
    }
}

// Every pair of grid factors on both axes, for an odd-sized source, with a
// repetition of the source along x; LINEAR and tiled.
TEST(ScaledMaps, AgreeWithTheUnitWalkOverTheFactorGrid) {
    std::mt19937 random(5);
    const uint32_t tilings[][2] = {{0, 0}, {0, 2}, {1, 0}, {2, 1}};
    for (const auto &t : tilings) {
        for (float fx : kFactorGrid) {
            for (float fy : kFactorGrid) {
                Shape s{};
                s.srcWidth = 37;
                s.srcHeight = 23;
                s.srcX = 3;
                s.srcY = 1;
                s.sourceWidth = 64;
                s.sourceHeight = 32;
                s.scaleX = fx;
                s.scaleY = fy;
                s.rectX = 2;
                s.rectY = 1;
                s.rectWidth = static_cast<int32_t>(2 * 37 * fx) + 1;
                s.rectHeight = static_cast<int32_t>(23 * fy) + 1;
                s.targetWidth = 96;
                s.targetHeight = 32;
                ASSERT_TRUE(mapsAgreeWithWalk({hoxFormat_A8R8G8B8, hoxFormat_R5G6B5}, t[0], t[1], s, random,
                                              "factor grid"));
            }
        }
    }
}

// A 16 x 16 source repeated 1 to 16 times each way at factor 1, into a
// LINEAR and a TILED_4K target large enough to flip banks.
TEST(ScaledMaps, AgreeWithTheUnitWalkForEveryRepetitionCount) {
    std::mt19937 random(9);
    for (uint32_t tiling : {0u, 2u}) {
        for (uint32_t repX = 1; repX <= 16; ++repX) {
            for (uint32_t repY : {1u, 2u, 7u, 16u}) {
                Shape s{};
                s.srcWidth = 16;
                s.srcHeight = 16;
                s.sourceWidth = 16;
                s.sourceHeight = 16;
                s.scaleX = 1.0f;
                s.scaleY = 1.0f;
                s.rectWidth = static_cast<int32_t>(16 * repX);
                s.rectHeight = static_cast<int32_t>(16 * repY);
                s.targetWidth = 256;
                s.targetHeight = 256;
                ASSERT_TRUE(mapsAgreeWithWalk({hoxFormat_A8R8G8B8, hoxFormat_A8R8G8B8}, 0, tiling, s, random,
                                              "repetition"));
            }
        }
    }
}

// Source and target in one buffer, overlapping: the maps step aside and the
// walk's order of reads and writes stands.
TEST(ScaledMaps, SurfacesSharingBytesKeepTheWalksOrderOfWrites) {
    for (int32_t shift : {0, 4, 64, 260, 1000}) {
        std::vector<uint8_t> before;
        std::vector<uint8_t> results[2];
        for (int k = 0; k < 2; ++k) {
            hoxtest::GuardedBuffer buffer(4096);
            for (size_t i = 0; i < buffer.size(); ++i) buffer.data()[i] = static_cast<uint8_t>(i * 7 + 3);
            SurfaceDesc source = hoxtest::surfaceDesc(hoxFormat_A8R8G8B8, 0, buffer.data(), 32 * 4, 24);
            SurfaceDesc target =
                hoxtest::surfaceDesc(hoxFormat_A8R8G8B8, 0, buffer.data() + shift, 32 * 4, 24);
            TransferRequest request(source, 1, 2, 30, 20);
            request.addTarget(target, targetRect(1, 1, 22, 15), 0.75f, 0.75f, hoxTargetFlag_Scaled);
            const RawTransferRequest *r = request.get();
            const hox::RoutineKey key = hox::packRoutineKey(r, 0);
            const hoxStatus status =
                k == 0 ? hox::portableTransfer(nullptr, r, 0, {hox::keyRepeatCountX(key), hox::keyRepeatCountY(key)}, hoxtest::activeRowTier()) : hox::portableTransferByUnits(nullptr, r, 0, {hox::keyRepeatCountX(key), hox::keyRepeatCountY(key)});
            EXPECT_EQ(status, hoxStatus_Ok);
            results[k].assign(buffer.data(), buffer.data() + buffer.size());
        }
        EXPECT_EQ(results[0], results[1]) << "target " << shift << " bytes after the source";
    }
}

// Which targets the maps take on and which they leave to the walk: a test
// that the comparisons above compare the maps at all, and of the rules for
// stepping aside.
TEST(ScaledMaps, ServeWholeSurfacesAndStepAsideWhereBytesMayBeShared) {
    std::vector<uint8_t> source(64 * 64 * 4), target(128 * 128 * 4);
    struct Case {
        uint32_t targetTiling, targetWidth, targetHeight;
        uint32_t xRep, yRep;
        float factor;
        int64_t sharedBytes;  // the target starts this far into the source, or -1
        hox::MapOutcome expected;
        const char *what;
    };
    const Case cases[] = {
        {0, 128, 128, 1, 1, 0.5f, -1, hox::MapOutcome::Done, "LINEAR, halved"},
        {0, 128, 128, 2, 2, 1.0f, -1, hox::MapOutcome::Done, "LINEAR, repeated"},
        {1, 128, 128, 1, 1, 0.75f, -1, hox::MapOutcome::Done, "TILED_2K of whole tiles"},
        {2, 128, 128, 1, 1, 0.3f, -1, hox::MapOutcome::Done, "TILED_4K of whole tiles, flipping banks"},
        {2, 100, 128, 1, 1, 0.5f, -1, hox::MapOutcome::NotServed, "TILED_4K not whole tiles wide"},
        {0, 64, 64, 1, 1, 0.5f, 512, hox::MapOutcome::NotServed, "target inside the source's bytes"},
    };
    for (const Case &c : cases) {
        uint8_t *targetBase = c.sharedBytes >= 0 ? source.data() + c.sharedBytes : target.data();
        hox::MapTransfer t{};
        t.source = {source.data(), hox::deriveAddressing(0, hoxFormat_A8R8G8B8, 64 * 4, 64), false, 0, 0};
        t.target = {targetBase, hox::deriveAddressing(c.targetTiling, hoxFormat_A8R8G8B8, c.targetWidth * 4,
                                                      c.targetHeight),
                    false, 0, 0};
        t.srcWidth = 40;
        t.srcHeight = 40;
        t.xStep = t.yStep = hox::scaledStep(1, hox::scaleFactorOf(c.factor));
        t.xRep = c.xRep;
        t.yRep = c.yRep;
        t.scaleX = t.scaleY = hox::scaleFactorOf(c.factor);
        t.converter = nullptr;
        t.rowTier = hoxtest::activeRowTier();
        EXPECT_EQ(hox::transferByMaps(t), c.expected) << c.what;
    }
}

}  // namespace
