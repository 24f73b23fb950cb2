#!/usr/bin/env python3
"""Renders hox_bench's JSON results as docs/benchmarks.md and a chart of
HOX's time over the fastest peer's per case.

Standard library only; the chart is drawn by gnuplot. Every figure comes
from the results file: a benchmark that reported an error (HOX did not do
the work) is shown as not timed, never as a number.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

IMPLS = ["hox_generated", "hox_mmx", "hox_sse2", "hox_sse41", "hox_avx2", "hox_portable", "memcpy", "pixman",
         "libyuv"]
HOX_TIERS = ["hox_mmx", "hox_sse2", "hox_sse41", "hox_avx2"]
TIER_OF = {"hox_mmx": "mmx", "hox_sse2": "sse2", "hox_sse41": "sse41", "hox_avx2": "avx2"}
IMPL_TITLES = {
    "hox_generated": "HOX default tier",
    "hox_mmx": "HOX MMX",
    "hox_sse2": "HOX SSE2",
    "hox_sse41": "HOX SSE4.1",
    "hox_avx2": "HOX AVX2",
    "hox_portable": "HOX portable",
    "hox_portable_sse2": "HOX portable (SSE2 row functions)",
    "hox_portable_sse41": "HOX portable (SSE4.1 tier)",
    "memcpy": "memcpy",
    "pixman": "pixman",
    "libyuv": "libyuv",
}
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# Which of the benchmark's clocks the figures use: "real_time" (wall clock),
# or "cpu_time" (the benchmark thread's own time) on a machine shared with
# other work, where time spent descheduled would otherwise count.
CLOCK = "real_time"
MEMORY_BOUND = "4096"
# Tiled surfaces hold at most 2048 x 2048 pixels: their largest whole size.
LARGEST_TILED = "2048"


def is_tiled(case):
    return "_LINEAR_to_TILED" in case


def large_size(case):
    return LARGEST_TILED if is_tiled(case) else MEMORY_BOUND


# ---- Reading ---------------------------------------------------------------

def load(path):
    with open(path) as f:
        data = json.load(f)
    context = data.get("context", {})
    checks = {}
    for key, value in context.items():
        if key.startswith("check:"):
            fields = {}
            for part in value.split("|"):
                k, _, v = part.partition("=")
                fields[k] = v
            checks[key[len("check:"):]] = fields
    runs = {}
    order = []
    # Registration order (repetitions may have run in random order).
    benchmarks = sorted(data.get("benchmarks", []),
                        key=lambda b: (b.get("family_index", 0), b.get("per_family_instance_index", 0)))
    for b in benchmarks:
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            if name not in runs:
                order.append(name)
            runs[name] = {"error": b.get("error_message", "error")}
            continue
        kind = b.get("aggregate_name")
        # Prefer the median of repetitions; fall back to a single run.
        if kind not in (None, "median"):
            continue
        if name in runs and "error" not in runs[name] and kind is None and runs[name].get("median"):
            continue
        if name not in runs:
            order.append(name)
        runs[name] = {
            "ns": b[CLOCK] * UNIT_NS[b.get("time_unit", "ns")],
            "items_per_second": b.get("items_per_second"),
            "bytes_per_second": b.get("bytes_per_second"),
            "label": b.get("label", ""),
            "median": kind == "median",
            "repetitions": b.get("repetitions"),
        }
    return context, checks, runs, order


def repetitions(runs):
    counts = {r.get("repetitions") for r in runs.values() if r.get("repetitions")}
    return "/".join(str(c) for c in sorted(counts)) or "1"


# ---- Formatting --------------------------------------------------------------

def fmt_time(ns):
    if ns < 1e3:
        return "%.0f ns" % ns if ns >= 100 else "%.1f ns" % ns
    if ns < 1e6:
        us = ns / 1e3
        return "%.0f µs" % us if us >= 100 else "%.1f µs" % us
    ms = ns / 1e6
    return "%.0f ms" % ms if ms >= 100 else "%.2f ms" % ms


def fmt_ratio(r):
    return "%.2f×" % r if r < 10 else "%.1f×" % r


class Notes:
    """Numbered footnotes, each text once."""

    def __init__(self):
        self.texts = []

    def mark(self, text):
        if text not in self.texts:
            self.texts.append(text)
        return "[%d]" % (self.texts.index(text) + 1)


def describe_check(name, checks, runs):
    """Footnote text for a benchmark, or None when there is nothing to say."""
    check = checks.get(name, {})
    notes = []
    status = check.get("status", "")
    if status == "differs" or (status == "ok" and check.get("note")):
        notes.append(check.get("note", ""))
    label = runs.get(name, {}).get("label", "")
    if "while timing" in label:
        notes.append("path while timing differed from the checked one: " + label)
    path = check.get("path") or ""
    impl = name.split("/")[-1]
    if impl in TIER_OF and path == "routine" and check.get("tier") != TIER_OF[impl]:
        notes.append("this tier has no routine for the pair: the %s tier's routine served it"
                     % (check.get("tier") or "?").upper())
    if (impl in TIER_OF or impl == "hox_generated") and path and (not path.startswith("routine") or "portable" in path):
        if check.get("miss") == "PortableFaster" and not check.get("note"):
            notes.append("served by the portable path's rows, which the plan measured the faster form")
        elif not check.get("note"):
            notes.append("served by: %s, not by a generated routine" % check.get("path"))
    return "; ".join(n for n in notes if n) or None


def cell(name, runs, checks, notes, floor_ns):
    """Table cell: time and ratio to memcpy, with a footnote mark if any."""
    run = runs.get(name)
    if run is None:
        return "n/a"
    if "error" in run:
        return "not timed " + notes.mark(run["error"])
    text = fmt_time(run["ns"])
    if floor_ns:
        text += " (%s)" % fmt_ratio(run["ns"] / floor_ns)
    extra = describe_check(name, checks, runs)
    if extra:
        text += " " + notes.mark(extra)
    return text


def throughput_cell(name, runs, floor_ns):
    run = runs.get(name)
    if run is None:
        return "n/a"
    if "error" in run:
        return "not timed"
    mpx = (run.get("items_per_second") or 0) / 1e6
    text = "%.0f" % mpx if mpx >= 100 else "%.1f" % mpx
    if floor_ns:
        text += " (%.0f%%)" % (100.0 * floor_ns / run["ns"])
    return text


# ---- Structure of the results -----------------------------------------------

def conversion_cases(order):
    cases, sizes = [], []
    for name in order:
        parts = name.split("/")
        if len(parts) == 4 and parts[0] == "convert":
            if parts[1] not in cases:
                cases.append(parts[1])
            if parts[2] not in sizes:
                sizes.append(parts[2])
    sizes.sort(key=int)
    return cases, sizes


def conv(case, size, impl):
    return "convert/%s/%s/%s" % (case, size, impl)


def ns_of(runs, name):
    run = runs.get(name)
    if run is None or "error" in run:
        return None
    return run["ns"]


def routine_served(checks, name):
    return checks.get(name, {}).get("path") == "routine"


# ---- Targets -----------------------------------------------------------------

PEERS = ("pixman", "libyuv")


def reference_of(runs, case, size):
    """(time, name) of what a case is measured against: the fastest peer for a
    conversion, memcpy for copies and layout changes."""
    if "copy" in case or "LINEAR_to_TILED" in case:
        t = ns_of(runs, conv(case, size, "memcpy"))
        return (t, "memcpy") if t is not None else (None, None)
    best = None
    for peer in PEERS:
        t = ns_of(runs, conv(case, size, peer))
        if t is not None and (best is None or t < best[0]):
            best = (t, peer)
    return best or (None, None)


def ratio_of(runs, checks, case, size, impl):
    """(ratio, why): HOX's time over the reference's; why names a reason the
    figure does not count (no routine served, not timed)."""
    ref, _ = reference_of(runs, case, size)
    name = conv(case, size, impl)
    t = ns_of(runs, name)
    if t is None or ref is None:
        return None, runs.get(name, {}).get("error", "not run") if t is None else "no reference"
    why = None
    if not routine_served(checks, name):
        why = "served by the %s path" % checks.get(name, {}).get("path", "?")
    return t / ref, why


def ratio_table(runs, checks, cases, sizes, impl):
    rows = ["| case | reference | " + " | ".join(sizes) + " |",
            "|---|---|" + "---|" * len(sizes)]
    for case in cases:
        cells, refs = [], set()
        for size in sizes:
            if conv(case, size, impl) not in runs:
                cells.append("")
                continue
            r, why = ratio_of(runs, checks, case, size, impl)
            _, ref = reference_of(runs, case, size)
            if ref:
                refs.add(ref)
            if r is None:
                cells.append("—")
            else:
                cells.append(fmt_ratio(r) + (" (p)" if why else ""))
        rows.append("| %s | %s | %s |" % (case.replace("_", " "), "/".join(sorted(refs)), " | ".join(cells)))
    return rows


def target_lines(runs, checks, cases, impl="hox_generated"):
    """One line per target of the wide tiers, each met or missed with its ratios."""
    lines = []

    def verdict(ok):
        return "**met**" if ok else "**missed**"

    def check_all(items, text):
        parts, ok_all, any_measured = [], True, False
        for label, case, size, limit in items:
            r, why = ratio_of(runs, checks, case, size, impl)
            if r is None:
                parts.append("%s %s: not measured (%s)" % (label, size, why))
                ok_all = False
                continue
            any_measured = True
            ok = r <= limit and why is None
            ok_all = ok_all and ok
            parts.append("%s %s %s%s%s" % (label, size, fmt_ratio(r), "" if ok else " (missed)",
                                           " [" + why + "]" if why else ""))
        lines.append(text + ": " + ("%s; " % verdict(ok_all) if any_measured else "**missed**; ")
                     + ", ".join(parts))

    conversions = [("A8R8G8B8_to_R5G6B5", 0.6), ("A8R8G8B8_to_A1R5G5B5", 0.6),
                   ("A8R8G8B8_to_A4R4G4B4", 0.6), ("A8R8G8B8_to_B8G8R8", 0.6),
                   ("A8R8G8B8_to_A8B8G8R8", 0.6), ("R5G6B5_to_A8R8G8B8", 0.4),
                   ("A4R4G4B4_to_A8R8G8B8", 0.6), ("B8G8R8_to_A8R8G8B8", 0.6),
                   ("L8_to_A8R8G8B8", 0.6)]
    short = lambda case: case.replace("A8R8G8B8", "8888").replace("_to_", "→")
    check_all([(short(c), c, size, limit) for c, limit in conversions for size in ("256", "1024")],
              "Conversions at 256 and 1024 at most 0.6× the fastest peer's time (R5G6B5 to A8R8G8B8 0.4×)")
    check_all([(short(c), c, "4096", 0.7 if c == "R5G6B5_to_A8R8G8B8" else 1.0) for c, _ in conversions],
              "Conversions at 4096 at least as fast as the fastest peer (R5G6B5 to A8R8G8B8 0.7×)")
    check_all([("copy", "A8R8G8B8_copy", "256", 1.1), ("copy", "A8R8G8B8_copy", "1024", 1.1),
               ("copy", "A8R8G8B8_copy", "4096", 0.85)],
              "Same-format copies at most 1.1× memcpy at 256 and 1024, 0.85× at 4096")

    t = ns_of(runs, "overhead/rect_64x64_A8R8G8B8/%s" % impl)
    m = ns_of(runs, "overhead/rect_64x64_A8R8G8B8/memcpy")
    if t is None or m is None:
        lines.append("A 64 × 64 copy within 1.5× memcpy: **missed**; not measured")
    else:
        lines.append("A 64 × 64 copy within 1.5× memcpy: %s; %s" % (verdict(t / m <= 1.5), fmt_ratio(t / m)))

    def against_pixman(case, size, limit):
        t = ns_of(runs, conv(case, size, impl))
        p = ns_of(runs, conv(case, size, "pixman"))
        if t is None or p is None:
            return None
        return t / p

    parts, ok_all = [], True
    for c, _ in conversions:
        for size in ("16", "64"):
            r = against_pixman(c, size, 0.5)
            if r is None:
                continue
            why = None if routine_served(checks, conv(c, size, impl)) else "portable"
            ok = r <= 0.5
            ok_all = ok_all and ok
            parts.append("%s %s %s%s%s" % (short(c), size, fmt_ratio(r), "" if ok else " (missed)",
                                           " [" + why + "]" if why else ""))
    lines.append("16 × 16 and 64 × 64 conversions at most 0.5× pixman's time: %s; %s"
                 % (verdict(ok_all and bool(parts)), ", ".join(parts) or "not measured"))

    tiled = [(case.split("_")[0] + " " + case.split("_")[-1], case, size,
              1.5 if case == "L8_LINEAR_to_TILED_2K" else 1.3)
             for case in ("L8_LINEAR_to_TILED_4K", "L8_LINEAR_to_TILED_2K", "R5G6B5_LINEAR_to_TILED_4K",
                          "R5G6B5_LINEAR_to_TILED_2K", "A8R8G8B8_LINEAR_to_TILED_4K",
                          "A8R8G8B8_LINEAR_to_TILED_2K")
             for size in ("1024", "2048")]
    check_all(tiled, "LINEAR to TILED_4K and TILED_2K of 8-, 16- and 32-bit pixels within 1.3× memcpy "
                     "(8-bit TILED_2K 1.5×)")
    # pixman writes only LINEAR: its time for the same pixels is that of the LINEAR case.
    parts, ok_all = [], True
    for layout in ("TILED_4K", "TILED_2K"):
        case = "A8R8G8B8_to_R5G6B5_LINEAR_to_" + layout
        for size in ("256", "1024"):
            t = ns_of(runs, conv(case, size, impl))
            p = ns_of(runs, conv("A8R8G8B8_to_R5G6B5", size, "pixman"))
            if t is None or p is None:
                parts.append("%s %s: not measured" % (layout, size))
                ok_all = False
                continue
            why = None if routine_served(checks, conv(case, size, impl)) else "portable"
            ok = t / p <= 1.0
            ok_all = ok_all and ok
            parts.append("%s %s %s%s%s" % (layout, size, fmt_ratio(t / p), "" if ok else " (missed)",
                                           " [" + why + "]" if why else ""))
    lines.append("A8R8G8B8 to R5G6B5 into either tiled layout at least as fast as pixman's LINEAR conversion: "
                 "%s; %s" % (verdict(ok_all), ", ".join(parts)))
    rect = "rect/A8R8G8B8_to_R5G6B5_1366x768/"
    t, p = ns_of(runs, rect + impl), ns_of(runs, rect + "pixman")
    if t is None or p is None:
        lines.append("The 1366 × 768 conversion at most 0.8× pixman's: **missed**; not measured")
    else:
        path = checks.get(rect + impl, {}).get("path", "?")
        lines.append("The 1366 × 768 conversion at most 0.8× pixman's: %s; %s (path: %s)" % (
            verdict(t / p <= 0.8 and path == "routine"), fmt_ratio(t / p), path))

    gens = [(n, ns_of(runs, n)) for n in runs if n.startswith("codegen/generate_wide_routine/")]
    gens = [(n, t) for n, t in gens if t is not None]
    if gens:
        slowest = max(t for _, t in gens)
        lines.append("Generation of a wide routine under 50 µs: %s; %s" % (
            verdict(slowest < 50e3),
            ", ".join("%s %s" % (n.split("/")[2].upper(), fmt_time(t)) for n, t in gens)))
    else:
        lines.append("Generation of a wide routine under 50 µs: **missed**; not measured")
    return lines


# ---- Targets by tier setting ---------------------------------------------------

# The tier settings a target row is measured under: the HOX implementation
# that serves generated rows and the one that serves portable rows under
# each. SSE4.1 alone is HOX_DISABLE=avx2 on a processor with that tier.
SETTINGS = [
    ("default", "hox_generated", "hox_portable"),
    ("SSE4.1 alone", "hox_sse41", "hox_portable_sse41"),
    ("SSE2 alone", "hox_sse2", "hox_portable_sse2"),
    ("portable-only", "hox_portable", None),
]

BYTES_PER_PIXEL = {"L8": 1, "R5G6B5": 2, "A1R5G5B5": 2, "A4R4G4B4": 2, "B8G8R8": 3,
                   "A8R8G8B8": 4, "A8B8G8R8": 4}


def case_bytes(case, size):
    """(source, target) bytes of a square conversion case."""
    body = case.replace("_LINEAR_to_TILED_4K", "").replace("_LINEAR_to_TILED_2K", "")
    if body.endswith("_copy"):
        source = target = body[: -len("_copy")]
    elif "_to_" in body:
        source, target = body.split("_to_", 1)
    else:
        source = target = body
    pixels = int(size) ** 2
    return BYTES_PER_PIXEL[source] * pixels, BYTES_PER_PIXEL[target] * pixels


def streaming_rate(runs):
    """Bytes moved (read + written) per second by the faster streaming copy."""
    rates = [r["bytes_per_second"] for n, r in runs.items()
             if n.startswith("limit/streaming_copy") and "error" not in r and r.get("bytes_per_second")]
    return max(rates) if rates else None


# One row per target: label, what is timed (a function of the implementation
# name giving a benchmark name), the reference benchmark, whether the row is
# served by the portable path, and the targets for the default tier and
# without AVX2 (SSE4.1 alone and SSE2 alone).
def _conv(case, size):
    return lambda impl: conv(case, size, impl)


def _fixed(name):
    return lambda impl: name


def _suffix(prefix):
    return lambda impl: prefix + "/" + impl


TARGET_ROWS = [
    ("A8R8G8B8 → R5G6B5 256", _conv("A8R8G8B8_to_R5G6B5", "256"), conv("A8R8G8B8_to_R5G6B5", "256", "pixman"), False, 0.5, 0.7),
    ("A8R8G8B8 → R5G6B5 1024", _conv("A8R8G8B8_to_R5G6B5", "1024"), conv("A8R8G8B8_to_R5G6B5", "1024", "pixman"), False, 0.5, 0.7),
    ("A8R8G8B8 → R5G6B5 4096", _conv("A8R8G8B8_to_R5G6B5", "4096"), conv("A8R8G8B8_to_R5G6B5", "4096", "pixman"), False, 0.7, 0.8),
    ("R5G6B5 → A8R8G8B8 256", _conv("R5G6B5_to_A8R8G8B8", "256"), "peer:R5G6B5_to_A8R8G8B8/256", False, 0.2, 0.35),
    ("R5G6B5 → A8R8G8B8 1024", _conv("R5G6B5_to_A8R8G8B8", "1024"), "peer:R5G6B5_to_A8R8G8B8/1024", False, 0.3, 0.4),
    ("R5G6B5 → A8R8G8B8 4096", _conv("R5G6B5_to_A8R8G8B8", "4096"), "peer:R5G6B5_to_A8R8G8B8/4096", False, 0.4, 0.5),
    ("copy A8R8G8B8 4096 (memcpy)", _conv("A8R8G8B8_copy", "4096"), conv("A8R8G8B8_copy", "4096", "memcpy"), False, 0.72, 0.8),
    ("A8R8G8B8 → R5G6B5 1366 × 768", _suffix("rect/A8R8G8B8_to_R5G6B5_1366x768"), "rect/A8R8G8B8_to_R5G6B5_1366x768/pixman", False, 0.6, 0.8),
    ("copy A8R8G8B8 1366 × 768 (memcpy)", _suffix("rect/A8R8G8B8_copy_1366x768"), "rect/A8R8G8B8_copy_1366x768/memcpy", False, 1.05, 1.15),
    ("A8R8G8B8 → R5G6B5 16 × 16", _conv("A8R8G8B8_to_R5G6B5", "16"), conv("A8R8G8B8_to_R5G6B5", "16", "pixman"), False, 0.35, 0.6),
    ("A8R8G8B8 → R5G6B5 64 × 64", _conv("A8R8G8B8_to_R5G6B5", "64"), conv("A8R8G8B8_to_R5G6B5", "64", "pixman"), False, 0.4, 0.6),
    ("cached 32 × 1 copy (memcpy)", _suffix("overhead/one_tile_32x1_A8R8G8B8"), "overhead/one_tile_32x1_A8R8G8B8/memcpy", False, 3.0, 4.0),
    ("LINEAR → TILED_4K copy 32-bit 2048 (memcpy)", _conv("A8R8G8B8_LINEAR_to_TILED_4K", "2048"), conv("A8R8G8B8_LINEAR_to_TILED_4K", "2048", "memcpy"), False, 1.15, 1.3),
    ("LINEAR → TILED_4K copy 16-bit 2048 (memcpy)", _conv("R5G6B5_LINEAR_to_TILED_4K", "2048"), conv("R5G6B5_LINEAR_to_TILED_4K", "2048", "memcpy"), False, 1.15, 1.3),
    ("LINEAR → TILED_4K copy 8-bit 2048 (memcpy)", _conv("L8_LINEAR_to_TILED_4K", "2048"), conv("L8_LINEAR_to_TILED_4K", "2048", "memcpy"), False, 1.15, 1.3),
    ("LINEAR → TILED_2K copy 32-bit 2048 (memcpy)", _conv("A8R8G8B8_LINEAR_to_TILED_2K", "2048"), conv("A8R8G8B8_LINEAR_to_TILED_2K", "2048", "memcpy"), False, 1.15, 1.3),
    ("LINEAR → TILED_2K copy 8-bit 2048 (memcpy)", _conv("L8_LINEAR_to_TILED_2K", "2048"), conv("L8_LINEAR_to_TILED_2K", "2048", "memcpy"), False, 1.3, 1.5),
    ("A8R8G8B8 → R5G6B5 into TILED_2K 2048 (pixman LINEAR)", _conv("A8R8G8B8_to_R5G6B5_LINEAR_to_TILED_2K", "2048"), conv("A8R8G8B8_to_R5G6B5", "2048", "pixman"), False, 0.7, 1.0),
    ("A8R8G8B8 → R5G6B5 into TILED_4K 2048 (pixman LINEAR)", _conv("A8R8G8B8_to_R5G6B5_LINEAR_to_TILED_4K", "2048"), conv("A8R8G8B8_to_R5G6B5", "2048", "pixman"), False, 0.7, 1.0),
    ("portable-only A8R8G8B8 → R5G6B5 1024", _conv("A8R8G8B8_to_R5G6B5", "1024"), conv("A8R8G8B8_to_R5G6B5", "1024", "pixman"), True, 0.8, 1.0),
    ("portable-only R5G6B5 → A8R8G8B8 1024", _conv("R5G6B5_to_A8R8G8B8", "1024"), conv("R5G6B5_to_A8R8G8B8", "1024", "pixman"), True, 0.8, 1.0),
    ("nearest 0.5 into R5G6B5", _suffix("scaled/A8R8G8B8_to_R5G6B5/0.5"), "scaled/A8R8G8B8_to_R5G6B5/0.5/pixman", True, 0.5, 0.8),
    ("nearest 0.5 into A8R8G8B8", _suffix("scaled/A8R8G8B8_to_A8R8G8B8/0.5"), "scaled/A8R8G8B8_to_A8R8G8B8/0.5/pixman", True, 0.8, 1.0),
    ("64 × 64 repeated 16 × 16 into R5G6B5", _suffix("repeat/64x64_across_1024_A8R8G8B8_to_R5G6B5"), "repeat/64x64_across_1024_A8R8G8B8_to_R5G6B5/pixman", True, 0.5, 0.7),
    ("64 × 64 repeated 16 × 16 into A8R8G8B8", _suffix("repeat/64x64_across_1024_A8R8G8B8"), "repeat/64x64_across_1024_A8R8G8B8/pixman", True, 0.7, 0.9),
]


def reference_time(runs, reference):
    if reference.startswith("peer:"):
        case, size = reference[len("peer:"):].split("/")
        t, _ = reference_of(runs, case, size)
        return t
    return ns_of(runs, reference)


def served_by_routine(checks, runs, name):
    """False when the check or the label says a portable path served a
    benchmark that should have had a routine."""
    check = checks.get(name)
    if check is not None:
        return check.get("path") == "routine"
    label = runs.get(name, {}).get("label", "")
    return "routine" in label


def target_table(runs, checks):
    """Rows of (label, cells per setting), each cell 'ratio / target verdict'."""
    header = "| target | " + " | ".join(s for s, _, _ in SETTINGS) + " |"
    rows = [header, "|---|" + "---|" * len(SETTINGS)]
    met = missed = 0
    for label, timed, reference, portable_row, goal, goal_no_avx2 in TARGET_ROWS:
        ref = reference_time(runs, reference)
        cells = []
        for setting, generated_impl, portable_impl in SETTINGS:
            impl = portable_impl if portable_row else generated_impl
            if impl is None:
                cells.append("—")
                continue
            goal_here = goal if setting in ("default", "portable-only") else goal_no_avx2
            name = timed(impl)
            t = ns_of(runs, name)
            if t is None or ref is None:
                cells.append("not measured (target %s)" % fmt_ratio(goal_here).rstrip("×"))
                continue
            ratio = t / ref
            note = ""
            chosen_rows = False
            if not portable_row and impl != "hox_portable" and not served_by_routine(checks, runs, name):
                # The plan may give a target the row functions where they were
                # measured the faster form; that is the library's own choice
                # and counts by its time. So does a shape no routine can serve
                # (a rectangle that is not whole tiles and has no body of
                # whole tiles either): the portable path is its only form.
                # Any other portable service is a miss.
                miss = checks.get(name, {}).get("miss")
                chosen_rows = miss in ("PortableFaster", "NotWholeTiles")
                note = {"PortableFaster": " [rows, the faster form]",
                        "NotWholeTiles": " [portable path: no routine serves the shape]"}.get(miss, " [portable path]")
            ok = ratio <= goal_here and (not note or chosen_rows)
            if setting != "portable-only" or portable_row:
                met, missed = (met + 1, missed) if ok else (met, missed + 1)
            verdict = "met" if ok else "**missed**"
            if setting == "portable-only" and not portable_row:
                verdict = "for reference"
            cells.append("%s / %s %s%s" % (fmt_ratio(ratio), fmt_ratio(goal_here), verdict, note))
        rows.append("| %s | %s |" % (label, " | ".join(cells)))
    return rows, met, missed


def limit_rows(runs):
    """Large cases against the streaming limit: (S + T) bytes at the rate of
    the streaming copy, and each implementation's time as a fraction of it."""
    rate = streaming_rate(runs)
    if rate is None:
        return None, []
    impls = ["hox_generated", "hox_sse2", "hox_portable", "memcpy", "pixman", "libyuv"]
    rows = ["| case | bytes moved | limit | " + " | ".join(IMPL_TITLES[i] for i in impls) + " |",
            "|---|---|---|" + "---|" * len(impls)]
    cases, _ = conversion_cases([n for n in runs])
    for case in cases:
        size = large_size(case)
        if conv(case, size, "hox_generated") not in runs:
            continue
        source, target = case_bytes(case, size)
        moved = source + target
        limit = moved / rate * 1e9
        cells = []
        for impl in impls:
            name = conv(case, size, impl)
            t = ns_of(runs, name)
            if impl == "memcpy" and t is not None:
                # memcpy moves the target's bytes twice (read and written).
                cells.append("%s (%.0f%%)" % (fmt_time(t), 100.0 * (2 * target / rate * 1e9) / t))
            elif t is not None:
                cells.append("%s (%.0f%%)" % (fmt_time(t), 100.0 * limit / t))
            else:
                cells.append("—" if name not in runs else "not timed")
        rows.append("| %s %s | %.0f MiB | %s | %s |" % (case.replace("_", " "), size, moved / 2 ** 20,
                                                      fmt_time(limit), " | ".join(cells)))
    return rate, rows


