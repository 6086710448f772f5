#!/usr/bin/env python3
"""Doxygen's input filter for the public headers (docs/Doxyfile): prints the header with the
declarations of deleted functions (a class's deleted copy and move operations) blanked, so
that the API reference does not list them. Every line keeps its number.

    tools/docs/hide-deleted.py HEADER
"""

import re
import sys

DELETED = re.compile(r"^\s*[^/\s].*\)\s*=\s*delete\s*;\s*$")


def main(path):
    with open(path, encoding="utf-8") as header:
        for line in header:
            sys.stdout.write("\n" if DELETED.match(line) else line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
