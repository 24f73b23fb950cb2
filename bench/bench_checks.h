// Correctness checks run once before anything is timed, so that no
// benchmark times a path that did not do the work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"

namespace hoxbench {

enum CheckStatus : uint32_t {
    CheckOk,              // did the work (and matches what it is compared with)
    CheckDiffers,         // did the work, output differs from HOX portable (footnoted)
    CheckWrong,           // a same-format copy whose pixels are not the source's
    CheckNothingWritten,  // the target kept its old contents
    CheckIncomplete,      // some target bytes were not written
    CheckOutOfBounds,     // bytes past the target were changed
    CheckPeerFailed,      // a peer returned an error
};

const char *checkStatusName(CheckStatus s);
// Ok and Differs are timed; a path that did not do the work is not.
inline bool checkAllowsTiming(CheckStatus s) { return s == CheckOk || s == CheckDiffers; }

struct ImplCheck {
    CheckStatus status = CheckOk;
    std::string path;  // which HOX path served it, from the counters
    std::string note;  // free text for the table's footnotes
    std::string tier;  // code tier of the routine that served, if one did
    std::string miss;  // why no routine wrote the first target (hoxRoutineMiss name)
};

// "status=...|path=...|note=..." for the results file.
std::string encodeCheck(const ImplCheck &c);

// Result of running a request twice, over targets prefilled with two
// different byte values, with canaries past every target.
struct CoveredRun {
    uint32_t untouchedBytes;  // bytes that kept the prefill (summed over targets)
    uint32_t totalBytes;
    bool outOfBounds;
    PathCounts path;          // counters over the two runs
    uint32_t routineMiss;     // the first target's report (hoxRoutineMiss)
    std::vector<std::vector<uint8_t>> outputs;  // one per target
};

// Every target buffer must have kCanaryBytes of room past surfaceBytes().
CoveredRun runCovered(const BenchRequest &request);

// Turns a covered run into a check: nothing / incomplete / out of bounds,
// else Ok with the path filled in.
ImplCheck coverageCheck(const CoveredRun &run, uint32_t targetCount);

uint32_t countDifferentBytes(const uint8_t *a, const uint8_t *b, size_t n);

// Order-independent comparison of the pixel values of two equally sized
// images (a same-format copy into another layout keeps every pixel value).
bool samePixelMultiset(const uint8_t *a, const uint8_t *b, size_t pixels, uint32_t bytesPerPixel);

// Compares a peer's output with HOX's, pixel by pixel, in the channels of
// `targetFormat`. Empty when identical; otherwise a short description:
// share of differing pixels, largest difference per channel, one example.
std::string describeDifference(uint32_t sourceFormat, const uint8_t *source,
                               uint32_t targetFormat, const uint8_t *hox, const uint8_t *peer,
                               size_t pixels, const char *peerName);

}  // namespace hoxbench
