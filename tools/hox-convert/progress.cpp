/*
 * Keeps one status line on a terminal up to date by redrawing it over itself. startProgress
 * decides once whether anything is shown; showProgress then opens each step, showPercentage
 * refines it, and endProgress wipes the line so that later messages start on a clean one. The
 * state is tracked even when nothing is drawn.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace hoxconvert {

namespace {

void drawLine(Progress &progress) {
    // \033[K clears what a longer earlier line left on the right.
    if (progress.percent < 0)
        std::fprintf(stderr, "\rhox-convert: [%u/%u] %s\033[K", progress.step, progress.total,
                     progress.what);
    else
        std::fprintf(stderr, "\rhox-convert: [%u/%u] %s %d%%\033[K", progress.step,
                     progress.total, progress.what, progress.percent);
    std::fflush(stderr);
    progress.lineOpen = true;
}

}  // namespace

Progress startProgress(bool longWork, uint32_t totalSteps) {
    Progress progress;
    progress.shown = longWork && isatty(STDERR_FILENO) == 1;
    progress.total = totalSteps;
    return progress;
}

void showProgress(Progress &progress, uint32_t step, const char *what) {
    progress.step = step;
    progress.what = what;
    progress.percent = -1;
    if (progress.shown) drawLine(progress);
}

void showPercentage(Progress &progress, const char *what, uint32_t percent) {
    if (percent > 100) percent = 100;
    // Skips redrawing when the number is unchanged, so callers may report often. The names are
    // compared by pointer, so equal text at another address draws again.
    if (progress.what == what && progress.percent == int(percent)) return;
    progress.what = what;
    progress.percent = int(percent);
    if (progress.shown) drawLine(progress);
}

void endProgress(Progress &progress) {
    if (!progress.lineOpen) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    progress.lineOpen = false;
}

}  // namespace hoxconvert
