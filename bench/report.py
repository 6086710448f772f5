#!/usr/bin/env python3
"""Runs every benchmark of a bench build in one session and prints the table of
docs/performance.md: medians of repetitions, as ratios to the baselines measured in the
same run.

    cmake --workflow --preset bench          # build (Release) and smoke-test
    bench/report.py [BUILD_DIR] [--repetitions N] [--json-dir DIR]

BUILD_DIR defaults to build/bench. Each binary runs with --benchmark_repetitions=N (9)
--benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true; its
JSON output is kept in --json-dir (default BUILD_DIR/bench/results) for a closer look.
"""

import argparse
import json
import pathlib
import subprocess
import sys

BENCHMARKS = [
    "FacadeOverheadBenchmark",
    "ConversionBenchmark",
    "GatheringBenchmark",
    "PassThroughBenchmark",
    "EngineBenchmark",
]


def run(binary, repetitions, out):
    subprocess.run(
        [
            str(binary),
            f"--benchmark_repetitions={repetitions}",
            "--benchmark_report_aggregates_only=true",
            "--benchmark_enable_random_interleaving=true",
            "--benchmark_format=console",
            f"--benchmark_out={out}",
            "--benchmark_out_format=json",
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    with open(out) as file:
        return json.load(file)


def medians(results):
    """run name -> the median aggregate (time in ns, counters as they are)."""
    table = {}
    for entry in results["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            table[entry["run_name"]] = entry
    return table


def ns(entry):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
    return entry["real_time"] * scale


class Table:
    def __init__(self):
        self.rows = []

    def add(self, area, measure, value, target, met):
        """`met` is True or False against a target, None for a figure shown for context."""
        verdict = "-" if met is None else "yes" if met else "**no**"
        self.rows.append((area, measure, value, target, verdict))

    def print(self):
        print("| area | measure (medians) | result | target | met |")
        print("|---|---|---|---|---|")
        for row in self.rows:
            print("| " + " | ".join(row) + " |")


def facade(table, m):
    for case, label in [
        ("no_logger", "no logger"),
        ("logger", "logger"),
        ("three_lines", "logger, 3 lines per apply"),
    ]:
        facade_ns = ns(m[f"SetCriterionValue/{case}/facade"])
        limit_ns = ns(m[f"SetCriterionValue/{case}/limit"])
        direct_ns = ns(m[f"SetCriterionValue/{case}/direct"])
        ratio = facade_ns / limit_ns
        table.add(
            "facade overhead",
            f"SetCriterionValue, {label}: facade / limit (b)"
            f" [{facade_ns:.0f} / {limit_ns:.0f} ns; direct (a) {direct_ns:.0f} ns,"
            f" facade / direct {facade_ns / direct_ns:.1f}x]",
            f"{ratio:.2f}x",
            "<= 1.3x",
            ratio <= 1.3,
        )


def conversion(table, m):
    for direction in ["ToUtf8", "ToUtf16"]:
        for text, label, target in [
            ("names16", "16-char names", 3),
            ("ascii64k", "64 KiB ASCII", 25),
            ("mixed64k", "64 KiB mixed", 3),
        ]:
            for ours, theirs, what in [
                ("library", "iconvString", "new string"),
                ("libraryInto", "iconv", "reused buffer"),
            ]:
                speedup = ns(m[f"{direction}/{theirs}/{text}"]) / ns(m[f"{direction}/{ours}/{text}"])
                table.add(
                    "conversion",
                    f"{direction}, {label}, {what}: iconv / library time",
                    f"{speedup:.1f}x",
                    f">= {target}x",
                    speedup >= target,
                )


def gathering(table, m):
    for name, label in [("BM_GatherOneEvent", "bridge"), ("BM_GatherOneEventFloor", "floor")]:
        per_line = {k: m[f"{name}/{k}"]["per_line"] * 1e9 for k in [1000, 10000, 100000, 1000000]}
        for k, text in [(10000, "10^4"), (100000, "10^5"), (1000000, "10^6")]:
            ratio = per_line[k] / per_line[1000]
            table.add(
                "gathering",
                f"{label}: per-line cost, {text} lines / 10^3 lines"
                f" [{per_line[k]:.0f} / {per_line[1000]:.0f} ns]",
                f"{ratio:.2f}x",
                "<= 1.3x" if k == 1000000 and name == "BM_GatherOneEvent" else "",
                ratio <= 1.3 if k == 1000000 and name == "BM_GatherOneEvent" else None,
            )
    worst = max(
        m[f"BM_PeakMemoryPerEntryByte/{k}"]["peak_per_entry_byte"]
        for k in [10, 100, 1000, 10000, 100000, 1000000]
    )
    table.add(
        "gathering",
        "peak heap of one entry / its bytes B, worst of 10 to 10^6 lines",
        f"{worst:.2f}B",
        "<= 4B + const",
        worst <= 4,
    )


def pass_through(table, m):
    for threads in [1, 2, 4, 8]:
        bridge = m[f"BM_Bridge/real_time/threads:{threads}"]["items_per_second"]
        baseline = m[f"BM_Baseline/real_time/threads:{threads}"]["items_per_second"]
        ratio = bridge / baseline
        table.add(
            "pass-through",
            f"{threads} thread(s): bridge / baseline throughput",
            f"{ratio:.2f}x",
            ">= 0.8x",
            ratio >= 0.8,
        )


def engine(table, m):
    construct = {n: ns(m[f"Construct/{n}/manual_time"]) / n for n in [10, 100, 1000, 10000]}
    ratio = construct[10000] / construct[1000]
    table.add(
        "engine",
        f"construction, cost per criterion at 10^4 / at 10^3"
        f" [{construct[10000] / 1e3:.2f} / {construct[1000] / 1e3:.2f} us; at 10:"
        f" {construct[10] / 1e3:.2f} us]",
        f"{ratio:.2f}x",
        "linear: <= 1.3x",
        ratio <= 1.3,
    )
    for name, label in [("ApplyDomains", "D domains of 16"), ("ApplyConfigurations", "16 domains of C")]:
        per_test = {k: ns(m[f"{name}/{k}"]) / (16 * k) for k in [16, 1024]}
        ratio = per_test[1024] / per_test[16]
        table.add(
            "engine",
            f"SetCriterionValue, {label}: cost per rule evaluated at 1024 / at 16"
            f" [{per_test[1024]:.1f} / {per_test[16]:.1f} ns]",
            f"{ratio:.2f}x",
            "linear: <= 1.3x",
            ratio <= 1.3,
        )
    look_up = {n: ns(m[f"LookUp/{n}"]) for n in [10, 10000]}
    ratio = look_up[10000] / look_up[10]
    table.add(
        "engine",
        f"SetCriterionValue among N criteria, N = 10^4 / N = 10 [{look_up[10000]:.0f} / {look_up[10]:.0f} ns]",
        f"{ratio:.2f}x",
        "flat: <= 1.3x",
        ratio <= 1.3,
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--json-dir")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    json_dir = pathlib.Path(args.json_dir) if args.json_dir else build / "bench" / "results"
    json_dir.mkdir(parents=True, exist_ok=True)

    results = {}
    for name in BENCHMARKS:
        binary = build / "bench" / name
        if not binary.exists():
            sys.exit(f"{binary} is missing: build the bench preset first")
        print(f"running {name}", file=sys.stderr)
        results[name] = medians(run(binary, args.repetitions, json_dir / f"{name}.json"))

    table = Table()
    facade(table, results["FacadeOverheadBenchmark"])
    conversion(table, results["ConversionBenchmark"])
    gathering(table, results["GatheringBenchmark"])
    pass_through(table, results["PassThroughBenchmark"])
    engine(table, results["EngineBenchmark"])
    table.print()


if __name__ == "__main__":
    main()