# ---- The chart -----------------------------------------------------------------

# The bars of each case: the tier a host gets, one tier alone, the portable
# path alone; each as a ratio to the case's reference (the fastest peer, or
# memcpy for copies and layout changes).
CHART_IMPLS = ["hox_generated", "hox_sse2", "hox_portable"]
CHART_TITLES = {"hox_generated": "HOX default tier", "hox_sse2": "HOX SSE2 tier alone",
                "hox_portable": "HOX portable path only"}
# Three hues apart on the wheel, readable in grey too (dark, mid, light).
CHART_COLOURS = {"hox_generated": "#1b4f9c", "hox_sse2": "#e0801f", "hox_portable": "#9fd18b"}
CHART_SIZE = "1024"


def chart_rows(runs, checks, cases, size):
    """[(label, [ratio or None per CHART_IMPLS])] for the cases timed at size."""
    rows = []
    for case in cases:
        ratios = []
        for impl in CHART_IMPLS:
            r, _ = ratio_of(runs, checks, case, size, impl) if conv(case, size, impl) in runs else (None, None)
            ratios.append(r)
        if all(r is None for r in ratios):
            continue
        _, ref = reference_of(runs, case, size)
        label = case.replace("_LINEAR_to_", " into ").replace("_to_", " to ").replace("_", " ")
        rows.append(("%s (%s)" % (label, ref), ratios))
    return rows


