// One set of requests over every ordered pair of formats in a few shapes
// (whole tiles, odd sizes and pitches, tiled targets, a bottom-up source,
// sampling and repeats), each written through the default path and with
// PortableOnly. Within a build the two must agree wherever the portable path
// converts the pair. With HOX_TARGET_DIGESTS=FILE the run also writes one
// digest of the target's bytes per request into FILE, and
// scripts/check-target-digests compares the files of all four builds: one
// request, the same bytes in 32- and 64-bit processes, Linux and Windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/pixel_format.h"
#include "hox.h"
#include "support/code_tier.h"
#include "support/guarded_surface.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

struct Shape {
    const char *name;
    uint32_t sourceTiling, targetTiling;
    uint32_t width, height;  // the source rectangle
    uint32_t padBytes;       // added to both pitches (LINEAR only)
    bool bottomUpSource;
    bool bottomUpTarget;
    float scale;             // 1: unscaled, else flagged Scaled
    int32_t rectWidth, rectHeight;
};

const Shape kShapes[] = {
    {"tiles", hoxTiling_Linear, hoxTiling_Linear, 64, 32, 0, false, false, 1.0f, 64, 32},
    {"odd", hoxTiling_Linear, hoxTiling_Linear, 37, 19, 3, false, false, 1.0f, 37, 19},
    {"tiled2k", hoxTiling_Linear, hoxTiling_Tiled2K, 64, 32, 0, false, false, 1.0f, 64, 32},
    {"tiled4k-source", hoxTiling_Tiled4K, hoxTiling_Linear, 64, 64, 0, false, false, 1.0f, 64, 64},
    {"bottom-up", hoxTiling_Linear, hoxTiling_Linear, 40, 12, 0, true, false, 1.0f, 40, 12},
    {"bottom-up-target", hoxTiling_Linear, hoxTiling_Linear, 40, 12, 1, false, true, 1.0f, 40, 12},
    {"bottom-up-sampled", hoxTiling_Linear, hoxTiling_Linear, 40, 12, 0, true, true, 0.5f, 20, 6},
    {"sampled", hoxTiling_Linear, hoxTiling_Linear, 64, 32, 0, false, false, 0.5f, 32, 16},
    {"repeated", hoxTiling_Linear, hoxTiling_Linear, 16, 8, 0, false, false, 1.0f, 48, 24},
};

