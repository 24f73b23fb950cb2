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
# HOX_BENCH_ARCH        x86_64 for the x86-64 build against the 64-bit peers:
#                       build/bench-x86_64/results.json, docs/benchmarks-x86_64.*
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${HOX_BENCH_ARCH:-x86}" = x86_64 ]; then
    bin="$root/build/linux-x86_64-bench/bench/hox_bench"
    out="$root/build/bench-x86_64"
    doc="$root/docs/benchmarks-x86_64"
else
    bin="$root/build/linux-x86-bench/bench/hox_bench"
    out="$root/build/bench"
    doc="$root/docs/benchmarks"
fi
mkdir -p "$out" "$root/docs"

if [ "${HOX_BENCH_RENDER_ONLY:-0}" != 1 ]; then
    args=(--benchmark_out="$out/results.json" --benchmark_out_format=json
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
    echo "$commit" > "$out/commit.txt"
fi

commit=$(cat "$out/commit.txt" 2>/dev/null || echo unknown)

python3 "$root/bench/render.py" --commit "$commit" "$out/results.json" "$doc.md" "$doc.png"
echo "hox bench: wrote ${out#$root/}/results.json, ${doc#$root/}.md, ${doc#$root/}.png"
