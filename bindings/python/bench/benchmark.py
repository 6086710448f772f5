#!/usr/bin/env python3
"""What one ParameterManager.set costs a Python host, against the ctypes floor.

Cases, each a batch of calls timed with time.perf_counter_ns, run in a shuffled order in
each round after a warm-up; figures are medians over the rounds, ratios are ratios of
medians:
    floor        a ctypes call of an empty C function of tamsel_manager_set's argument
                 types (libtamsel_python_floor.so), with the same arguments;
    ctypes set   tamsel_manager_set itself through ctypes on the quiet core, the name
                 encoded beforehand: the floor plus the C interface and the facade;
    set()        manager.set("SixteenCharName_", 1), as a host writes it, no logger.
Allocations per call are counted by tracemalloc over one extra batch of set().
--instructions adds each case's instructions per call, which callgrind counts the same on a
busy machine: the case run once with --calls calls and once with none, under
valgrind --tool=callgrind, the difference divided by the calls.

    benchmark.py --quiet libtamsel_python_quiet.so --floor libtamsel_python_floor.so
                 [--rounds 15] [--calls 200000] [--smoke] [--instructions]
"""

import argparse
import ctypes
import os
import random
import re
import statistics
import subprocess
import sys
import time
import tracemalloc
from pathlib import Path

NAMES = ["ScreenBrightness", "OutputDeviceType", "MicrophoneMuting", "HeadsetConnected",
         "SixteenCharName_", "SpeakerProtected", "AmbientLightMode", "BluetoothProfile"]
TARGET = 2.0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quiet", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--calls", type=int, default=200_000)
    parser.add_argument("--smoke", action="store_true", help="a few calls, no figures")
    parser.add_argument("--instructions", action="store_true",
                        help="also count instructions per call under callgrind")
    parser.add_argument("--only", help=argparse.SUPPRESS)  # one case, once: for callgrind
    options = parser.parse_args()
    if options.smoke:
        options.rounds, options.calls = 2, 1000

    os.environ["TAMSEL_LIBRARY"] = options.quiet
    sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
    import tamsel
    from tamsel import _library

    manager = tamsel.ParameterManager("quiet", [tamsel.Criterion(n, ["Off", "On"]) for n in NAMES])
    native = _library.library()
    floor_function = ctypes.CDLL(options.floor).tamsel_floor_set
    floor_function.restype = ctypes.c_int
    floor_function.argtypes = native.tamsel_manager_set.argtypes
    name, length = _library.encode("SixteenCharName_")
    handle = manager._handle
    native_set = native.tamsel_manager_set

    def floor(calls: int) -> None:
        for _ in range(calls):
            floor_function(handle, name, length, 1)

    def ctypes_set(calls: int) -> None:
        for _ in range(calls):
            native_set(handle, name, length, 1)

    def python_set(calls: int) -> None:
        set_ = manager.set
        for _ in range(calls):
            set_("SixteenCharName_", 1)

    def empty(calls: int) -> None:
        for _ in range(calls):
            pass

    cases = {"floor": floor, "ctypes set": ctypes_set, "set()": python_set, "loop": empty}
    if options.only:
        cases[options.only](options.calls)
        return 0
    times: dict[str, list[float]] = {case: [] for case in cases}
    for run in cases.values():
        run(options.calls // 10)
    for _ in range(options.rounds):
        order = list(cases)
        random.shuffle(order)
        for case in order:
            start = time.perf_counter_ns()
            cases[case](options.calls)
            times[case].append((time.perf_counter_ns() - start) / options.calls)
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()
    snapshot_calls = options.calls // 10
    tracemalloc.reset_peak()
    start_snapshot = tracemalloc.take_snapshot()
    python_set(snapshot_calls)
    stats = tracemalloc.take_snapshot().compare_to(start_snapshot, "filename")
    tracemalloc.stop()
    allocations = sum(max(stat.count_diff, 0) for stat in stats) / snapshot_calls
    del before
    manager.close()
    if options.smoke:
        print("python benchmark: smoke run passed")
        return 0

    median = {case: statistics.median(values) for case, values in times.items()}
    # The loop's own cost is in every case alike; the figures leave it out.
    loop = median.pop("loop")
    per_call = {case: value - loop for case, value in median.items()}
    ratio = per_call["set()"] / per_call["floor"]
    print(f"Python {sys.version.split()[0]}; {options.rounds} rounds of {options.calls} "
          f"calls per case, medians, the empty loop's {loop:.0f} ns left out")
    print()
    print("| case | per call |")
    print("|---|---:|")
    for case, value in per_call.items():
        print(f"| {case} | {value:.0f} ns |")
    print()
    met = "yes" if ratio <= TARGET else "**no**"
    print(f"set() / floor: {ratio:.2f}x (target at most {TARGET}x: {met}); "
          f"live allocations left per set(): {allocations:.2f}")
    if options.instructions:
        print_instructions(options, list(per_call))
    return 0


def instructions(options: argparse.Namespace, case: str, calls: int) -> int:
    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
               sys.executable, __file__, "--quiet", options.quiet, "--floor", options.floor,
               "--only", case, "--calls", str(calls)]
    result = subprocess.run(command, capture_output=True, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def print_instructions(options: argparse.Namespace, cases: list[str]) -> None:
    calls = 20_000
    loop = (instructions(options, "loop", calls) - instructions(options, "loop", 0)) / calls
    counts = {case: (instructions(options, case, calls) - instructions(options, case, 0))
              / calls - loop for case in cases}
    print()
    print(f"| case | instructions per call (callgrind, {calls} calls, the loop's left out) |")
    print("|---|---:|")
    for case, count in counts.items():
        print(f"| {case} | {count:.0f} |")
    print(f"\nset() / floor in instructions: {counts['set()'] / counts['floor']:.2f}x")


if __name__ == "__main__":
    sys.exit(main())
