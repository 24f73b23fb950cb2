// A progress line on stderr for long work, shown only when stderr is a
// terminal; each update rewrites the line in place.
#pragma once

#include <cstdint>

namespace hoxconvert {

struct Progress {
    bool shown = false;     // stderr is a terminal and the work is long
    bool lineOpen = false;  // a line has been written and not yet ended
    uint32_t total = 0;     // steps of the work
};

// Images of this many pixels or more count as long work.
constexpr uint64_t longWorkPixels = 4ull << 20;

Progress startProgress(bool longWork, uint32_t totalSteps);
void showProgress(Progress &progress, uint32_t step, const char *what);
void endProgress(Progress &progress);

}  // namespace hoxconvert
