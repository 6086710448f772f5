#!/usr/bin/python3
"""Measures what the library costs its host and writes docs/performance.md's tables.

    bench/report.py                 # build build/bench, measure, print the tables
    bench/report.py --write         # the same, then rewrite the tables and figures in docs/
    bench/report.py --write --callgrind --cpu 13    # as docs/performance.md was made

Builds the bench preset (cmake --preset bench; cmake --build), then runs every benchmark
executable in one session, in rounds: each round runs each executable once, in a shuffled
order, with its benchmarks in random order (--benchmark_enable_random_interleaving), so
that a slow spell of the machine spreads over every benchmark instead of falling on one
side of a comparison. Every figure is a median over the rounds, every ratio a ratio of two
such medians from the same session. The raw JSON of each run is kept in
BUILD_DIR/bench/results/ for a closer look.

With --write, the tables between the "report.py" markers of docs/performance.md are
replaced (with --only, just those of the executables measured, so that one section can be
measured alone: `--only EngineBenchmark` writes the engine's section and its figure), and the figures are drawn as SVG into docs/images/ with Debian's
python3-matplotlib (installed by tools/setup/install-packages.sh when it is missing).
This is Debian's Python (/usr/bin/python3), where that package installs.
"""

import argparse
import datetime
import json
import os
import pathlib
import random
import re
import shutil
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "performance.md"
IMAGES = ROOT / "docs" / "images"

BENCHMARKS = [
    "FacadeOverheadBenchmark",
    "ConversionBenchmark",
    "GatheringBenchmark",
    "PassThroughBenchmark",
    "EngineBenchmark",
]

# The conversion benchmark's runs are read in either of two namings:
#   BM_Convert/DIRECTION/INPUT/VARIANT   (direction toUtf8 or toUtf16)
#   DIRECTION/VARIANT/INPUT              (direction ToUtf8 or ToUtf16)
# The first variant of each list that it has is the one the targets judge: the library's
# public conversion returning a new string, and iconv doing the same (a descriptor kept
# open, a new string built from its output).
PUBLIC_CONVERSION = ["oneShot", "helper", "library"]
ICONV_BASELINE = ["iconvString", "iconv"]
DIRECTIONS = {"toUtf8": "UTF-16 to UTF-8", "toUtf16": "UTF-8 to UTF-16"}
INPUTS = {"ascii64k": "64 KiB ASCII", "mixed64k": "64 KiB mixed text", "cjk64k": "64 KiB mostly CJK",
          "name16": "a 16-character name", "nonAsciiName16": "a 16-character non-ASCII name"}
# The other libraries that the conversion benchmark measures when the build finds them.
ANCHORS = ("simdutf", "icu", "iconv")

GATHERING_SIZES = [10, 100, 1000, 10000, 100000, 1000000]
GATHERING_JUDGED = [1000, 10000, 100000, 1000000]


# --- Running ----------------------------------------------------------------------------


def build(build_dir, jobs):
    if not (build_dir / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True)
    subprocess.run(["cmake", "--build", str(build_dir), "-j", str(jobs)], cwd=ROOT, check=True)


# Runs its threads on several cores: never pinned to one.
MULTI_THREADED = {"PassThroughBenchmark"}


def run_once(binary, min_time, cpu, out):
    command = ["taskset", "-c", str(cpu)] if cpu is not None and binary.name not in MULTI_THREADED else []
    command += [
        str(binary),
        "--benchmark_enable_random_interleaving=true",
        f"--benchmark_out={out}",
        "--benchmark_out_format=json",
    ]
    if min_time:
        command.append(f"--benchmark_min_time={min_time}")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    with open(out) as file:
        return [b for b in json.load(file)["benchmarks"] if b.get("run_type") == "iteration"]


def load(names, results_dir):
    """As measure, from the JSON files that an earlier measure left in results_dir."""
    samples = {name: {} for name in names}
    for name in names:
        files = sorted(results_dir.glob(f"{name}.*.json"))
        if not files:
            sys.exit(f"no results of {name} in {results_dir}")
        for path in files:
            with open(path) as file:
                for entry in json.load(file)["benchmarks"]:
                    if entry.get("run_type") == "iteration":
                        samples[name].setdefault(entry["run_name"], []).append(entry)
    return samples


def measure(build_dir, names, rounds, min_time, cpu, results_dir):
    """name of executable -> run name -> list of the runs' entries, one per round."""
    for stale in list(results_dir.glob("*.json")) + [results_dir / "session.txt"]:
        if not stale.exists():
            continue
        stale.unlink()
    samples = {name: {} for name in names}
    order = list(names)
    for round_number in range(rounds):
        random.shuffle(order)
        for name in order:
            print(f"round {round_number + 1}/{rounds}: {name}", file=sys.stderr)
            out = results_dir / f"{name}.{round_number + 1}.json"
            for entry in run_once(build_dir / "bench" / name, min_time, cpu, out):
                samples[name].setdefault(entry["run_name"], []).append(entry)
    return samples


