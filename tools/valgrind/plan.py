#!/usr/bin/env python3
"""Groups the tests that tools/valgrind/run.sh runs under memcheck.

    plan.py BUILD_DIR LABELS_LEFT_OUT TESTS_LEFT_OUT

Asks ctest which tests of BUILD_DIR remain without the labels and the test names (both
regular expressions) that are left out, and prints one line for each GoogleTest executable
among them: its path, its working directory and the --gtest_filter that selects its cases
that remain, separated by tabs. memcheck then starts each executable once for all its cases,
instead of once for each case: starting a program under memcheck costs about a second,
which for some 480 cases was half of the run. A last line, "ctest" and a regular expression,
names the remaining tests that are not GoogleTest cases, for ctest to run under memcheck.
"""

import collections
import json
import subprocess
import sys


def main() -> int:
    build, labels_out, tests_out = sys.argv[1:4]
    listing = subprocess.run(
        ["ctest", "--test-dir", build, "--show-only=json-v1", "-LE", labels_out, "-E", tests_out],
        check=True, capture_output=True, text=True).stdout
    cases = collections.OrderedDict()  # (executable, working directory) -> case names
    others = []
    for test in json.loads(listing)["tests"]:
        command = test.get("command", [])
        filters = [a for a in command if a.startswith("--gtest_filter=")]
        if not filters:
            others.append(test["name"])
            continue
        directory = next((p["value"] for p in test.get("properties", [])
                          if p["name"] == "WORKING_DIRECTORY"), build)
        cases.setdefault((command[0], directory), []).append(filters[0].split("=", 1)[1])
    for (executable, directory), names in cases.items():
        print(f"{executable}\t{directory}\t{':'.join(names)}")
    escaped = [''.join('\\' + c if c in '.^$*+?()[]{}|\\' else c for c in n) for n in others]
    print("ctest\t^(" + "|".join(escaped) + ")$" if others else "ctest\t")
    return 0


if __name__ == "__main__":
    sys.exit(main())
