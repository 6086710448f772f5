#!/usr/bin/env python3
"""Doxygen's input filter for the Markdown pages (docs/Doxyfile), for what Doxygen 1.9 reads
otherwise than GitHub does, so that one source serves both. Every line keeps its number.

- Code spans are written with double backticks: Doxygen 1.9 takes a single backtick and a
  later single quote (`'NAME'`, or a criterion's in the text after it) for typographic
  quotes, and leaves the rest raw (tags, commands).
- A heading that a link of the page names by its GitHub anchor (#the-net-binding) gets
  that anchor as its Doxygen label, which Doxygen 1.9 does not make itself.

    tools/docs/markdown-filter.py PAGE.md
"""

import re
import sys

SPAN = re.compile(r"(?<!`)`([^`\n]+)`(?!`)")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6}) (.+?)\s*$")
ANCHOR_LINK = re.compile(r"\]\(#([A-Za-z0-9_-]+)\)")


def github_anchor(title):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces to '-'."""
    text = re.sub(r"[`*_]", "", title).strip().lower()
    return re.sub(r"\s", "-", re.sub(r"[^\w\s-]", "", text))


def spans_doubled(line):
    return SPAN.sub(lambda m: f"``{m.group(1)}``", line)


def main(path):
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    linked = {m.group(1) for line in lines for m in ANCHOR_LINK.finditer(line)}
    fenced = False
    out = []
    for line in lines:
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            heading = HEADING.match(line)
            if heading and "{#" not in line and github_anchor(heading.group(2)) in linked:
                line = f"{line} {{#{github_anchor(heading.group(2))}}}"
            line = spans_doubled(line)
        out.append(line)
    sys.stdout.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