class Medians:
    """Medians over the rounds of one executable's runs."""

    def __init__(self, runs):
        self.runs = runs

    def has(self, name):
        return name in self.runs

    def value(self, name, key="real_time"):
        entries = self.runs[name]
        values = []
        for entry in entries:
            value = entry[key]
            if key in ("real_time", "cpu_time"):
                value *= {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
            values.append(value)
        return statistics.median(values)

    def ns(self, name):
        return self.value(name)

    def per_line_ns(self, name):
        return self.value(name, "per_line") * 1e9


def collected(command, options=()):
    """The instructions that callgrind counts running `command`."""
    if shutil.which("valgrind") is None:
        subprocess.run([str(ROOT / "tools" / "setup" / "install-packages.sh"), "valgrind"], check=True)
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *options, *command],
                         check=True, capture_output=True, text=True)
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def instructions_per_call(build_dir, results_dir, low=2000, high=12000):
    """way -> instructions per SetCriterionValue (or inline way), counted by callgrind."""
    binary = build_dir / "bench" / "FacadeOverheadBenchmark"
    ways = subprocess.run([str(binary), "--benchmark_list_tests"], check=True, capture_output=True,
                          text=True).stdout.split()
    counts = {}
    for way in ways:
        totals = []
        for calls in (low, high):
            print(f"callgrind: {way} x {calls}", file=sys.stderr)
            totals.append(collected([str(binary), "--calls", way, str(calls)]))
        counts[way] = (totals[1] - totals[0]) / (high - low)
    (results_dir / "callgrind.json").write_text(json.dumps(counts, indent=1) + "\n")
    return counts


# --- Tables -----------------------------------------------------------------------------


def markdown(header, rows, align=None):
    align = align or ["---"] * len(header)
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(align) + "|"]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def verdict(met):
    return "yes" if met else "**no**"


def conversion_runs(medians):
    """(direction, input, variant) -> run name, in the order the benchmark registered them."""
    runs = {}
    for name in medians.runs:
        parts = name.split("/")
        if len(parts) == 4 and parts[0] == "BM_Convert":
            direction, text, variant = parts[1:]
        elif len(parts) == 3 and parts[0] in ("ToUtf8", "ToUtf16"):
            direction, variant, text = parts
            direction = direction[0].lower() + direction[1:]
        else:
            continue
        text = "name16" if text == "names16" else text
        runs[(direction, text, variant)] = name
    return runs


def variant_order(variant):
    """The library's public form first, iconv last, the others in between."""
    if variant in PUBLIC_CONVERSION:
        return (0, PUBLIC_CONVERSION.index(variant), variant)
    for index, anchor in enumerate(ANCHORS):
        if variant.startswith(anchor):
            return (3, index, variant)
    kernels = ["portable", "ssse3", "avx2"]
    if variant in kernels:
        return (2, kernels.index(variant), variant)
    return (1, 0, variant)


def pick(runs, direction, variants, text):
    for variant in variants:
        if (direction, text, variant) in runs:
            return runs[(direction, text, variant)]
    return None


