// hox_bench: times HOX's generated and portable paths against memcpy of the
// same number of target bytes and against pixman and libyuv where they do the
// same conversion. Every case is checked once before anything is timed; a
// path that did not do the work is reported as an error, never timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "bench_checks.h"
#include "bench_internals.h"
#include "bench_support.h"
#include "platform/cpu_features.h"

namespace hoxbench {
namespace {

// The tier whose row functions a portable implementation runs on, or
// hoxTier_Portable for the others.
hoxCodeTier portableImplTier(Impl impl) {
    // Only the two portable variants with a forced row tier map to something else, so a result of
    // hoxTier_Portable also tells benchConversion that the implementation is not one of them. A
    // new variant of this kind needs a line here, or it would be timed as a generated one.
    if (impl == ImplPortableSse2) return hoxTier_SSE2;
    if (impl == ImplPortableSse41) return hoxTier_SSE41;
    return hoxTier_Portable;
}

// ---- Conversion cases: buffers ------------------------------------------

uint32_t caseSeed(uint32_t caseIndex, uint32_t size) { return 0x1234567u + caseIndex * 7919u + size; }

// Buffers of one case at one size. Only one is alive at a time: the 4096 x
// 4096 ones take up to 64 MiB each.
struct CaseBuffers {
    // No table index equals ~0u, so the first call of caseBuffers finds no match and allocates,
    // and so does the first call after registerAll has reset the struct.
    uint32_t caseIndex = ~0u;
    uint32_t size = 0;
    Buffer source;
    Buffer target;        // surfaceBytes + kCanaryBytes
    Buffer memcpySource;  // as many bytes as the target
    // The two sizes count pixel data only. The canary bytes behind the target are left out, so
    // comparisons and byte rates don't include them.
    size_t sourceBytes = 0;
    size_t targetBytes = 0;
};

// Shared by the checks and the timings of the conversion cases. Asking caseBuffers for another
// case or size frees the memory that earlier surfaces, requests and pixman images point into, so
// those must not outlive the switch.
CaseBuffers g_buffers;

// Returns the one shared object, refilled only when the case or the size changes, so consecutive
// benchmarks of one case reuse the same memory. The seeds depend on the case and the size alone,
// which means that a rebuild for timing starts from the same seed as the check did.
CaseBuffers &caseBuffers(uint32_t caseIndex, uint32_t size) {
    CaseBuffers &b = g_buffers;
    if (b.caseIndex == caseIndex && b.size == size) return b;
    b = CaseBuffers{};  // release the previous case's memory first
    const ConversionCase &c = kConversionCases[caseIndex];
    b.caseIndex = caseIndex;
    b.size = size;
    b.sourceBytes = size_t(size) * size * bytesPerPixel(c.sourceFormat);
    b.targetBytes = size_t(size) * size * bytesPerPixel(c.targetFormat);
    b.source = allocateBuffer(b.sourceBytes);
    // The extra kCanaryBytes lie past the last target pixel, outside the surface that
    // buildCaseRequest describes, so a write beyond the surface lands in allocated memory.
    b.target = allocateBuffer(b.targetBytes + kCanaryBytes);
    b.memcpySource = allocateBuffer(b.targetBytes);
    fillRandom(b.source.get(), b.sourceBytes, caseSeed(caseIndex, size));
    // The XOR gives the memcpy source a seed of its own, so it is not filled from the same seed as
    // the conversion source.
    fillRandom(b.memcpySource.get(), b.targetBytes, caseSeed(caseIndex, size) ^ 0xFFFFu);
    return b;
}

// Fills the request with raw pointers into the buffers, so it has to be built again after
// caseBuffers has switched cases. Callers pass the same request object for several runs, which is
// why beginRequest comes before the single addTarget. With portableOnly the target carries the
// flag that rules out a generated routine.
void buildCaseRequest(BenchRequest &request, const ConversionCase &c, const CaseBuffers &b,
                      bool portableOnly) {
    const SurfaceDesc source =
        makeSurface(c.sourceFormat, hoxTiling_Linear, b.source.get(), b.size, b.size);
    const SurfaceDesc target =
        makeSurface(c.targetFormat, c.targetTiling, b.target.get(), b.size, b.size);
    beginRequest(request, source, b.size, b.size);
    addTarget(request, target, portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
}

// ---- Conversion cases: checks -------------------------------------------

ImplCheck g_checks[20][kSizeCount][ImplCount];
static_assert(sizeof(g_checks) / sizeof(g_checks[0]) >= 18, "room for every case");

// The same string names the benchmark and, behind "check:", its entry in the report's context.
// Both uses must keep calling this function so that a timing can be matched with its check.
std::string benchName(const ConversionCase &c, uint32_t size, Impl impl) {
    return std::string("convert/") + c.name + "/" + std::to_string(size) + "/" + kImplNames[impl];
}

// A same-format target must hold the source's pixels: byte for byte in
// LINEAR, as the same set of pixel values in a tiled layout.
void checkSameFormat(ImplCheck &check, const ConversionCase &c, const CaseBuffers &b,
                     const std::vector<uint8_t> &out) {
    // An earlier failure keeps its own status and note, and a real conversion has no simple
    // expected result to compare with here, so both cases leave the check as it is.
    if (!checkAllowsTiming(check.status) || !isSameFormat(c)) return;
    const size_t pixels = size_t(b.size) * b.size;
    bool same;
    // Tiling moves pixels to other addresses, so a byte comparison with the linear source would
    // fail even for a correct copy. The tiled branch therefore compares pixel values without their
    // positions; positions are covered only by the comparison between the generated and portable
    // outputs.
    if (c.targetTiling == hoxTiling_Linear)
        same = std::memcmp(out.data(), b.source.get(), b.sourceBytes) == 0;
    else
        same = samePixelMultiset(out.data(), b.source.get(), pixels, bytesPerPixel(c.sourceFormat));
    if (!same) {
        check.status = CheckWrong;
        check.note = c.targetTiling == hoxTiling_Linear
                         ? "the copy does not equal the source"
                         : "the tiled copy does not hold the source's pixel values";
    }
}

// Fills one row of g_checks, which benchConversion later reads to decide whether to time at all,
// so this must run before the benchmarks of the case do. The portable path goes first because its
// output is the reference for the generated path, the single tiers, pixman and libyuv.
void checkCase(uint32_t caseIndex, uint32_t sizeIndex) {
    const ConversionCase &c = kConversionCases[caseIndex];
    const uint32_t size = kSizes[sizeIndex];
    CaseBuffers &b = caseBuffers(caseIndex, size);
    ImplCheck *checks = g_checks[caseIndex][sizeIndex];
    const size_t pixels = size_t(size) * size;

    BenchRequest request;
    buildCaseRequest(request, c, b, true);
    // The outputs are vectors with storage of their own, so this result stays intact while the
    // later runs write into the same b.target.
    const CoveredRun portable = runCovered(request);
    checks[ImplPortable] = coverageCheck(portable, 1);
    checkSameFormat(checks[ImplPortable], c, b, portable.outputs[0]);
    // If the portable output is not fully good, it can't serve as a reference. The other HOX paths
    // are then judged by coverage and the same-format test alone, and the peers are not compared.
    const bool portableUsable = checks[ImplPortable].status == CheckOk;

    buildCaseRequest(request, c, b, false);
    const CoveredRun generated = runCovered(request);
    ImplCheck &g = checks[ImplGenerated];
    // Coverage is tested first, then equality with the source for copies, then equality with the
    // portable output. Each step acts only if the ones before it left a usable status, so the note
    // names the first problem found.
    g = coverageCheck(generated, 1);
    checkSameFormat(g, c, b, generated.outputs[0]);
    if (g.status == CheckOk && g.path == "portable")
        g.note = g.miss == "PortableFaster"
                     ? "the plan gave the target the portable path's rows, measured the faster form"
                     : "no routine: the fast path declined and the portable path served the target";
    if (g.status == CheckOk && portableUsable) {
        // The comparison covers b.targetBytes, the whole surface. One differing byte is enough to
        // change the status, and the count goes into the note to show whether a few pixels or the
        // whole image are affected.
        const uint32_t d = countDifferentBytes(generated.outputs[0].data(),
                                               portable.outputs[0].data(), b.targetBytes);
        if (d) {
            char text[120];
            std::snprintf(text, sizeof text, "generated and portable outputs differ in %u of %zu bytes",
                          d, b.targetBytes);
            g.status = CheckDiffers;
            g.note = text;
        }
    }

    // Each code tier alone, compared with the portable path like the default.
    for (Impl tierImpl : {ImplMmx, ImplSse2, ImplSse41, ImplAvx2}) {
        ImplCheck &t = checks[tierImpl];
        t = ImplCheck{};
        // switchTier reports the tier that is in effect afterwards. An answer other than the
        // requested one means the processor can't run it, and without this test the timings of
        // another tier would appear under this name.
        if (switchTier(implTier(tierImpl)) != implTier(tierImpl)) {
            t.status = CheckPeerFailed;
            t.note = "this processor has no such code tier";
            // The tier is process-wide state, so this early exit has to put the default back too;
            // otherwise the next implementation would run on whatever the failed switch left.
            switchTier(defaultTier());
            continue;
        }
        buildCaseRequest(request, c, b, false);
        const CoveredRun run = runCovered(request);
        // Restored right after the run and before the results are judged, so that no later check
        // depends on which tier was tested last.
        switchTier(defaultTier());
        t = coverageCheck(run, 1);
        checkSameFormat(t, c, b, run.outputs[0]);
        // Here any difference is reported without a count, and only when the portable output is
        // usable as a reference.
        if (t.status == CheckOk && portableUsable &&
            countDifferentBytes(run.outputs[0].data(), portable.outputs[0].data(), b.targetBytes)) {
            t.status = CheckDiffers;
            t.note = "the tier's output differs from the portable path's";
        }
    }

    // The portable path with the row functions of the SSE2 and SSE4.1 tiers,
    // against its default-tier output byte for byte.
    for (Impl impl : {ImplPortableSse2, ImplPortableSse41}) {
        // Skipped sizes keep their default entry in g_checks. That entry is not seen by anyone,
        // because the reporting loop below and registerAll apply the same implRunsAtSize test.
        if (!implRunsAtSize(c, impl, size)) continue;
        const hoxCodeTier tier = portableImplTier(impl);
        ImplCheck &t = checks[impl];
        t = ImplCheck{};
        switchTier(tier);
        // This asks for the tier of the row functions instead of relying on switchTier's result,
        // because these variants run no generated routine and only the row functions matter to
        // them.
        if (hox::activeRowCodeTier() != tier) {
            t.status = CheckPeerFailed;
            t.note = "this processor has no such code tier";
        } else {
            buildCaseRequest(request, c, b, true);
            const CoveredRun run = runCovered(request);
            t = coverageCheck(run, 1);
            if (t.status == CheckOk && portableUsable &&
                countDifferentBytes(run.outputs[0].data(), portable.outputs[0].data(), b.targetBytes)) {
                t.status = CheckDiffers;
                t.note = "the tier's row functions' output differs from the default tier's";
            }
        }
        // Reached from both branches, so the default tier is back whether or not the requested one
        // was available.
        switchTier(defaultTier());
    }

    // Explain a tiled target too large for the layout's coordinates.
    if (c.targetTiling != hoxTiling_Linear && size > kLargestTiledSize)
        for (Impl i : {ImplGenerated, ImplPortable})
            if (checks[i].status == CheckNothingWritten)
                checks[i].note += " (refused: tiled layouts use only bits 0-10 of x and y, so a rectangle "
                                  "reaching x or y 2048 would wrap onto pixels already written)";

    // memcpy is the yardstick and converts nothing, so there is no output to verify. The entry
    // gets only a path name and keeps the default status.
    checks[ImplMemcpy] = ImplCheck{};
    checks[ImplMemcpy].path = "memcpy";

    for (Impl peer : {ImplPixman, ImplLibyuv}) {
        if (!caseHasImpl(c, peer)) continue;
        ImplCheck &p = checks[peer];
        p = ImplCheck{};
        p.path = kImplNames[peer];
        // The target still holds the output of the last HOX run, which would look correct.
        // Overwriting it with a fixed byte makes sure that a peer which writes nothing, or only a
        // part, shows up as different.
        std::memset(b.target.get(), 0xA5, b.targetBytes);
        const char *peerName = "pixman";
        if (peer == ImplPixman) {
            PixmanPair pair = createPixmanPair(c, b.source.get(), b.target.get(), size, size);
            // One image may exist while the other is null, so the pair is destroyed here as well
            // before moving on to the next peer.
            if (!pair.source || !pair.target) {
                p.status = CheckPeerFailed;
                p.note = "pixman refused the images";
                destroyPixmanPair(pair);
                continue;
            }
            runPixman(pair, size, size);
            destroyPixmanPair(pair);
        } else {
            // For libyuv the note names the function that the case uses, since the cases call
            // different ones.
            peerName = c.libyuvName;
            if (runLibyuv(c, b.source.get(), b.target.get(), size, size) != 0) {
                p.status = CheckPeerFailed;
                p.note = std::string(c.libyuvName) + " returned an error";
                continue;
            }
        }
        // The peer did run without an error, so its status stays as it was and only the note tells
        // that its output was not compared.
        if (!portableUsable) {
            p.note = "not compared: HOX portable gave no usable output";
            continue;
        }
        // The source is passed along with both outputs and their formats, so the text can describe
        // a difference in terms of pixels. An empty string means that no difference worth
        // reporting was found.
        const std::string diff = describeDifference(c.sourceFormat, b.source.get(), c.targetFormat,
                                                    portable.outputs[0].data(), b.target.get(),
                                                    pixels, peerName);
        if (!diff.empty()) {
            p.status = CheckDiffers;
            p.note = diff;
        }
    }

    for (uint32_t i = 0; i < ImplCount; ++i)
        if (implRunsAtSize(c, Impl(i), size))
            benchmark::AddCustomContext("check:" + benchName(c, size, Impl(i)),
                                        encodeCheck(checks[i]));
}

// ---- Conversion cases: timing -------------------------------------------

// Records the path seen while timing; flags it when it is not the checked one.
void labelWithPath(benchmark::State &state, const ImplCheck &check, const PathCounts &delta) {
    // The label starts with what the check saw, for example "path (tier)", and is extended only if
    // the counters moved differently during the timed loop. When the counters are not available
    // there is nothing to compare, so the checked path stands alone.
    std::string label = check.path;
    if (!check.tier.empty()) label += " (" + check.tier + ")";
    const std::string seen = pathName(delta);
    if (delta.available && (seen != check.path || tierName(delta) != check.tier))
        label += "; while timing: " + seen + " " + tierName(delta);
    state.SetLabel(label);
}

// Times one implementation on the buffers and the verdict that checkCase prepared. Everything that
// is not the work itself, such as filling buffers, building requests, creating pixman images and
// switching tiers, stays outside the timed loops.
void benchConversion(benchmark::State &state, uint32_t caseIndex, uint32_t sizeIndex, Impl impl) {
    const ConversionCase &c = kConversionCases[caseIndex];
    const uint32_t size = kSizes[sizeIndex];
    const ImplCheck &check = g_checks[caseIndex][sizeIndex][impl];
    if (!checkAllowsTiming(check.status)) {
        // After SkipWithError the loop over the state ends without running its body, so the empty
        // loop costs nothing and the benchmark shows the check's note as its error.
        state.SkipWithError(check.note.c_str());
        for (auto _ : state) {
        }
        return;
    }
    // registerAll releases the buffers after the checks, so the first benchmark of a case
    // allocates and fills them again here, before the timed loop starts.
    CaseBuffers &b = caseBuffers(caseIndex, size);
    const uint32_t w = size, h = size;

    switch (impl) {
        case ImplGenerated:
        case ImplPortable:
        case ImplMmx:
        case ImplSse2:
        case ImplAvx2:
        case ImplSse41:
        case ImplPortableSse2:
        case ImplPortableSse41: {
            // Two questions are settled here: may a routine be used, and must the tier be
            // switched. ImplPortableSse2 gives portableOnly true with tier SSE2; ImplSse2 gives
            // portableOnly false with the tier from implTier; ImplPortable gives portableOnly true
            // with hoxTier_Portable, which here means that the default tier stays.
            const bool portableOnly = impl == ImplPortable || portableImplTier(impl) != hoxTier_Portable;
            const hoxCodeTier tier = portableOnly ? portableImplTier(impl) : implTier(impl);
            const bool ownTier = tier != hoxTier_Portable;
            if (ownTier) switchTier(tier);
            BenchRequest request;
            buildCaseRequest(request, c, b, portableOnly);
            transfer(request);  // a routine is generated outside the timing
            // Taken after the untimed transfer, so the difference computed below contains the
            // timed transfers only.
            const PathCounts before = readPathCounts();
            for (auto _ : state) {
                transfer(request);
                // Makes the compiler assume that the written memory is read, so it can't drop the
                // stores or move them out of the iteration.
                benchmark::ClobberMemory();
            }
            labelWithPath(state, check, countsSince(before));
            // Benchmarks run one after the other in this process, so a tier left switched would
            // change the results of those that follow.
            if (ownTier) switchTier(defaultTier());
            break;
        }
        case ImplMemcpy:
            for (auto _ : state) {
                // Copies from memcpySource because the conversion source may have fewer bytes than
                // the target, for example when a 2-byte format is widened to a 4-byte one.
                std::memcpy(b.target.get(), b.memcpySource.get(), b.targetBytes);
                benchmark::ClobberMemory();
            }
            state.SetLabel("memcpy");
            break;
        case ImplPixman: {
            // The images are created once, so their setup is not part of the measured time.
            // Sources and targets are used in place, which is why the pair is destroyed before the
            // buffers can change.
            PixmanPair pair = createPixmanPair(c, b.source.get(), b.target.get(), w, h);
            for (auto _ : state) {
                runPixman(pair, w, h);
                benchmark::ClobberMemory();
            }
            destroyPixmanPair(pair);
            state.SetLabel("pixman_image_composite32 SRC");
            break;
        }
        case ImplLibyuv:
            for (auto _ : state) {
                runLibyuv(c, b.source.get(), b.target.get(), w, h);
                benchmark::ClobberMemory();
            }
            state.SetLabel(c.libyuvName);
            break;
        default: break;
    }
    // Items are pixels and bytes are target bytes, for memcpy and the peers too, so the rates of
    // one case can be compared directly. At size 4096 with a 4-byte target, one iteration counts
    // 16777216 items and 67108864 bytes.
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.targetBytes));
}

// ---- Small work: per-call overhead --------------------------------------

struct SmallCase {
    const char *name;
    uint32_t width;
    uint32_t height;
    bool generated;  // also time a request without flags
};

constexpr SmallCase kSmallCases[] = {
    {"one_tile_32x1_A8R8G8B8", 32, 1, true},
    {"rect_64x64_A8R8G8B8", 64, 64, true},
    {"rect_16x16_A8R8G8B8", 16, 16, false},
};
constexpr uint32_t kSmallCaseCount = sizeof(kSmallCases) / sizeof(kSmallCases[0]);

// Source and target share one format, so a single byte count serves all three buffers.
struct SmallBuffers {
    Buffer source;
    Buffer target;
    Buffer memcpySource;
    size_t bytes;
};
// Unlike g_buffers these stay allocated until the program ends. checkSmallCases fills them and
// benchSmall only uses them, so the checks must come first.
SmallBuffers g_small[kSmallCaseCount];
ImplCheck g_smallChecks[kSmallCaseCount][ImplCount];  // HOX's paths and tiers

// Both surfaces have the same format and layout, which makes the request a plain copy and lets the
// check compare directly with the source.
void buildSmallRequest(BenchRequest &request, uint32_t i, bool portableOnly) {
    const SmallCase &s = kSmallCases[i];
    SmallBuffers &b = g_small[i];
    beginRequest(request, makeSurface(hoxFormat_A8R8G8B8, hoxTiling_Linear, b.source.get(), s.width, s.height),
                 s.width, s.height);
    addTarget(request, makeSurface(hoxFormat_A8R8G8B8, hoxTiling_Linear, b.target.get(), s.width, s.height),
              portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
}

std::string smallName(uint32_t i, Impl impl) {
    return std::string("overhead/") + kSmallCases[i].name + "/" + kImplNames[impl];
}

void checkSmallCases() {
    for (uint32_t i = 0; i < kSmallCaseCount; ++i) {
        const SmallCase &s = kSmallCases[i];
        SmallBuffers &b = g_small[i];
        // Four bytes per pixel for A8R8G8B8: 128 bytes for 32x1, 16384 for 64x64 and 1024 for
        // 16x16. At such sizes the cost of the call itself weighs heavily against the copying.
        b.bytes = size_t(s.width) * s.height * 4;
        b.source = allocateBuffer(b.bytes);
        b.target = allocateBuffer(b.bytes + kCanaryBytes);
        b.memcpySource = allocateBuffer(b.bytes);
        fillRandom(b.source.get(), b.bytes, 77 + i);
        fillRandom(b.memcpySource.get(), b.bytes, 99 + i);
        for (Impl impl : {ImplGenerated, ImplPortable, ImplMmx, ImplSse2, ImplSse41, ImplAvx2}) {
            const bool portableOnly = impl == ImplPortable;
            // A case without the generated flag is checked on the portable path only, and
            // registerAll leaves out the same implementations.
            if (!portableOnly && !s.generated) continue;
            ImplCheck &c = g_smallChecks[i][impl];
            // Each code tier alone, as in the conversion cases.
            const bool ownTier = implTier(impl) != hoxTier_Portable;
            // The first operand keeps implementations without a tier of their own from calling
            // switchTier at all; they run on the default tier.
            if (ownTier && switchTier(implTier(impl)) != implTier(impl)) {
                switchTier(defaultTier());
                c = ImplCheck{};
                c.status = CheckPeerFailed;
                c.note = "this processor has no such code tier";
                continue;
            }
            BenchRequest request;
            buildSmallRequest(request, i, portableOnly);
            const CoveredRun run = runCovered(request);
            if (ownTier) switchTier(defaultTier());
            c = coverageCheck(run, 1);
            // The expected result of a copy is the source itself, so no portable reference run is
            // needed here.
            if (checkAllowsTiming(c.status) &&
                std::memcmp(run.outputs[0].data(), b.source.get(), b.bytes) != 0) {
                c.status = CheckWrong;
                c.note = "the copy does not equal the source";
            }
            benchmark::AddCustomContext("check:" + smallName(i, impl), encodeCheck(c));
        }
    }
}

// Follows the same steps as benchConversion, but with buffers that already exist. memcpy is
// handled first because it has no entry in g_smallChecks to consult.
void benchSmall(benchmark::State &state, uint32_t i, Impl impl) {
    SmallBuffers &b = g_small[i];
    if (impl == ImplMemcpy) {
        for (auto _ : state) {
            std::memcpy(b.target.get(), b.memcpySource.get(), b.bytes);
            benchmark::ClobberMemory();
        }
        state.SetLabel("memcpy");
    } else {
        const ImplCheck &check = g_smallChecks[i][impl];
        if (!checkAllowsTiming(check.status)) {
            state.SkipWithError(check.note.c_str());
            for (auto _ : state) {
            }
            return;
        }
        const bool ownTier = implTier(impl) != hoxTier_Portable;
        if (ownTier) switchTier(implTier(impl));
        BenchRequest request;
        buildSmallRequest(request, i, impl == ImplPortable);
        transfer(request);  // a routine is generated outside the timing
        // The snapshot follows the warm-up transfer, so generating or looking up the routine for
        // the first time does not appear in the label.
        const PathCounts before = readPathCounts();
        for (auto _ : state) {
            transfer(request);
            benchmark::ClobberMemory();
        }
        labelWithPath(state, check, countsSince(before));
        if (ownTier) switchTier(defaultTier());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSmallCases[i].width * kSmallCases[i].height);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytes));
}

