#!/usr/bin/env python3
"""Fails when a Markdown page shows a file that has changed since.

A page shows a file as a fenced block right after a marker line:

    <!-- shows examples/host/main.cpp -->
    ```cpp
    ...the file, as it is...
    ```

    tools/docs/check-shown-files.py PAGE.md...          check (paths from the repository root)
    tools/docs/check-shown-files.py --update PAGE.md... rewrite the blocks from the files
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
BLOCK = re.compile(r"(<!-- shows (\S+) -->\n```[a-z]*\n)(.*?)(^```$)", re.S | re.M)


def main(arguments):
    update = arguments[:1] == ["--update"]
    pages = arguments[1:] if update else arguments
    stale = 0
    for name in pages:
        page = ROOT / name
        text = page.read_text(encoding="utf-8")

        def replace(match):
            nonlocal stale
            shown = (ROOT / match.group(2)).read_text(encoding="utf-8")
            if match.group(3) != shown:
                stale += 1
                print(f"{name}: the block that shows {match.group(2)} is not the file")
            return match.group(1) + shown + match.group(4)

        new = BLOCK.sub(replace, text)
        if not BLOCK.search(text):
            print(f"{name}: shows no file", file=sys.stderr)
            return 1
        if update:
            page.write_text(new, encoding="utf-8")
    if stale and not update:
        print("run tools/docs/check-shown-files.py --update " + " ".join(pages), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