def issue_table(m):
    """The targets, with what this run measured. Returns (markdown, list of facts)."""
    rows = []
    conversion = m["ConversionBenchmark"]
    runs = conversion_runs(conversion)
    for text, targets in [("ascii64k", {"toUtf8": (25, "5x"), "toUtf16": (30, "18x")}),
                          ("mixed64k", {"toUtf8": (3, "2x"), "toUtf16": (3, "2x")}),
                          ("name16", {"toUtf8": (4, "2.6x"), "toUtf16": (4, "2.6x")})]:
        for direction, (target, before) in targets.items():
            ours = pick(runs, direction, PUBLIC_CONVERSION, text)
            theirs = pick(runs, direction, ICONV_BASELINE, text)
            if ours is None or theirs is None:
                rows.append((f"`Helper::Convert` {DIRECTIONS[direction]}, {INPUTS[text]}, over `iconv`",
                             before, f"at least {target}x", "not measured", "", "**no**"))
                continue
            speedup = conversion.ns(theirs) / conversion.ns(ours)
            first = conversion.runs[ours][0]
            allocations = next((f"{conversion.value(ours, key):.3g}" for key in ("allocs", "allocs_per_call")
                                if key in first), "")
            rows.append((
                f"`Helper::Convert` {DIRECTIONS[direction]}, {INPUTS[text]}, over `iconv`"
                f" (`{ours}` against `{theirs}`: {fmt_time(conversion.ns(ours))} against"
                f" {fmt_time(conversion.ns(theirs))})",
                before, f"at least {target}x", f"{speedup:.1f}x", allocations, verdict(speedup >= target)))

    facade = m["FacadeOverheadBenchmark"]
    for case, label, target, before in [
        ("no_logger", "`SetCriterionValue`, no logger, over the direct core sequence (a)", 1.8, "about 4x"),
        ("logger", "`SetCriterionValue`, with a logger, over (a)", 3.5, "about 6x"),
        ("three_lines", "`SetCriterionValue`, logger, 3 gathered lines, over (a) with 3 lines", 7, "about 9x"),
    ]:
        ours = facade.ns(f"SetCriterionValue/{case}/facade")
        direct = facade.ns(f"SetCriterionValue/{case}/direct")
        allocations = facade.value(f"SetCriterionValue/{case}/facade", "allocs_per_call")
        rows.append((f"{label} ({ours:.1f} ns against {direct:.1f} ns)", before, f"at most {target}x",
                     f"{ours / direct:.2f}x", f"{allocations:.3g}", verdict(ours / direct <= target)))
    for case, label in [("no_logger", "no logger"), ("logger", "a logger"),
                        ("three_lines", "a logger and 3 gathered lines")]:
        allocations = facade.value(f"SetCriterionValue/{case}/facade", "allocs_per_call")
        rows.append((f"`SetCriterionValue(u\"SixteenCharName_\", 1)`, {label}: heap allocations per call",
                     "1 or more", "0", f"{allocations:.3g}", f"{allocations:.3g}", verdict(allocations == 0)))

    gathering = m["GatheringBenchmark"]
    for lines in GATHERING_JUDGED:
        ours = gathering.per_line_ns(f"BM_GatherOneEvent/{lines}")
        floor = gathering.per_line_ns(f"BM_GatherOneEventFloor/{lines}")
        allocations = gathering.value(f"BM_GatherOneEvent/{lines}", "allocs_per_event")
        before = "about 4.7x (210 / 45 ns)" if lines == 1000000 else ""
        rows.append((f"gathering {thousands(lines)} lines, per line, over its floor"
                     f" ({ours:.1f} ns against {floor:.1f} ns)",
                     before, "at most 1.3x", f"{ours / floor:.2f}x",
                     f"{allocations:.3g} per event", verdict(ours / floor <= 1.3)))
    worst, worst_lines = max((gathering.value(f"BM_PeakMemoryPerEntryByte/{k}", "peak_per_entry_byte"), k)
                             for k in GATHERING_SIZES)
    rows.append((f"gathering, peak heap over the entry's UTF-8 size B, worst of 10 to 10^6 lines"
                 f" (at {worst_lines} lines)", "", "at most 3.5B + a constant", f"{worst:.2f}B", "",
                 verdict(worst <= 3.5)))
    header = ["path (public)", "before (the issue)", "target", "measured", "allocations per call", "met"]
    return markdown(header, rows, ["---", "---", "---", "---:", "---:", "---"])


def thousands(number):
    return f"{number:,}".replace(",", " ")


def fmt_time(value):
    for scale, unit in [(1e9, "s"), (1e6, "ms"), (1e3, "us")]:
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value:.3g} ns"


def conversion_table(m):
    conversion = m["ConversionBenchmark"]
    runs = conversion_runs(conversion)
    rows = []
    for direction in DIRECTIONS:
        for text in INPUTS:
            baseline = pick(runs, direction, ICONV_BASELINE, text)
            for (d, t, variant), name in sorted(runs.items(), key=lambda item: variant_order(item[0][2])):
                if (d, t) != (direction, text):
                    continue
                time = conversion.ns(name)
                first = conversion.runs[name][0]
                rate = conversion.value(name, "bytes_per_second") / 1e9 if "bytes_per_second" in first else None
                allocations = next((conversion.value(name, key) for key in ("allocs", "allocs_per_call")
                                    if key in first), None)
                rows.append((INPUTS[text], DIRECTIONS[direction], f"`{variant}`", fmt_time(time),
                             f"{rate:.2f} GB/s" if rate is not None else "",
                             f"{conversion.ns(baseline) / time:.2f}x" if baseline else "",
                             f"{allocations:.3g}" if allocations is not None else ""))
    header = ["input", "direction", "variant", "time per text", "throughput (UTF-8 bytes)",
              f"over `{ICONV_BASELINE[0]}`", "allocations per call"]
    return markdown(header, rows, ["---", "---", "---", "---:", "---:", "---:", "---:"])


FACADE_LADDER = [
    ("direct", "core (a)"),
    ("convert", "name converted"),
    ("event", "event opened and closed"),
    ("limit", "lines gathered, entry delivered"),
]


