/*
 * Turns what the library reports about itself, and about one planned transfer, into text, and
 * hands the strings back without printing them. versionText and explainJob work alike: each zeroes
 * a library struct, sets its size member, makes one library call, checks the status and only then
 * formats the members. The helpers above them each put one value or struct into words. Names come
 * from the library's own table through valueName, so a value without a name still appears as its
 * number.
 */
#include "library_report.h"

#include <cstddef>
#include <cstdio>

namespace hoxconvert {

namespace {

// The library's name of a value, or the number when it has none.
std::string valueName(uint32_t kind, uint32_t value) {
    const char *name = hoxLibrary_ValueName(kind, value);
    return name != nullptr ? std::string(name) : std::to_string(value);
}

std::string tierName(uint32_t tier) { return valueName(hoxName_Tier, tier); }

// Puts a refusal code into words. The parameter is a plain integer, so a value outside the listed
// cases can arrive; it falls out of the switch to the last return, and the result is never null.
const char *refusalText(uint32_t refusal) {
    switch (refusal) {
    case hoxRefusal_None: return "no reason given";
    case hoxRefusal_FormatPair: return "there is no conversion between the formats";
    case hoxRefusal_NotAddressable:
        return "a surface cannot be addressed in its layout (format, pitch or height)";
    case hoxRefusal_RectangleDoesNotFit: return "a rectangle reaches outside its surface";
    case hoxRefusal_ScaleFactors: return "the scale factors cannot be used";
    case hoxRefusal_BeyondTiledLimit:
        return "a tiled rectangle reaches x or y 2048 or more, beyond what the tiled layouts "
               "address";
    case hoxRefusal_EmptyRectangle: return "there is nothing to write";
    }
    return "a reason this tool does not know";
}

// Describes the path in one phrase, with the refusal reason or the routine's tier where the path
// has one. The longest refusal text makes 120 characters with its prefix, well inside the buffer.
// Returning the buffer builds a std::string from it, so no pointer to the local array escapes.
std::string pathText(const hoxTargetReport &report) {
    char text[256];
    switch (report.path) {
    case hoxPath_Untouched:
        std::snprintf(text, sizeof text, "refused, the target left untouched: %s",
                      refusalText(report.refusal));
        return text;
    case hoxPath_Routine:
        std::snprintf(text, sizeof text, "a generated routine (%s tier) writes all of it",
                      tierName(report.tier).c_str());
        return text;
    case hoxPath_RoutineAndPortable:
        std::snprintf(text, sizeof text,
                      "a generated routine (%s tier) writes the whole tiles, the portable path "
                      "the rest",
                      tierName(report.tier).c_str());
        return text;
    case hoxPath_PortableUnscaled: return "the portable same-size path writes it";
    case hoxPath_PortableGeneral:
        return "the portable general path (scaling, repeats, wrap-around) writes it";
    }
    return "a path this tool does not know";
}

const char *yesNo(uint32_t value) { return value != 0 ? "yes" : "no"; }

// The tiers HOX_DISABLE switched off, narrowest first (by rank, not by
// value), as "SSE2, SSE41, AVX2".
std::string tierList(uint32_t tiers) {
    // The outer loop walks the ranks and the inner one finds the tiers holding that rank, which
    // sorts the output without a table. With mask 0x24 (tiers 2 and 5), if tier 5 has rank 1 and
    // tier 2 has rank 3, tier 5 is listed first. The unsigned 1u keeps the shift defined for bit
    // 31.
    std::string list;
    for (int rank = 0; rank < 32; ++rank) {
        for (uint32_t tier = 0; tier < 32; ++tier) {
            if (hoxCodeTier_Rank(tier) != rank || (tiers & (1u << tier)) == 0) continue;
            if (!list.empty()) list += ", ";
            list += tierName(tier);
        }
    }
    return list;
}

// Builds one line ending in a newline. With no tier switched off and two unknown words it reads
// "HOX_DISABLE: no tier switched off; 2 words name no tier (ignored)".
std::string disableText(const hoxLibraryInfo &info) {
    std::string text = "HOX_DISABLE: ";
    text += info.tiersSwitchedOff == 0 ? std::string("no tier switched off")
                                       : tierList(info.tiersSwitchedOff) + " switched off";
    if (info.disableWordsUnknown != 0)
        text += "; " + std::to_string(info.disableWordsUnknown) +
                (info.disableWordsUnknown == 1 ? " word names" : " words name") + " no tier (ignored)";
    return text + "\n";
}

}  // namespace

bool versionText(std::string &text, std::string &error) {
    hoxLibraryInfo info{};
    // The size goes in before the call and is read again after it: disableText runs only if the
    // returned size reaches the end of disableWordsUnknown, so that member is not reported when
    // the library did not fill it.
    info.size = sizeof info;
    const hoxStatus status = hoxLibrary_GetInfo(&info);
    char line[320];
    if (status != hoxStatus_Ok) {
        std::snprintf(line, sizeof line, "the library gives no information (status %d)",
                      int(status));
        error = line;
        return false;
    }
    std::snprintf(line, sizeof line,
                  "hox-convert, built with hox.h %d.%d.%d\n"
                  "libhox %u.%u.%u, code tier %s\n",
                  HOX_VERSION_MAJOR, HOX_VERSION_MINOR, HOX_VERSION_PATCH, info.versionMajor,
                  info.versionMinor, info.versionPatch, tierName(info.codeTier).c_str());
    text = line;
    // A library older than the header fills fewer members, and says so.
    if (info.size >= offsetof(hoxLibraryInfo, disableWordsUnknown) + sizeof info.disableWordsUnknown)
        text += disableText(info);
    return true;
}

std::string explainJob(HoxSession &session, const char *step, const TransferJob &job,
                       Surface &target, bool &refused) {
    // The request holds pointers to the description, rectangle, scale factors and flags, so these
    // locals must live until hoxSurface_ExplainTarget returns. Each stands for an array with one
    // element, matching targetCount 1 and the target index 0 passed below.
    const SurfaceDesc targetDesc = describeSurface(target);
    const TargetRect rect{0, 0, int32_t(job.targetWidth), int32_t(job.targetHeight)};
    const float scaleX = job.scaleX;
    const float scaleY = job.scaleY;
    const uint32_t flags = job.flags;
    RawTransferRequest request{};
    request.source = job.source;
    request.srcWidth = job.srcWidth;
    request.srcHeight = job.srcHeight;
    request.targetCount = 1;
    request.targets = &targetDesc;
    request.targetRects = &rect;
    request.scaleX = &scaleX;
    request.scaleY = &scaleY;
    request.targetFlags = &flags;

    char text[900];
    hoxTargetReport report{};
    report.size = sizeof report;
    const hoxStatus status = hoxSurface_ExplainTarget(session.context, &request, 0, &report);
    // The heading is written once and its length kept, so that either ending below continues at
    // text + head, over the terminating zero. The remainder by layoutCount keeps the table index
    // below that count whatever tiling value the job carries.
    const int head = std::snprintf(
        text, sizeof text, "%s: %s %s %ux%u -> %s %s %ux%u%s%s: ", step,
        formatByCode(job.source.format).name, layoutTable[job.source.tiling % layoutCount].name,
        job.srcWidth, job.srcHeight, target.format->name, target.layout->name, job.targetWidth,
        job.targetHeight, (flags & hoxTargetFlag_Scaled) != 0 ? ", scaled" : "",
        (flags & hoxTargetFlag_PortableOnly) != 0 ? ", portable only" : "");
    if (status != hoxStatus_Ok) {
        std::snprintf(text + head, sizeof text - size_t(head),
                      "the library gives no account (status %d)\n", int(status));
        refused = true;
        return text;
    }
    // The strings behind the c_str() calls are temporaries that live until the end of this whole
    // statement, so they are still valid while snprintf reads them.
    std::snprintf(
        text + head, sizeof text - size_t(head),
        "%s\n  path %s, tier %s, refusal %s, routine miss %s\n"
        "  routine key 0x%08X: formats %u (%s) -> %u (%s), variants %u -> %u, tilings %s -> %s, "
        "whole tiles in x %s and in y %s, repeats %u x %u\n",
        pathText(report).c_str(), valueName(hoxName_Path, report.path).c_str(),
        tierName(report.tier).c_str(), valueName(hoxName_Refusal, report.refusal).c_str(),
        valueName(hoxName_RoutineMiss, report.routineMiss).c_str(), report.routineKey,
        report.sourceFormatIndex, valueName(hoxName_Format, job.source.format).c_str(),
        report.targetFormatIndex, valueName(hoxName_Format, targetDesc.format).c_str(),
        report.sourceVariant, report.targetVariant,
        valueName(hoxName_Tiling, report.sourceTiling).c_str(),
        valueName(hoxName_Tiling, report.targetTiling).c_str(), yesNo(report.alignedX),
        yesNo(report.alignedY), report.repeatX, report.repeatY);
    // A refusal comes with status Ok and shows only in the path, so both the status test above and
    // this one are needed to set refused.
    refused = report.path == hoxPath_Untouched;
    return text;
}

}  // namespace hoxconvert
