#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace hoxconvert {

Progress startProgress(bool longWork, uint32_t totalSteps) {
    Progress progress;
    progress.shown = longWork && isatty(STDERR_FILENO) == 1;
    progress.total = totalSteps;
    return progress;
}

void showProgress(Progress &progress, uint32_t step, const char *what) {
    if (!progress.shown) return;
    // \033[K clears what a longer earlier line left on the right.
    std::fprintf(stderr, "\rhox-convert: [%u/%u] %s\033[K", step, progress.total, what);
    std::fflush(stderr);
    progress.lineOpen = true;
}

void endProgress(Progress &progress) {
    if (!progress.lineOpen) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    progress.lineOpen = false;
}

}  // namespace hoxconvert