def facade_parts(facade, case):
    """(label, ns) of each part of the facade's cost, from the core up; they add up to it."""
    parts = []
    previous = 0.0
    for way, label in FACADE_LADDER:
        name = f"SetCriterionValue/{case}/{way}"
        if facade.has(name):
            value = facade.ns(name)
            parts.append((label, value - previous))
            previous = value
    parts.append(("the facade's own work", facade.ns(f"SetCriterionValue/{case}/facade") - previous))
    return parts


def facade_table(m):
    facade = m["FacadeOverheadBenchmark"]
    rows = []
    for case, label in [("no_logger", "no logger"), ("logger", "logger"), ("three_lines", "logger, 3 lines")]:
        cells = [label]
        for way, _ in FACADE_LADDER:
            name = f"SetCriterionValue/{case}/{way}"
            cells.append(f"{facade.ns(name):.1f} ns" if facade.has(name) else "")
        ours = facade.ns(f"SetCriterionValue/{case}/facade")
        direct = facade.ns(f"SetCriterionValue/{case}/direct")
        cells += [f"{ours:.1f} ns", f"{ours / direct:.2f}x",
                  f"{facade.value(f'SetCriterionValue/{case}/facade', 'allocs_per_call'):.3g}"]
        rows.append(cells)
    header = ["case", "direct (a)", "+ name converted", "+ event", "+ lines (limit)", "facade",
              "facade / direct", "facade allocations per call"]
    return markdown(header, rows, ["---"] + ["---:"] * 7)


def instructions_table(counts):
    rows = []
    for case, label, target in [("no_logger", "no logger", 1.8), ("logger", "logger", 3.5),
                                ("three_lines", "logger, 3 lines", 7)]:
        cells = [label]
        for way, _ in FACADE_LADDER:
            value = counts.get(f"SetCriterionValue/{case}/{way}")
            cells.append(f"{value:.0f}" if value is not None else "")
        ours = counts[f"SetCriterionValue/{case}/facade"]
        direct = counts[f"SetCriterionValue/{case}/direct"]
        cells += [f"{ours:.0f}", f"{ours / direct:.2f}x", f"at most {target}x"]
        rows.append(cells)
    header = ["case", "direct (a)", "+ name converted", "+ event", "+ lines (limit)", "facade",
              "facade / direct", "target (for time)"]
    return markdown(header, rows, ["---"] + ["---:"] * 7)


def gathering_table(m):
    g = m["GatheringBenchmark"]
    rows = []
    for k in GATHERING_SIZES:
        ours = g.per_line_ns(f"BM_GatherOneEvent/{k}")
        floor = g.per_line_ns(f"BM_GatherOneEventFloor/{k}")
        retained = g.per_line_ns(f"BM_GatherOneEventRetainedFloor/{k}")
        rows.append((thousands(k), f"{ours:.1f} ns", f"{floor:.1f} ns", f"{ours / floor:.2f}x",
                     f"{retained:.1f} ns",
                     f"{g.value(f'BM_GatherOneEvent/{k}', 'faults_per_kline'):.3g}",
                     f"{g.value(f'BM_GatherOneEventFloor/{k}', 'faults_per_kline'):.3g}",
                     f"{g.value(f'BM_GatherOneEvent/{k}', 'allocs_per_event'):.3g}",
                     f"{g.value(f'BM_PeakMemoryPerEntryByte/{k}', 'entry_bytes'):.0f}",
                     f"{g.value(f'BM_PeakMemoryPerEntryByte/{k}', 'peak_per_entry_byte'):.2f}"))
    header = ["lines K", "bridge, per line", "floor, per line", "bridge / floor", "retained floor, per line",
              "bridge faults / 1000 lines", "floor faults / 1000 lines", "bridge allocations per event",
              "entry bytes B", "peak heap / B"]
    return markdown(header, rows, ["---:"] * len(header))


def pass_through_table(m):
    p = m["PassThroughBenchmark"]
    rows = []
    for threads in [1, 2, 4, 8]:
        bridge = f"BM_Bridge/real_time/threads:{threads}"
        baseline = f"BM_Baseline/real_time/threads:{threads}"
        ours = p.value(bridge, "items_per_second")
        theirs = p.value(baseline, "items_per_second")
        rows.append((threads, f"{ours / 1e6:.2f} M lines/s", f"{theirs / 1e6:.2f} M lines/s", f"{ours / theirs:.2f}",
                     f"{p.value(bridge, 'allocs_per_call'):.3g}", f"{p.value(baseline, 'allocs_per_call'):.3g}"))
    header = ["threads", "bridge", "baseline", "bridge / baseline", "bridge allocations per line",
              "baseline allocations per line"]
    return markdown(header, rows, ["---:"] * len(header))


ENGINE_SET_SIZES = {"small": [10, 100, 1000, 10000, 100000], "onePerCriterion": [10, 100, 1000, 10000]}
ENGINE_START_SIZES = ENGINE_SET_SIZES