// ---- A rectangle that is not whole tiles wide ------------------------------

// A screen-sized A8R8G8B8 to R5G6B5 conversion and A8R8G8B8 copy: 1366 is
// not a multiple of the 32- and 64-pixel LINEAR tiles. The conversion is
// measured against pixman, the copy against memcpy of its bytes.
constexpr uint32_t kRectWidth = 1366, kRectHeight = 768;
// With a width of 1366 a row ends in a partial tile for both tile widths: 42 tiles of 32 pixels
// cover 1344 and leave 22, and 21 tiles of 64 leave 22 as well.
struct RectCase {
    uint32_t conversionCase;  // into kConversionCases
    Impl reference;           // ImplPixman or ImplMemcpy
};
// The numbers are positions in kConversionCases, so reordering that table changes what is measured
// here. The benchmark names would follow, since rectName reads them from the same entry. The
// ImplMemcpy reference needs a case with equal source and target formats, because benchRect copies
// from the source buffer.
constexpr RectCase kRectCases[] = {{1, ImplPixman}, {0, ImplMemcpy}};  // A8R8G8B8_to_R5G6B5, A8R8G8B8_copy
constexpr uint32_t kRectCaseCount = sizeof(kRectCases) / sizeof(kRectCases[0]);
// The HOX side of the comparison. registerAll appends the reference of each case, and checkRect
// reports the two groups separately.
constexpr Impl kRectHoxImpls[] = {ImplGenerated, ImplSse2, ImplSse41, ImplPortable};

