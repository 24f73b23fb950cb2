#!/bin/bash
# Runs hox_bench (built by scripts/run-bench), keeps the raw results in
# build/bench/results.json and renders docs/benchmarks.md and
# docs/benchmarks.png from them.
#
# HOX_BENCH_FILTER      regular expression of benchmarks to run (default all)
# HOX_BENCH_REPETITIONS repetitions per benchmark, the median is reported (5)
# HOX_BENCH_MIN_TIME    seconds per repetition (0.1)
# HOX_BENCH_ONLY        text: check and time only conversion cases whose names hold it
# HOX_BENCH_RENDER_ONLY set to 1 to re-render the existing results only
# HOX_BENCH_CLOCK       real (default) or cpu: the clock the figures use; cpu
#                       leaves out time spent descheduled on a shared machine
# HOX_BENCH_ARCH        x86_64 for the x86-64 build against the 64-bit peers:
#                       build/bench/results-x86-64.json and
#                       docs/benchmarks-x86_64.md (and .png); a later run
#                       of the 32-bit build puts them in its chart's second
#                       panel
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/bench"
if [ "${HOX_BENCH_ARCH:-x86}" = x86_64 ]; then
    bin="$root/build/linux-x86_64-bench/bench/hox_bench"
    results="$out/results-x86-64.json" commitfile="$out/commit-x86-64.txt" doc="$root/docs/benchmarks-x86_64"
else
    bin="$root/build/linux-x86-bench/bench/hox_bench"
    results="$out/results.json" commitfile="$out/commit.txt" doc="$root/docs/benchmarks"
fi
mkdir -p "$out" "$root/docs"

if [ "${HOX_BENCH_RENDER_ONLY:-0}" != 1 ]; then
    args=(--benchmark_out="$results" --benchmark_out_format=json
          --benchmark_repetitions="${HOX_BENCH_REPETITIONS:-5}"
          --benchmark_min_time="${HOX_BENCH_MIN_TIME:-0.1}"
          --benchmark_report_aggregates_only=true
          # Repetitions of all benchmarks run in random order, so that load
          # from other processes spreads over all of them alike.
          --benchmark_enable_random_interleaving=true)
    if [ -n "${HOX_BENCH_FILTER:-}" ]; then args+=(--benchmark_filter="$HOX_BENCH_FILTER"); fi
    # One core for the whole run keeps caches warm and migrations out of it.
    pin=()
    if command -v taskset >/dev/null && taskset -c 1 true 2>/dev/null; then pin=(taskset -c 1); fi
    "${pin[@]}" "$bin" "${args[@]}"
    # The commit measured, kept beside the results for later re-renders.
    commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
    if ! git -C "$root" diff --quiet HEAD -- src include 2>/dev/null; then
        commit="$commit (with uncommitted changes)"
    fi
    echo "$commit" > "$commitfile"
fi

commit=$(cat "$commitfile" 2>/dev/null || echo unknown)

# Results of the x86-64 build, when a run made them, are the 32-bit chart's
# second panel.
extra=()
if [ "${HOX_BENCH_ARCH:-x86}" != x86_64 ] && [ -f "$out/results-x86-64.json" ]; then
    extra=(--results64 "$out/results-x86-64.json" --commit64 "$(cat "$out/commit-x86-64.txt" 2>/dev/null || echo unknown)")
fi
python3 "$root/bench/render.py" --commit "$commit" --clock "${HOX_BENCH_CLOCK:-real}" "${extra[@]}" "$results" "$doc.md" "$doc.png"
echo "hox bench: wrote ${results#$root/}, ${doc#$root/}.md, ${doc#$root/}.png"
