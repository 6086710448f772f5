#!/usr/bin/env python3
"""Fails when a Markdown page shows a tamsel session that the command no longer prints.

A session is a fenced block right after a marker line: the command, as a reader types it
from the repository root (lines ending in a backslash go on), then what it prints on
standard output:

    <!-- a tamsel session -->
    ```
    $ tamsel examples/audio/audio.conf --criterion Mode=Day,Night \\
          --set Mode=Night
    [info] ...
    ```

    tools/docs/check-sessions.py --tamsel PATH PAGE.md...   (pages from the repository root)
"""

import argparse
import pathlib
import re
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
BLOCK = re.compile(r"<!-- a tamsel session -->\n```[a-z]*\n(.*?)^```$", re.S | re.M)


def split(block):
    """The command's arguments and the output that the block shows."""
    lines = block.splitlines()
    if not lines or not lines[0].startswith("$ tamsel "):
        raise ValueError("the block does not start with '$ tamsel '")
    command = lines[0][2:]
    rest = 1
    while command.endswith("\\"):
        command = command[:-1] + " " + lines[rest].strip()
        rest += 1
    return shlex.split(command)[1:], "".join(line + "\n" for line in lines[rest:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tamsel", required=True)
    parser.add_argument("pages", nargs="+")
    options = parser.parse_args()
    faults = 0
    sessions = 0
    for name in options.pages:
        for match in BLOCK.finditer((ROOT / name).read_text(encoding="utf-8")):
            sessions += 1
            arguments, shown = split(match.group(1))
            run = subprocess.run([options.tamsel, *arguments], cwd=ROOT, capture_output=True,
                                 text=True, timeout=60)
            if run.stdout != shown:
                faults += 1
                print(f"{name}: 'tamsel {' '.join(arguments)}' prints, not what is shown:\n"
                      f"{run.stdout}{run.stderr}", file=sys.stderr)
    if not sessions:
        print(f"check-sessions: no session in {' '.join(options.pages)}", file=sys.stderr)
        return 1
    if faults:
        return 1
    print(f"check-sessions: {sessions} session(s) as tamsel prints them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