struct RectBuffers {
    Buffer source;
    Buffer target;
    size_t sourceBytes, targetBytes;
};
// Filled by checkRect for the cases that HOX_BENCH_ONLY lets through, and kept until the program
// ends.
RectBuffers g_rect[kRectCaseCount];
ImplCheck g_rectChecks[kRectCaseCount][ImplCount];

std::string rectName(uint32_t r, Impl impl) {
    return std::string("rect/") + kConversionCases[kRectCases[r].conversionCase].name + "_1366x768/" +
           kImplNames[impl];
}

// Both surfaces are LINEAR whatever tiling the conversion case names; only its two formats are
// taken over.
void buildRectRequest(BenchRequest &request, uint32_t r, bool portableOnly) {
    const ConversionCase &c = kConversionCases[kRectCases[r].conversionCase];
    beginRequest(request, makeSurface(c.sourceFormat, hoxTiling_Linear, g_rect[r].source.get(), kRectWidth, kRectHeight),
                 kRectWidth, kRectHeight);
    addTarget(request, makeSurface(c.targetFormat, hoxTiling_Linear, g_rect[r].target.get(), kRectWidth, kRectHeight),
              portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
}

// pixman's result against the portable path's (the copy's memcpy needs no check).
void checkRectPixman(uint32_t r, const CoveredRun &portable) {
    const ConversionCase &c = kConversionCases[kRectCases[r].conversionCase];
    RectBuffers &b = g_rect[r];
    ImplCheck &p = g_rectChecks[r][ImplPixman];
    p.path = "pixman";
    // pixman writes into the same target as HOX did. That is fine because the portable result was
    // kept in its own vector, which is what the comparison below uses.
    PixmanPair pair = createPixmanPair(c, b.source.get(), b.target.get(), kRectWidth, kRectHeight);
    if (!pair.source || !pair.target) {
        p.status = CheckPeerFailed;
        p.note = "pixman refused the images";
    } else {
        runPixman(pair, kRectWidth, kRectHeight);
        const std::string diff =
            describeDifference(c.sourceFormat, b.source.get(), c.targetFormat, portable.outputs[0].data(),
                               b.target.get(), size_t(kRectWidth) * kRectHeight, "pixman");
        if (!diff.empty()) {
            p.status = CheckDiffers;
            p.note = diff;
        }
    }
    // Shared by the refused and the successful path, so a half-created pair is released too.
    destroyPixmanPair(pair);
}

// Allocates the buffers, runs the portable path as reference, compares the other HOX paths with
// it, then prepares the reference implementation. benchRect depends on the buffers and verdicts
// left here.
void checkRect(uint32_t r) {
    const ConversionCase &c = kConversionCases[kRectCases[r].conversionCase];
    RectBuffers &b = g_rect[r];
    // The rectangle has 1049088 pixels, so A8R8G8B8 takes 4196352 bytes and R5G6B5 takes 2098176.
    b.sourceBytes = size_t(kRectWidth) * kRectHeight * bytesPerPixel(c.sourceFormat);
    b.targetBytes = size_t(kRectWidth) * kRectHeight * bytesPerPixel(c.targetFormat);
    b.source = allocateBuffer(b.sourceBytes);
    b.target = allocateBuffer(b.targetBytes + kCanaryBytes);
    fillRandom(b.source.get(), b.sourceBytes, 1366);
    BenchRequest request;
    buildRectRequest(request, r, true);
    const CoveredRun portable = runCovered(request);
    g_rectChecks[r][ImplPortable] = coverageCheck(portable, 1);
    for (Impl impl : {ImplGenerated, ImplSse2, ImplSse41}) {
        ImplCheck &check = g_rectChecks[r][impl];
        // ImplGenerated is tested first so that it runs on the default tier without a switch; the
        // other two must get exactly the tier they ask for.
        if (impl != ImplGenerated && switchTier(implTier(impl)) != implTier(impl)) {
            check.status = CheckPeerFailed;
            check.note = "this processor has no such code tier";
            switchTier(defaultTier());
            continue;
        }
        buildRectRequest(request, r, false);
        const CoveredRun run = runCovered(request);
        // Runs for ImplGenerated as well, where it merely selects the default tier again.
        switchTier(defaultTier());
        check = coverageCheck(run, 1);
        if (check.status == CheckOk &&
            countDifferentBytes(run.outputs[0].data(), portable.outputs[0].data(), b.targetBytes)) {
            check.status = CheckDiffers;
            check.note = "output differs from the portable path's";
        }
    }
    if (kRectCases[r].reference == ImplPixman) {
        checkRectPixman(r, portable);
    } else {
        g_rectChecks[r][ImplMemcpy] = ImplCheck{};
        g_rectChecks[r][ImplMemcpy].path = "memcpy";
    }
    for (Impl impl : kRectHoxImpls)
        benchmark::AddCustomContext("check:" + rectName(r, impl), encodeCheck(g_rectChecks[r][impl]));
    const Impl reference = kRectCases[r].reference;
    benchmark::AddCustomContext("check:" + rectName(r, reference), encodeCheck(g_rectChecks[r][reference]));
}

void benchRect(benchmark::State &state, uint32_t r, Impl impl) {
    const ImplCheck &check = g_rectChecks[r][impl];
    if (!checkAllowsTiming(check.status)) {
        state.SkipWithError(check.note.c_str());
        for (auto _ : state) {
        }
        return;
    }
    RectBuffers &b = g_rect[r];
    if (impl == ImplPixman) {
        PixmanPair pair = createPixmanPair(kConversionCases[kRectCases[r].conversionCase], b.source.get(),
                                           b.target.get(), kRectWidth, kRectHeight);
        for (auto _ : state) {
            runPixman(pair, kRectWidth, kRectHeight);
            benchmark::ClobberMemory();
        }
        destroyPixmanPair(pair);
        state.SetLabel("pixman_image_composite32 SRC");
    } else if (impl == ImplMemcpy) {
        for (auto _ : state) {
            // Reads the conversion source directly. This stays within the buffer because memcpy is
            // the reference only for the copy case, where source and target have the same number
            // of bytes.
            std::memcpy(b.target.get(), b.source.get(), b.targetBytes);
            benchmark::ClobberMemory();
        }
        state.SetLabel("memcpy of the rectangle's bytes");
    } else {
        const bool ownTier = implTier(impl) != hoxTier_Portable;
        if (ownTier) switchTier(implTier(impl));
        BenchRequest request;
        buildRectRequest(request, r, impl == ImplPortable);
        // An untimed first transfer, so that the work of preparing a routine stays out of the loop
        // and out of the counts taken next.
        transfer(request);
        const PathCounts before = readPathCounts();
        for (auto _ : state) {
            transfer(request);
            benchmark::ClobberMemory();
        }
        labelWithPath(state, check, countsSince(before));
        if (ownTier) switchTier(defaultTier());
    }
    // Only pixels are counted here, so these benchmarks report items per second and no byte rate.
    state.SetItemsProcessed(int64_t(state.iterations()) * kRectWidth * kRectHeight);
}

// ---- One request, eight targets of different formats --------------------

constexpr uint32_t kMultiSize = 1024;
// One entry per target slot. If kMaxTargets grew, the missing entries would silently become zero,
// so this list has to grow with it.
constexpr uint32_t kMultiFormats[kMaxTargets] = {
    hoxFormat_R5G6B5,   hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4, hoxFormat_B8G8R8,
    hoxFormat_A8B8G8R8, hoxFormat_L4A4,     hoxFormat_L8,       hoxFormat_A8R8G8B8,
};

// memcpySource is one block as long as all targets together, and targetBytes tells where each
// target's share of it ends.
struct MultiBuffers {
    Buffer source;
    Buffer targets[kMaxTargets];
    Buffer memcpySource;
    size_t targetBytes[kMaxTargets];
    size_t totalTargetBytes;
};
MultiBuffers g_multi;
// Index 0 is the generated path and index 1 the portable one. benchMulti picks the entry with the
// result of a comparison, false being 0 and true being 1, so the order matters.
ImplCheck g_multiChecks[2];

// All targets go into a single request with one source, so one transfer call serves the eight of
// them.
void buildMultiRequest(BenchRequest &request, bool portableOnly) {
    MultiBuffers &m = g_multi;
    beginRequest(request, makeSurface(hoxFormat_A8R8G8B8, hoxTiling_Linear, m.source.get(), kMultiSize, kMultiSize),
                 kMultiSize, kMultiSize);
    for (uint32_t i = 0; i < kMaxTargets; ++i)
        addTarget(request,
                  makeSurface(kMultiFormats[i], hoxTiling_Linear, m.targets[i].get(), kMultiSize, kMultiSize),
                  portableOnly ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
}

// A prefix ending in a slash; the implementation's name is appended both for the benchmarks and
// for the check entries.
const char *const kMultiName = "multi/8_targets_1024_from_A8R8G8B8/";

void checkMulti() {
    MultiBuffers &m = g_multi;
    const size_t pixels = size_t(kMultiSize) * kMultiSize;
    m.source = allocateBuffer(pixels * 4);
    fillRandom(m.source.get(), pixels * 4, 4242);
    m.totalTargetBytes = 0;
    for (uint32_t i = 0; i < kMaxTargets; ++i) {
        m.targetBytes[i] = pixels * bytesPerPixel(kMultiFormats[i]);
        m.targets[i] = allocateBuffer(m.targetBytes[i] + kCanaryBytes);
        m.totalTargetBytes += m.targetBytes[i];
    }
    m.memcpySource = allocateBuffer(m.totalTargetBytes);
    fillRandom(m.memcpySource.get(), m.totalTargetBytes, 4343);

    BenchRequest request;
    buildMultiRequest(request, true);
    const CoveredRun portable = runCovered(request);
    // Coverage is asked for all kMaxTargets targets, so a run that served only some of them does
    // not count as complete.
    g_multiChecks[1] = coverageCheck(portable, kMaxTargets);
    buildMultiRequest(request, false);
    const CoveredRun generated = runCovered(request);
    ImplCheck &g = g_multiChecks[0];
    g = coverageCheck(generated, kMaxTargets);
    if (g.status == CheckOk && g_multiChecks[1].status == CheckOk) {
        // Collects the names of all formats that differ, separated by commas, so one note shows
        // whether a single format or the whole request is affected. The vectors compare by length
        // as well as by content.
        std::string differing;
        for (uint32_t i = 0; i < kMaxTargets; ++i)
            if (generated.outputs[i] != portable.outputs[i])
                differing += std::string(differing.empty() ? "" : ", ") + formatName(kMultiFormats[i]);
        if (!differing.empty()) {
            g.status = CheckDiffers;
            g.note = "generated and portable outputs differ for " + differing;
        }
    }
    // The suffix is written out here, while registerAll takes it from kImplNames. The two have to
    // read the same for the check to be matched with its benchmark.
    benchmark::AddCustomContext(std::string("check:") + kMultiName + "hox_generated", encodeCheck(g));
    benchmark::AddCustomContext(std::string("check:") + kMultiName + "hox_portable",
                                encodeCheck(g_multiChecks[1]));
}

void benchMulti(benchmark::State &state, Impl impl) {
    MultiBuffers &m = g_multi;
    if (impl == ImplMemcpy) {
        for (auto _ : state) {
            // Walks through the one large source block, advancing by each target's size, so an
            // iteration reads totalTargetBytes once and writes every target.
            const uint8_t *from = m.memcpySource.get();
            for (uint32_t i = 0; i < kMaxTargets; ++i) {
                std::memcpy(m.targets[i].get(), from, m.targetBytes[i]);
                from += m.targetBytes[i];
            }
            benchmark::ClobberMemory();
        }
        state.SetLabel("memcpy");
    } else {
        const ImplCheck &check = g_multiChecks[impl == ImplPortable];
        if (!checkAllowsTiming(check.status)) {
            state.SkipWithError(check.note.c_str());
            for (auto _ : state) {
            }
            return;
        }
        BenchRequest request;
        buildMultiRequest(request, impl == ImplPortable);
        for (auto _ : state) {
            transfer(request);
            benchmark::ClobberMemory();
        }
        state.SetLabel(check.path);
    }
    // Each source pixel counts once per target: 1024 x 1024 x 8 gives 8388608 items per iteration,
    // in line with the byte count, which also sums over the targets.
    state.SetItemsProcessed(int64_t(state.iterations()) * kMultiSize * kMultiSize * kMaxTargets);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.totalTargetBytes));
}