def engine_set_ns(e, file, logger, n):
    return e.ns(f"Set/{file}/{logger}/{n}")


def engine_start(e, file, n, key):
    return e.value(f"Start/{file}/{n}/manual_time", key)


def engine_table(m):
    e = m["EngineBenchmark"]
    rows = []
    ten, large = engine_set_ns(e, "onePerCriterion", "quiet", 10), engine_set_ns(e, "onePerCriterion", "quiet", 10000)
    rows.append(("SetCriterionValue, one configuration per criterion, no logger: at 10^4 criteria over at 10",
                 f"{large:.0f} / {ten:.0f} ns", f"{large / ten:.2f}x", "at most 2x (640x before)",
                 verdict(large / ten <= 2)))
    ten, large = engine_set_ns(e, "small", "quiet", 10), engine_set_ns(e, "small", "quiet", 100000)
    rows.append(("SetCriterionValue, small fixed file, no logger: at 10^5 criteria over at 10",
                 f"{large:.0f} / {ten:.0f} ns", f"{large / ten:.2f}x", "", ""))
    per = engine_start(e, "small", 100000, "time_per_criterion") * 1e6
    rows.append(("start (construction) with 10^5 criteria of 4 short literals, per criterion",
                 f"{per:.2f} us", "", "at most 1.2 us (1.9 us before)", verdict(per <= 1.2)))
    kept = engine_start(e, "small", 100000, "retained_bytes_per_criterion")
    rows.append(("heap retained per criterion of 4 short literals, at 10^5 criteria", f"{kept:.0f} B", "",
                 "at most 300 B (2.2 KB before)", verdict(kept <= 300)))
    allocations = e.value("Set/audio/quiet/3", "allocs_per_call")
    rows.append(("SetCriterionValue on examples/audio/audio.conf, no logger: allocations per call",
                 f"{allocations:.2g}", "", "0 (2 to 3 before)", verdict(allocations < 0.01)))
    return markdown(["measure", "medians", "ratio", "target", "met"], rows)


def engine_sizes_table(m):
    e = m["EngineBenchmark"]
    rows = []
    for n in ENGINE_SET_SIZES["small"]:
        cells = [f"{n:,}".replace(",", " ")]
        for file in ("small", "onePerCriterion"):
            has = n in ENGINE_SET_SIZES[file]
            for logger in ("quiet", "logger"):
                cells.append(f"{engine_set_ns(e, file, logger, n):.0f} ns" if has else "")
        for file in ("small", "onePerCriterion"):
            has = n in ENGINE_START_SIZES[file]
            cells.append(f"{engine_start(e, file, n, 'time_per_criterion') * 1e6:.2f} us" if has else "")
            cells.append(f"{engine_start(e, file, n, 'retained_bytes_per_criterion'):.0f} B" if has else "")
        rows.append(cells)
    header = ["criteria", "set, small file", "set, small file, logger", "set, one per criterion",
              "set, one per criterion, logger", "start per criterion, small file", "heap per criterion, small file",
              "start per criterion, one per criterion", "heap per criterion, one per criterion"]
    return markdown(header, rows, ["---:"] * len(header))


def engine_instructions(build_dir, results_dir, low=2000, high=12000):
    """(file, criteria) -> instructions per quiet SetCriterionValue, and per criterion of a start,
    counted by callgrind."""
    binary = build_dir / "bench" / "EngineBenchmark"
    counts = {}
    for file in ("small", "onePerCriterion"):
        for n in (10, 10000):
            totals = []
            for calls in (low, high):
                print(f"callgrind: {file} {n} x {calls}", file=sys.stderr)
                totals.append(collected([str(binary), "--calls", file, str(n), str(calls)]))
            counts[f"{file}/{n}"] = (totals[1] - totals[0]) / (high - low)
    # The start: the manager's constructor alone, with no set.
    for n in (10000, 100000):
        print(f"callgrind: start small {n}", file=sys.stderr)
        counts[f"start/{n}"] = collected(
            [str(binary), "--calls", "small", str(n), "0"],
            ["--toggle-collect=TamselFacade::ParameterManager::ParameterManager*"]) / n
    (results_dir / "engine-callgrind.json").write_text(json.dumps(counts, indent=1) + "\n")
    return counts


def engine_instructions_table(counts):
    rows = []
    for file, label in (("small", "set, small fixed file (10 and 10^4 criteria)"),
                        ("onePerCriterion", "set, one configuration per criterion (10 and 10^4 criteria)")):
        ten, large = counts[f"{file}/10"], counts[f"{file}/10000"]
        rows.append((label, f"{ten:.0f}", f"{large:.0f}", f"{large / ten:.2f}x"))
    rows.append(("start on the small fixed file, per criterion (10^4 and 10^5 criteria)",
                 f"{counts['start/10000']:.0f}", f"{counts['start/100000']:.0f}",
                 f"{counts['start/100000'] / counts['start/10000']:.2f}x"))
    return markdown(["instructions", "smaller size", "larger size", "ratio"], rows, ["---", "---:", "---:", "---:"])