uint64_t fnv1a(const uint8_t *bytes, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

// The pitch of a surface `width` pixels wide, padded in LINEAR layouts.
uint32_t pitchOf(uint32_t format, uint32_t width, uint32_t padBytes, uint32_t tiling) {
    const uint32_t bits = hox::bitsPerPixel(format);
    const uint32_t pitch = (width * bits + 7) / 8;
    return tiling == hoxTiling_Linear ? pitch + padBytes : pitch;
}

struct Digest {
    std::string line;     // "source target shape digest tag"
    bool portableRefuses; // routines convert the pair, the portable path does not
    bool pathsAgree;
};

// Transfers one case twice, into two fresh targets of the same content,
// through the default path and PortableOnly.
Digest digestOf(const hox::FormatInfo &s, const hox::FormatInfo &t, const Shape &shape) {
    const uint32_t surfaceWidth = shape.width > uint32_t(shape.rectWidth) ? shape.width : uint32_t(shape.rectWidth);
    const uint32_t surfaceHeight =
        shape.height > uint32_t(shape.rectHeight) ? shape.height : uint32_t(shape.rectHeight);
    const uint32_t sourcePitch = pitchOf(s.code, surfaceWidth, shape.padBytes, shape.sourceTiling);
    const uint32_t targetPitch = pitchOf(t.code, surfaceWidth, shape.padBytes, shape.targetTiling);
    GuardedSurface source(s.code, shape.sourceTiling, sourcePitch, surfaceHeight);
    uint32_t state = 0x2545F491u ^ s.code ^ (t.code << 8);
    for (size_t i = 0; i < source.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        source.bytes()[i] = static_cast<uint8_t>(state);
    }
    SurfaceDesc sourceDesc = source.desc();
    if (shape.bottomUpSource) {
        // The top row last in memory, rows stepping back.
        sourceDesc.base = source.bytes() + size_t(sourcePitch) * (surfaceHeight - 1);
        sourceDesc.pitch = 0u - sourcePitch;
    }
    const uint32_t flags = shape.scale != 1.0f ? uint32_t(hoxTargetFlag_Scaled) : 0u;
    std::vector<uint8_t> written[2];
    for (int portableOnly = 0; portableOnly < 2; ++portableOnly) {
        GuardedSurface target(t.code, shape.targetTiling, targetPitch, surfaceHeight);
        for (size_t i = 0; i < target.size(); ++i) target.bytes()[i] = static_cast<uint8_t>(0x5A ^ (i * 11));
        SurfaceDesc targetDesc = target.desc();
        if (shape.bottomUpTarget) {
            targetDesc.base = target.bytes() + size_t(targetPitch) * (surfaceHeight - 1);
            targetDesc.pitch = 0u - targetPitch;
        }
        TransferRequest request(sourceDesc, 0, 0, shape.width, shape.height);
        request.addTarget(targetDesc, targetRect(0, 0, shape.rectWidth, shape.rectHeight), shape.scale,
                          shape.scale, flags | (portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u));
        EXPECT_EQ(hoxSurface_RawTransfer(nullptr, request.get()), hoxStatus_Ok);
        written[portableOnly] = target.snapshot();
    }
    Digest d;
    {
        GuardedSurface probe(t.code, shape.targetTiling, targetPitch, surfaceHeight);
        TransferRequest request(sourceDesc, 0, 0, shape.width, shape.height);
        request.addTarget(probe.desc(), targetRect(0, 0, shape.rectWidth, shape.rectHeight), shape.scale,
                          shape.scale, flags | hoxTargetFlag_PortableOnly);
        hoxTargetReport report{};
        report.size = sizeof report;
        EXPECT_EQ(hoxSurface_ExplainTarget(nullptr, request.get(), 0, &report), hoxStatus_Ok);
        // Only pairs a routine could write can differ between a build with
        // routines and one without.
        d.portableRefuses = report.path == hoxPath_Untouched && report.refusal == hoxRefusal_FormatPair &&
                            s.generatedFrom && t.generatedInto;
    }
    d.pathsAgree = written[0] == written[1];
    char line[160];
    std::snprintf(line, sizeof line, "%s %s %s %016llx%s", s.name, t.name, shape.name,
                  static_cast<unsigned long long>(fnv1a(written[0].data(), written[0].size())),
                  d.portableRefuses ? " routine-only" : "");
    d.line = line;
    return d;
}

TEST(TargetDigests, DefaultAndPortableAgreeAndTheDigestsAreWrittenWhenAsked) {
    // The tier a host gets: the highest the processor and build allow.
    hoxtest::ScopedCodeTier tier(hoxTier_AVX2);
    std::vector<std::string> lines;
    uint32_t compared = 0, routineOnly = 0;
    for (const hox::FormatInfo &s : hox::kFormatCatalogue) {
        for (const hox::FormatInfo &t : hox::kFormatCatalogue) {
            for (const Shape &shape : kShapes) {
                const Digest d = digestOf(s, t, shape);
                if (d.portableRefuses) {
                    ++routineOnly;
                } else {
                    ++compared;
                    EXPECT_TRUE(d.pathsAgree) << d.line << ": the default path and PortableOnly differ";
                }
                lines.push_back(d.line);
            }
        }
    }
    EXPECT_GT(compared, 2000u);
    if (const char *file = std::getenv("HOX_TARGET_DIGESTS")) {
        FILE *out = std::fopen(file, "wb");  // the same bytes on every system
        ASSERT_NE(out, nullptr) << file;
        std::fprintf(out, "# pointer-bits %u routines %s\n", unsigned(sizeof(void *) * 8),
                     hoxtest::kBuildMakesRoutines ? "yes" : "no");
        for (const std::string &line : lines) std::fprintf(out, "%s\n", line.c_str());
        ASSERT_EQ(std::fclose(out), 0);
        std::printf("target digests: %zu requests (%u only routines write) written to %s\n", lines.size(),
                    routineOnly, file);
    }
}

}  // namespace
