#!/usr/bin/env python3
"""Fails when Doxygen's HTML shows Markdown that it did not render.

Doxygen gives no warning for Markdown it leaves as text (a quoted block, bold code, a
fenced block it does not know), so this reads the text of every page, outside code
fragments, and reports what a reader would see raw: backticks, ** and __, fences, heading
marks and quote marks at the start of a line, [text](link), and Doxygen's own \\ilinebr;
and a link to a page or picture of the folder that is not there (a page of docs/ left out).

    tools/docs/check-html.py HTML_FOLDER
"""

import html
import pathlib
import re
import sys
from html.parser import HTMLParser

MARKERS = [
    (re.compile(r"`"), "a backtick"),
    (re.compile(r"\*\*|(?<![\w])__\w"), "bold marks"),
    (re.compile(r"^\s*(```|~~~)"), "a code fence"),
    (re.compile(r"^\s*#{1,6} "), "a heading mark"),
    (re.compile(r"^\s*> "), "a quote mark"),
    (re.compile(r"\[[^\]]+\]\([^)]+\)"), "a Markdown link"),
    (re.compile(r"\\ilinebr"), "Doxygen's \\ilinebr"),
    (re.compile(r"</?(tt|code|b|i|em|strong|br)>"), "an HTML tag shown as text"),
]

# Code is shown as written: fragments, verbatim blocks and inline code, and the declarations
# of the member lists (a C declaration has its `**` and `__attribute__`).
CODE_CLASSES = {"fragment", "line", "memItemLeft", "memItemRight", "memname", "paramtype",
                "paramname", "memTemplItemLeft", "memTemplItemRight"}
CODE_TAGS = {"pre", "code", "script", "style"}

# A link into the folder itself: no scheme, no page-internal anchor alone.
LOCAL_LINK = re.compile(r'(?:href|src|data)="(?![a-z]+:|#)([^"#?]+)')


class Text(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = [""]
        self.skip = []  # open tags whose content is code

    def handle_starttag(self, tag, attrs):
        classes = set((dict(attrs).get("class") or "").split())
        if self.skip or tag in CODE_TAGS or classes & CODE_CLASSES:
            if tag not in {"br", "img", "hr", "meta", "link", "input"}:
                self.skip.append(tag)
            return
        if tag in {"p", "br", "li", "tr", "td", "th", "div", "h1", "h2", "h3", "h4", "dt", "dd"}:
            self.lines.append("")

    def handle_endtag(self, tag):
        if self.skip and self.skip[-1] == tag:
            self.skip.pop()

    def handle_data(self, data):
        if not self.skip:
            parts = data.split("\n")
            self.lines[-1] += parts[0]
            self.lines.extend(parts[1:])


def main():
    folder = pathlib.Path(sys.argv[1])
    pages = sorted(folder.glob("*.html"))
    if not pages:
        print(f"check-html: no HTML page in {folder}", file=sys.stderr)
        return 1
    found = 0
    for page in pages:
        parser = Text()
        source = page.read_text(encoding="utf-8")
        # Only the page's contents, not the navigation and search boxes around them.
        start = source.find('<div class="contents">')
        start = source.find('<div class="header">') if start < 0 else start
        parser.feed(source[start:] if start >= 0 else source)
        for line in parser.lines:
            for pattern, what in MARKERS:
                if pattern.search(line):
                    print(f"{page.name}: {what}: {html.unescape(line.strip())[:120]}")
                    found += 1
                    break
        for target in sorted(set(LOCAL_LINK.findall(source))):
            if not (folder / html.unescape(target)).exists():
                print(f"{page.name}: a link to {target}, which is not there")
                found += 1
    if found:
        print(f"check-html: {found} line(s) with raw Markdown or a broken link in {folder}",
              file=sys.stderr)
        return 1
    print(f"check-html: {len(pages)} pages, no raw Markdown, no broken link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