def engine_figure(plt, m, path):
    e = m["EngineBenchmark"]
    figure, (sets, starts) = plt.subplots(1, 2, figsize=(11, 4.6))
    for file, label in (("small", "small fixed file"), ("onePerCriterion", "one configuration per criterion")):
        sizes = ENGINE_SET_SIZES[file]
        for logger, style in (("quiet", "o-"), ("logger", "s--")):
            sets.plot(sizes, [engine_set_ns(e, file, logger, n) for n in sizes], style,
                      label=f"{label}{', logger' if logger == 'logger' else ''}")
    sizes = ENGINE_SET_SIZES["onePerCriterion"]
    sets.plot(sizes, [2 * engine_set_ns(e, "onePerCriterion", "quiet", 10)] * len(sizes), "k:",
              label="target: 2x its cost at 10 criteria")
    sets.set_xscale("log")
    sets.set_yscale("log")
    sets.set_xlabel("criteria")
    sets.set_ylabel("ns per SetCriterionValue")
    sets.set_title("A set against the number of criteria")
    sets.legend(fontsize="small")
    heap = starts.twinx()
    for file, label, colour in (("small", "small fixed file", "C0"), ("onePerCriterion", "one per criterion", "C1")):
        sizes = ENGINE_START_SIZES[file]
        starts.plot(sizes, [engine_start(e, file, n, "time_per_criterion") * 1e6 for n in sizes], "o-",
                    color=colour, label=f"start, {label}")
        heap.plot(sizes, [engine_start(e, file, n, "retained_bytes_per_criterion") for n in sizes], "s:",
                  color=colour, label=f"heap, {label}")
    starts.axhline(1.2, color="black", linestyle="--", linewidth=0.8, label="target: 1.2 us")
    heap.axhline(300, color="grey", linestyle="-.", linewidth=0.8, label="target: 300 B")
    starts.set_xscale("log")
    starts.set_ylim(bottom=0)
    heap.set_ylim(bottom=0)
    starts.set_xlabel("criteria (4 short literals each)")
    starts.set_ylabel("us of start per criterion (solid)")
    heap.set_ylabel("bytes of heap retained per criterion (dotted)")
    starts.set_title("Start time and retained heap per criterion")
    lines, labels = starts.get_legend_handles_labels()
    more, more_labels = heap.get_legend_handles_labels()
    starts.legend(lines + more, labels + more_labels, fontsize="small")
    figure.tight_layout()
    figure.savefig(path, format="svg", metadata={"Date": None})
    plt.close(figure)


# --- Figures ----------------------------------------------------------------------------


def pyplot():
    try:
        import matplotlib
    except ImportError:
        subprocess.run([str(ROOT / "tools" / "setup" / "install-packages.sh"), "python3-matplotlib"],
                       check=True)
        import matplotlib
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "tamsel"  # the same figure gives the same file
    matplotlib.rcParams["svg.fonttype"] = "none"
    import matplotlib.pyplot as plt
    return plt


def conversion_figure(plt, m, path):
    conversion = m["ConversionBenchmark"]
    figure, axes = plt.subplots(1, 2, figsize=(11, 4.8), sharey=True)
    runs = conversion_runs(conversion)
    every = sorted({variant for _, _, variant in runs if variant != "argument"}, key=variant_order)
    colours = {variant: f"C{index % 10}" for index, variant in enumerate(every)}
    for axis, direction in zip(axes, DIRECTIONS):
        variants = [v for v in every if any(d == direction and w == v for d, _, w in runs)]
        texts = list(INPUTS)
        height = 0.8 / max(len(variants), 1)
        for index, variant in enumerate(variants):
            rates = []
            for text in texts:
                name = runs.get((direction, text, variant))
                has_rate = name is not None and "bytes_per_second" in conversion.runs[name][0]
                rates.append(conversion.value(name, "bytes_per_second") / 1e9 if has_rate else 0)
            positions = [t + index * height for t in range(len(texts))]
            hatch = "//" if variant.startswith(ANCHORS) else None
            axis.barh(positions, rates, height, label=variant, hatch=hatch, color=colours[variant])
        axis.set_yticks([t + 0.4 - height / 2 for t in range(len(texts))])
        axis.set_yticklabels([INPUTS[t] for t in texts])
        axis.set_xscale("log")
        axis.set_xlabel("GB/s of UTF-8 text (log scale)")
        axis.set_title(DIRECTIONS[direction])
        axis.invert_yaxis()
        axis.legend(fontsize="small")
    figure.suptitle("Text conversion: throughput per kernel and input, against simdutf, ICU and iconv (hatched)")
    figure.tight_layout()
    figure.savefig(path, format="svg", metadata={"Date": None})
    plt.close(figure)


