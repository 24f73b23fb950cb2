// A progress line on stderr for long work, shown only when stderr is a
// terminal; each update rewrites the line in place: the step, its name and,
// for steps that report it, how much of the step is done.
#pragma once

#include <cstdint>

namespace hoxconvert {

struct Progress {
    bool shown = false;     // stderr is a terminal and the work is long
    bool lineOpen = false;  // a line has been written and not yet ended
    uint32_t total = 0;     // steps of the work
    uint32_t step = 0;      // the current step, from 1
    const char *what = "";  // its name
    int percent = -1;       // the last percentage shown in this step, or -1
};

// Images of more than this many pixels count as long work.
constexpr uint64_t longWorkPixels = 4ull << 20;

Progress startProgress(bool longWork, uint32_t totalSteps);
void showProgress(Progress &progress, uint32_t step, const char *what);
// Shows the part of the current step that is done (0 to 100), when it has
// changed.
void showPercentage(Progress &progress, const char *what, uint32_t percent);
void endProgress(Progress &progress);

}  // namespace hoxconvert