def draw_chart(runs, checks, cases, png_path, size=CHART_SIZE, runs64=None, checks64=None, note="", note64=""):
    """HOX's time over the reference's per case, linear scale, 1.0 drawn as a
    line (below is better); a second panel for the x86-64 build when its
    results are given. Ratios above the panel's top are clipped and their
    value written on the bar."""
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        print("render: gnuplot not found, no chart drawn", file=sys.stderr)
        return False
    # Each panel names the run it shows: the two builds may be measured apart.
    panels = [("32-bit x86 (i386)", chart_rows(runs, checks, cases, size), note)]
    if runs64:
        cases64, _ = conversion_cases(list(runs64.keys()))
        rows64 = chart_rows(runs64, checks64 or {}, cases64, size)
        if rows64:
            panels.append(("x86-64", rows64, note64))
    panels = [(name, rows, run) for name, rows, run in panels if rows]
    if not panels:
        print("render: no results at the chart's size, no chart drawn", file=sys.stderr)
        return False
    with tempfile.TemporaryDirectory() as tmp:
        lines = [
            "set terminal pngcairo size 1500,%d font 'sans,10'" % (780 * len(panels)),
            "set output '%s'" % png_path,
            "set datafile missing '-'",
            "set style data histogram",
            "set style histogram clustered gap 1",
            "set style fill solid 0.95 border rgb '#444444'",
            "set boxwidth 0.9",
            "set grid ytics",
            "set key top left",
            "set ylabel \"HOX time / reference time (below 1.0: HOX faster)\"",
            "set xtics rotate by -55 left",
            "set bmargin 17",
            "set rmargin 16",
        ]
        if len(panels) > 1:
            lines.append("set multiplot layout %d,1" % len(panels))
        for index, (name, rows, run) in enumerate(panels):
            data = os.path.join(tmp, "panel%d.dat" % index)
            top = max([r for _, ratios in rows for r in ratios if r is not None] + [1.0])
            # A few slow cases would flatten every other bar: clip at 4x and
            # label what is clipped.
            ceiling = 4.0 if top > 4.0 else top * 1.1
            with open(data, "w") as f:
                f.write("# case " + " ".join(CHART_IMPLS) + "\n")
                for label, ratios in rows:
                    cells = ["-" if r is None else "%.4f" % min(r, ceiling) for r in ratios]
                    f.write('"%s" %s\n' % (label, " ".join(cells)))
            lines.append("unset label")
            for row, (_, ratios) in enumerate(rows):
                for col, r in enumerate(ratios):
                    if r is not None and r > ceiling:
                        x = row + (col - 1) * 0.25
                        lines.append("set label '%.1f' at %.2f,%.2f center rotate by 90 front font 'sans,8'"
                                     % (r, x, ceiling * 0.93))
            title = ("%s: HOX's time over the fastest peer's, %s×%s pixels (tiled cases: over memcpy), "
                     "linear scale" % (name, size, size))
            if run:
                title += "\\n" + run
            plots = []
            for col, impl in enumerate(CHART_IMPLS, start=2):
                first = "'%s' using %d:xtic(1)" % (data, col) if not plots else "'' using %d" % col
                plots.append("%s title '%s' lc rgb '%s'" % (first, CHART_TITLES[impl], CHART_COLOURS[impl]))
            plots.append("1.0 with lines dashtype 2 lw 2 lc rgb '#222222' title 'reference = 1.0'")
            lines += [
                "set title \"%s\"" % title,
                "set yrange [0:%.3f]" % ceiling,
                "plot " + ", \\\n     ".join(plots),
            ]
        if len(panels) > 1:
            lines.append("unset multiplot")
        script_path = os.path.join(tmp, "chart.gp")
        with open(script_path, "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([gnuplot, script_path], check=True)
    return True


# ---- The document ----------------------------------------------------------------

def render(context, checks, runs, order, commit, png_name):
    cases, sizes = conversion_cases(order)
    notes = Notes()
    out = []
    w = out.append
    w("# HOX benchmarks")
    w("")
    w("Generated by `make bench` (bench/render.sh) from build/bench/results.json; do not edit by hand.")
    w("")
    caches = ", ".join("L%d%s %d KiB" % (c["level"], {"Data": "d", "Instruction": "i"}.get(c["type"], ""),
                                         c["size"] // 1024) for c in context.get("caches", []))
    w("Run of %s at HOX commit %s, on %s CPUs at %s MHz (%s); load average %s. "
      "Each figure is the median of %s repetitions, run in random order across all benchmarks; the "
      "whole run is pinned to one core. Times are %s." % (
          context.get("date", "?"), commit, context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
          caches, ", ".join("%.2f" % x for x in context.get("load_avg", [])), repetitions(runs),
          "the benchmark thread's CPU time (time spent descheduled by other work on the machine left out)"
          if CLOCK == "cpu_time" else "wall-clock times"))
    w("")
    w("Every case is checked once before it is timed: HOX's generated and portable outputs must cover the "
      "whole target, write nothing past it and equal each other; same-format copies must hold the source's "
      "pixels; peers' outputs are compared with HOX portable's and differences are footnoted. A path that "
      "did not do the work is shown as *not timed*, with the reason.")
    w("")
    hox_names = [n for n in order if "/hox_" in n]
    not_timed = [n for n in hox_names if "error" in runs.get(n, {})]
    if hox_names:
        if not_timed:
            too_large = [n for n in not_timed
                         if n.startswith("convert/") and is_tiled(n.split("/")[1])
                         and int(n.split("/")[2]) > int(LARGEST_TILED)]
            text = ("**%d of %d HOX benchmarks were not timed because HOX did not do the work** (see the notes)"
                    % (len(not_timed), len(hox_names)))
            if too_large:
                text += ("; %d of them are tiled targets larger than %s×%s, more than a tiled layout addresses"
                         % (len(too_large), LARGEST_TILED, LARGEST_TILED))
            w(text + ".")
        else:
            w("All %d HOX benchmarks passed their checks and were timed." % len(hox_names))
        w("")
    if context.get("peers"):
        w("Peers as installed from Debian for i386, called through their public APIs: %s." % context["peers"])
        w("")

    # memcpy at the head.
    w("## memcpy, the physical floor")
    w("")
    w("memcpy of the same number of bytes as each target; here for 4-byte targets (the A8R8G8B8 copy):")
    w("")
    w("| size | bytes | time | bandwidth |")
    w("|---|---|---|---|")
    for size in sizes:
        run = runs.get(conv("A8R8G8B8_copy", size, "memcpy"))
        if run and "error" not in run:
            w("| %s×%s | %.1f MiB | %s | %.1f GB/s |" % (size, size, int(size) ** 2 * 4 / 2 ** 20,
                                                      fmt_time(run["ns"]), run["bytes_per_second"] / 1e9))
    w("")

    # The main table.
    w("## Conversions and layouts: time, and ratio to memcpy's time")
    w("")
    w("Source always LINEAR. Lower is better; memcpy is 1.00×. Tiled cases also run at 2048×2048, the largest "
      "surface the tiled layouts address (they use bits 0-10 of x and y).")
    w("")
    w("| case | size | %s |" % " | ".join(IMPL_TITLES[i] for i in IMPLS))
    w("|---|---|%s" % ("---|" * len(IMPLS)))
    for case in cases:
        for size in sizes:
            if not any(conv(case, size, impl) in runs for impl in IMPLS):
                continue
            floor = ns_of(runs, conv(case, size, "memcpy"))
            cells = [cell(conv(case, size, impl), runs, checks, notes, floor) for impl in IMPLS]
            w("| %s | %s | %s |" % (case.replace("_", " "), size, " | ".join(cells)))
    w("")

    w("## Throughput: megapixels per second (percentage of memcpy's bandwidth)")
    w("")
    w("| case | size | %s |" % " | ".join(IMPL_TITLES[i] for i in IMPLS))
    w("|---|---|%s" % ("---|" * len(IMPLS)))
    for case in cases:
        for size in sizes:
            if not any(conv(case, size, impl) in runs for impl in IMPLS):
                continue
            floor = ns_of(runs, conv(case, size, "memcpy"))
            cells = [throughput_cell(conv(case, size, impl), runs, floor) for impl in IMPLS]
            w("| %s | %s | %s |" % (case.replace("_", " "), size, " | ".join(cells)))
    w("")
    w("![HOX's time over the fastest peer's at %s×%s per case, default tier, SSE2 tier and portable path](%s)"
      % (CHART_SIZE, CHART_SIZE, png_name))
    w("")

    # Small work.
    small = [n for n in order if n.startswith("overhead/")]
    if small:
        w("## Small work: per-call overhead")
        w("")
        w("A8R8G8B8 LINEAR to A8R8G8B8 LINEAR, time per call.")
        w("")
        columns = ["hox_generated"] + [t for t in HOX_TIERS if any(n.endswith("/" + t) for n in small)] + \
                  ["hox_portable", "memcpy"]
        w("| case | " + " | ".join(IMPL_TITLES.get(c, c) for c in columns) + " |")
        w("|---|" + "---|" * len(columns))
        for what in dict.fromkeys(n.split("/")[1] for n in small):
            floor = ns_of(runs, "overhead/%s/memcpy" % what)
            cells = [cell("overhead/%s/%s" % (what, impl), runs, checks, notes, floor)
                     for impl in columns]
            w("| %s | %s |" % (what.replace("_", " "), " | ".join(cells)))
        w("")

    rects = [n for n in order if n.startswith("rect/")]
    if rects:
        w("## A rectangle that is not whole tiles: 1366 × 768")
        w("")
        # One table per case: the conversion against pixman, the copy against memcpy.
        for what in dict.fromkeys(n.split("/")[1] for n in rects):
            names = [n for n in rects if n.split("/")[1] == what]
            reference = [n for n in names if n.endswith("/pixman") or n.endswith("/memcpy")]
            w("%s:" % what.replace("_1366x768", "").replace("_to_", " to ").replace("_copy", " copy"))
            w("")
            w("| %s |" % " | ".join(n.split("/")[-1] for n in names))
            w("|%s" % ("---|" * len(names)))
            floor = ns_of(runs, reference[0]) if reference else None
            w("| %s |" % " | ".join(cell(n, runs, checks, notes, floor) for n in names))
            w("")
        w("Ratios in brackets are to the reference's time (pixman for the conversion, memcpy for the copy).")
        w("")

    multi = [n for n in order if n.startswith("multi/")]
    if multi:
        what = multi[0].split("/")[1]
        w("## One request, eight targets")
        w("")
        w("A8R8G8B8 1024×1024 source into R5G6B5, A1R5G5B5, A4R4G4B4, B8G8R8, A8B8G8R8, L4A4, L8 and "
          "A8R8G8B8 targets in one call; memcpy copies the same total of target bytes.")
        w("")
        w("| HOX generated | HOX portable | memcpy |")
        w("|---|---|---|")
        floor = ns_of(runs, "multi/%s/memcpy" % what)
        w("| %s |" % " | ".join(cell("multi/%s/%s" % (what, impl), runs, checks, notes, floor)
                               for impl in ("hox_generated", "hox_portable", "memcpy")))
        path = checks.get("multi/%s/hox_generated" % what, {}).get("path")
        if path:
            w("")
            w("Path of the generated request: %s." % path)
        w("")

    scaled = [n for n in order if (n.startswith("scaled/") or n.startswith("repeat/")) and n.endswith("/hox_portable")]
    if scaled:
        w("## Scaled and repeated targets")
        w("")
        w("The portable general path (2048×2048 A8R8G8B8 source scaled by the factor into a square target, or "
          "a 64×64 source repeated across 1024×1024) against pixman's PIXMAN_OP_SRC with a nearest-filter "
          "scale transform, or with PIXMAN_REPEAT_NORMAL. The two sample different pixels, so their bytes "
          "are not compared; HOX's output is checked against its unit-by-unit walk before timing. Ratio: "
          "HOX's time over pixman's.")
        w("")
        w("| case | HOX portable | pixman | ratio |")
        w("|---|---|---|---|")
        for n in scaled:
            base = n[: -len("/hox_portable")]
            hox, peer = runs.get(n, {}), runs.get(base + "/pixman", {})
            if "error" in hox or "ns" not in hox or "ns" not in peer:
                w("| %s | not timed | | |" % base)
                continue
            w("| %s | %s | %s | %.2f |" % (base.replace("_", " "), fmt_time(hox["ns"]), fmt_time(peer["ns"]),
                                           hox["ns"] / peer["ns"]))
        w("")

    cache = [n for n in order if n.startswith("cache/") or n.startswith("codegen/")]
    if cache:
        w("## Routine cache and generation")
        w("")
        w("| benchmark | time | what the counters saw |")
        w("|---|---|---|")
        for n in cache:
            run = runs[n]
            if "error" in run:
                w("| %s | not timed | %s |" % (n, run["error"]))
            else:
                w("| %s | %s | %s |" % (n, fmt_time(run["ns"]), run.get("label", "")))
        w("")
        w("cache/hit_transfer is a whole transfer of 128 pixels whose lookup hits; cache/miss_generate is the "
          "same transfer on a full cache under a key that was just evicted, so each call misses, generates "
          "a routine and evicts one. cache/lookup_hit, cache/lookup_miss_full_cache and codegen/generate_routine "
          "call the core's cache and generator directly; a direct generation "
          "includes making the code executable and releasing it.")
        w("")

    w("## Ratios to the reference: the fastest peer, or memcpy for copies and layouts")
    w("")
    w("HOX's time over the reference's at each size; below 1.00× HOX is faster. (p): no routine of "
      "the tier served the case (the portable path did). One table per tier setting.")
    w("")
    for impl in ["hox_generated"] + HOX_TIERS:
        if not any(n.endswith("/" + impl) for n in runs):
            continue
        w("### %s" % IMPL_TITLES[impl])
        w("")
        for row in ratio_table(runs, checks, cases, sizes, impl):
            w(row)
        w("")

    w("## Targets")
    w("")
    w("For the default tier (%s):" % (checks.get(conv("A8R8G8B8_to_R5G6B5", "1024", "hox_generated"), {})
                                      .get("tier", "?").upper()))
    w("")
    for line in target_lines(runs, checks, cases):
        w("- " + line)
    w("")
    if any(n.endswith("/hox_sse2") for n in runs):
        w("For the SSE2 tier alone:")
        w("")
        for line in target_lines(runs, checks, cases, "hox_sse2"):
            w("- " + line)
        w("")

    rows, met, missed = target_table(runs, checks)
    w("## Targets by tier setting")
    w("")
    w("HOX's time over the reference's (pixman, the fastest peer, or memcpy as the row says), then the target "
      "and whether it is met. Default: the tier the library chose here; SSE4.1 alone and SSE2 alone: that tier "
      "with the higher ones switched off, measured against the targets without AVX2; portable-only: the "
      "portable path on the default tier's row functions (for rows of the generated path, for reference "
      "against the default target). Rows the portable path serves are measured on each tier's row functions. "
      "%d met, %d missed." % (met, missed))
    w("")
    for row in rows:
        w(row)
    w("")
    rate, lrows = limit_rows(runs)
    if rate is not None:
        w("## Large surfaces against the streaming limit")
        w("")
        w("A copy with non-temporal stores over 64 MiB (the faster of an SSE2 and an AVX2 loop) moves %.1f GB/s "
          "(bytes read plus bytes written). A "
          "transfer of S source and T target bytes can take no less than (S + T) at that rate: the limit. "
          "Each time is followed by the limit as a percentage of it (100%% = at the limit); memcpy's by that "
          "of its own bytes (the target's, read and written)." % (rate / 1e9))
        w("")
        for row in lrows:
            w(row)
        w("")

    if notes.texts:
        w("## Notes")
        w("")
        for i, text in enumerate(notes.texts, start=1):
            w("%d. %s" % (i, text))
        w("")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--commit", default="unknown")
    ap.add_argument("--clock", choices=["real", "cpu"], default="real")
    ap.add_argument("results")
    ap.add_argument("markdown")
    ap.add_argument("png")
    ap.add_argument("--results64", help="hox_bench results of the x86-64 build: a second chart panel")
    ap.add_argument("--commit64", default="", help="the HOX commit of the x86-64 results")
    args = ap.parse_args()
    global CLOCK
    CLOCK = args.clock + "_time"
    context, checks, runs, order = load(args.results)
    cases, _ = conversion_cases(order)
    text = render(context, checks, runs, order, args.commit, os.path.basename(args.png))
    with open(args.markdown, "w") as f:
        f.write(text)
    rows, met, missed = target_table(runs, checks)
    print("\n".join(rows))
    print("targets: %d met, %d missed" % (met, missed))
    rate, lrows = limit_rows(runs)
    if rate is not None:
        print("\nstreaming limit %.1f GB/s moved" % (rate / 1e9))
        print("\n".join(lrows))
    runs64 = checks64 = None
    note64 = ""
    if args.results64 and os.path.exists(args.results64):
        context64, checks64, runs64, _ = load(args.results64)
        note64 = "HOX commit %s, run of %s" % (args.commit64 or "unknown", context64.get("date", "an unknown date"))
    note = "HOX commit %s, run of %s" % (args.commit, context.get("date", "an unknown date"))
    draw_chart(runs, checks, cases, args.png, runs64=runs64, checks64=checks64, note=note, note64=note64)


if __name__ == "__main__":
    main()