def facade_figure(plt, m, path):
    facade = m["FacadeOverheadBenchmark"]
    cases = [("no_logger", "no logger", 1.8), ("logger", "logger", 3.5), ("three_lines", "logger, 3 lines", 7)]
    colours = {"core (a)": "#888888", "name converted": "#4c72b0", "event opened and closed": "#55a868",
               "lines gathered, entry delivered": "#c44e52", "the facade's own work": "#dd8452"}
    figure, axis = plt.subplots(figsize=(9, 4.8))
    labelled = set()
    for index, (case, label, target) in enumerate(cases):
        direct = facade.ns(f"SetCriterionValue/{case}/direct")
        axis.bar(index - 0.2, direct, 0.35, color=colours["core (a)"])
        bottom = 0.0
        for part, value in facade_parts(facade, case):
            value = max(value, 0.0)
            axis.bar(index + 0.2, value, 0.35, bottom=bottom, color=colours[part],
                     label=None if part in labelled else part)
            labelled.add(part)
            bottom += value
        axis.hlines(target * direct, index + 0.02, index + 0.38, colors="black", linestyles="dashed",
                    label=None if "target" in labelled else "target (times direct)")
        labelled.add("target")
    axis.set_xticks(range(len(cases)))
    axis.set_xticklabels([f"{label}\ndirect (a) | facade" for _, label, _ in cases])
    axis.set_ylabel("ns per SetCriterionValue")
    axis.set_title("SetCriterionValue: the facade's cost per call against the direct core, by part")
    axis.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(path, format="svg", metadata={"Date": None})
    plt.close(figure)


def gathering_figure(plt, m, path):
    g = m["GatheringBenchmark"]
    figure, axis = plt.subplots(figsize=(8, 4.8))
    floor = [g.per_line_ns(f"BM_GatherOneEventFloor/{k}") for k in GATHERING_SIZES]
    axis.plot(GATHERING_SIZES, [g.per_line_ns(f"BM_GatherOneEvent/{k}") for k in GATHERING_SIZES], "o-",
              label="bridge")
    axis.plot(GATHERING_SIZES, floor, "s-", label="floor (fresh string per event)")
    axis.plot(GATHERING_SIZES, [g.per_line_ns(f"BM_GatherOneEventRetainedFloor/{k}") for k in GATHERING_SIZES],
              "^:", label="floor with retained buffers")
    axis.plot(GATHERING_JUDGED, [1.3 * f for k, f in zip(GATHERING_SIZES, floor) if k in GATHERING_JUDGED],
              "k--", label="target: 1.3x floor")
    axis.set_xscale("log")
    axis.set_yscale("log")
    axis.set_xlabel("information lines in one event")
    axis.set_ylabel("ns per line (whole event / lines)")
    axis.set_title("Gathering: cost per line against its floor")
    axis.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(path, format="svg", metadata={"Date": None})
    plt.close(figure)


# --- The document -----------------------------------------------------------------------


def replace_block(text, name, content):
    begin, end = f"<!-- report.py: {name} -->", f"<!-- /report.py: {name} -->"
    pattern = re.compile(re.escape(begin) + r".*?" + re.escape(end), re.DOTALL)
    if not pattern.search(text):
        sys.exit(f"{DOC} has no block '{name}' between {begin} and {end}")
    return pattern.sub(lambda _: f"{begin}\n{content}\n{end}", text)


def session_note(args, started):
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, capture_output=True,
                            text=True).stdout.strip()
    # What report.py writes, and report.py itself, measure nothing.
    changed = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=ROOT,
                             capture_output=True, text=True).stdout.splitlines()
    dirty = [line for line in changed if not re.search(r" (docs/|bench/report\.py$)", line)]
    load = " / ".join(f"{value:.1f}" for value in os.getloadavg())
    min_time = f", `--benchmark_min_time={args.min_time}`" if args.min_time else ""
    if args.cpu is not None:
        min_time += f", single-threaded executables pinned to core {args.cpu}"
    return (f"Measured {started:%Y-%m-%d %H:%M} UTC at commit {commit}{' (with changes)' if dirty else ''}:"
            f" {args.rounds} rounds{min_time}, medians over the rounds; load average at the end"
            f" {load} (1, 5, 15 minutes).")