// ---- Registration ---------------------------------------------------------

// HOX_BENCH_ONLY=text limits checks and benchmarks of conversion cases to
// names containing the text (the checks of a full run take a while).
bool wanted(const std::string &name) {
    // An unset or empty variable selects everything. Otherwise the text may occur anywhere in the
    // name, and the case of letters matters.
    const char *only = std::getenv("HOX_BENCH_ONLY");
    return only == nullptr || *only == 0 || name.find(only) != std::string::npos;
}

// Checks each group before registering its benchmarks, because the registered functions read the
// verdicts, and partly the buffers, that the checks leave in the globals. The checks therefore run
// during registration, before the first timing.
void registerAll() {
    for (uint32_t ci = 0; ci < kConversionCaseCount; ++ci) {
        for (uint32_t si = 0; si < kSizeCount; ++si) {
            if (!caseRunsAtSize(kConversionCases[ci], kSizes[si])) continue;
            // The filter sees only the name ending in the generated implementation, and a match
            // selects all implementations of that case and size. Text found only in another
            // implementation's suffix selects nothing.
            if (!wanted(benchName(kConversionCases[ci], kSizes[si], ImplGenerated))) continue;
            checkCase(ci, si);
            for (uint32_t impl = 0; impl < ImplCount; ++impl) {
                if (!implRunsAtSize(kConversionCases[ci], Impl(impl), kSizes[si])) continue;
                // The benchmark runs long after these loops have ended, so the lambda captures the
                // indices by value; references would dangle.
                benchmark::RegisterBenchmark(
                    benchName(kConversionCases[ci], kSizes[si], Impl(impl)).c_str(),
                    [ci, si, impl](benchmark::State &s) { benchConversion(s, ci, si, Impl(impl)); })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    // Drops the buffers of the last checked case, which can be the largest ones, before the other
    // groups allocate theirs. caseBuffers builds them again when a timing needs them.
    g_buffers = CaseBuffers{};

    checkSmallCases();
    for (uint32_t i = 0; i < kSmallCaseCount; ++i)
        for (Impl impl : {ImplGenerated, ImplPortable, ImplMemcpy, ImplMmx, ImplSse2, ImplSse41, ImplAvx2}) {
            // Mirrors the skip in checkSmallCases: registering an implementation that was left out
            // there would time it with a default, unchecked entry.
            if (impl != ImplPortable && impl != ImplMemcpy && !kSmallCases[i].generated) continue;
            benchmark::RegisterBenchmark(smallName(i, impl).c_str(),
                                         [i, impl](benchmark::State &s) { benchSmall(s, i, impl); })
                ->Unit(benchmark::kNanosecond);
        }

    for (uint32_t r = 0; r < kRectCaseCount; ++r) {
        if (!wanted(rectName(r, ImplGenerated))) continue;
        checkRect(r);
        // The reference goes last, so it is listed after the HOX paths of its rectangle.
        std::vector<Impl> impls(std::begin(kRectHoxImpls), std::end(kRectHoxImpls));
        impls.push_back(kRectCases[r].reference);
        for (Impl impl : impls)
            benchmark::RegisterBenchmark(rectName(r, impl).c_str(),
                                         [r, impl](benchmark::State &s) { benchRect(s, r, impl); })
                ->Unit(benchmark::kMicrosecond);
    }

    checkMulti();
    for (Impl impl : {ImplGenerated, ImplPortable, ImplMemcpy})
        benchmark::RegisterBenchmark((std::string(kMultiName) + kImplNames[impl]).c_str(),
                                     [impl](benchmark::State &s) { benchMulti(s, impl); })
            ->Unit(benchmark::kMicrosecond);

    registerCacheBenchmarks();
    registerScaledBenchmarks();
    registerAddressingBenchmarks();
    registerStoreFormBenchmarks();
    registerShapeBenchmarks();
    registerPlanCostBenchmarks();
    registerRowBenchmarks();
}

}  // namespace
}  // namespace hoxbench

int main(int argc, char **argv) {
    // Removes the library's own flags from argv, so what remains afterwards is unknown to it. An
    // unknown flag then ends the program with exit code 1 before the lengthy checks begin.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("peers", hoxbench::peerDescription());
    // This has to come before the run, since it both registers the benchmarks and adds the check
    // results to the context that is printed ahead of the timings. The library's own benchmark
    // filter applies only to the run, so it does not shorten the checks made here.
    hoxbench::registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