def stamp_note(session):
    """The page's opening: which commit its figures are of, and that they age."""
    found = re.search(r"Measured (\S+) \S+ UTC at commit (\S+?)(:| \(with changes\))", session)
    day, commit = (found.group(1), found.group(2)) if found else ("an earlier day", "an earlier commit")
    if found and found.group(3) != ":":
        commit += " with uncommitted changes"
    return (f"**Stale by design between releases.** The figures below are of commit {commit}"
            f" (measured {day}), not of the code beside this page: `bench/report.py --write`"
            " measures them again as a step of cutting a release (CHANGELOG.md), and between"
            " releases the code may cost more or less. The .NET figures name their own commit.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(ROOT / "build" / "bench"),
                        help="the bench build folder (default build/bench)")
    parser.add_argument("--rounds", type=int, default=9, help="runs of each executable (default 9)")
    parser.add_argument("--min-time", help="--benchmark_min_time for every run (default: the library's)")
    parser.add_argument("--cpu", type=int,
                        help="pin the single-threaded executables to this core (taskset)")
    parser.add_argument("--only", nargs="*", default=BENCHMARKS, help="executables to run")
    parser.add_argument("--no-build", action="store_true", help="measure the build as it is")
    parser.add_argument("--jobs", type=int, default=6, help="build parallelism (default 6)")
    parser.add_argument("--callgrind", action="store_true",
                        help="also count SetCriterionValue's instructions per call with valgrind")
    parser.add_argument("--from-results", action="store_true",
                        help="measure nothing: read the JSON that the last run left in BUILD_DIR/bench/results")
    parser.add_argument("--write", action="store_true", help="rewrite docs/performance.md and docs/images/")
    args = parser.parse_args()
    build_dir = pathlib.Path(args.build).resolve()
    if not args.no_build and not args.from_results:
        build(build_dir, args.jobs)
    results_dir = build_dir / "bench" / "results"
    results_dir.mkdir(parents=True, exist_ok=True)
    # With --only, --write rewrites only the blocks and figures of the executables measured.
    everything = set(args.only) == set(BENCHMARKS)

    started = datetime.datetime.now(datetime.timezone.utc)
    if args.from_results:
        samples = load(args.only, results_dir)
    else:
        samples = measure(build_dir, args.only, args.rounds, args.min_time, args.cpu, results_dir)
    m = {name: Medians(runs) for name, runs in samples.items()}

    blocks = {}
    makers = {
        "targets": (["FacadeOverheadBenchmark", "ConversionBenchmark", "GatheringBenchmark"], issue_table),
        "facade": (["FacadeOverheadBenchmark"], facade_table),
        "conversion": (["ConversionBenchmark"], conversion_table),
        "gathering": (["GatheringBenchmark"], gathering_table),
        "pass-through": (["PassThroughBenchmark"], pass_through_table),
        "engine": (["EngineBenchmark"], engine_table),
        "engine-sizes": (["EngineBenchmark"], engine_sizes_table),
    }
    for block, (needs, maker) in makers.items():
        if all(name in m for name in needs):
            blocks[block] = maker(m)
            print(f"\n## {block}\n\n{blocks[block]}")
    callgrind = [("instructions", "callgrind.json", "FacadeOverheadBenchmark", instructions_per_call,
                  instructions_table),
                 ("engine-instructions", "engine-callgrind.json", "EngineBenchmark", engine_instructions,
                  engine_instructions_table)]
    for block, saved, needs, count, table in callgrind:
        counts = None
        if args.from_results and (results_dir / saved).exists():
            counts = json.loads((results_dir / saved).read_text())
        elif args.callgrind and needs in args.only:
            counts = count(build_dir, results_dir)
        if counts:
            blocks[block] = table(counts)
            print(f"\n## {block}\n\n{blocks[block]}")

    # The page's note describes a run of every executable; the engine's section has its own.
    note = results_dir / "session.txt"
    if args.from_results and note.exists():
        session = note.read_text().strip()
    else:
        session = session_note(args, started)
        note.write_text(session + "\n")
    if everything:
        blocks["session"] = session
    if "EngineBenchmark" in m:
        blocks["engine-session"] = session
    print(f"\n{session}")

    if args.write:
        if "session" in blocks:  # the page's opening names the session of its tables
            blocks["stamp"] = stamp_note(blocks["session"])
        text = DOC.read_text()
        for block, content in blocks.items():
            text = replace_block(text, block, content)
        DOC.write_text(text)
        plt = pyplot()
        IMAGES.mkdir(parents=True, exist_ok=True)
        figures = [("ConversionBenchmark", conversion_figure, "conversion.svg"),
                   ("FacadeOverheadBenchmark", facade_figure, "facade.svg"),
                   ("GatheringBenchmark", gathering_figure, "gathering.svg"),
                   ("EngineBenchmark", engine_figure, "engine.svg")]
        for needs, draw, name in figures:
            if needs in m:
                draw(plt, m, IMAGES / name)
        print(f"\nwrote {DOC.relative_to(ROOT)} and docs/images/*.svg", file=sys.stderr)


if __name__ == "__main__":
    main()
