#!/usr/bin/env python3
"""Renders a Mermaid sequence diagram to SVG, for documentation that Doxygen shows.

Doxygen (1.9 on Debian 12) does not render Mermaid, so the guide shows an image made from
the diagram's Mermaid source by this script; the test diagram_current checks that the
committed image is what the source gives. It knows the part of the sequence diagram syntax
that our diagrams use:

    sequenceDiagram
    autonumber
    participant Name [as Label]
    A->>B: text        (a call: solid line)
    A-->>B: text       (a return: dashed line; A->>A is a call to itself)
    Note over A[,B]: text

where <br/> in a text breaks its line, as in Mermaid, so that a diagram stays narrow.

    tools/docs/render-sequence.py SOURCE.mmd OUTPUT.svg           write OUTPUT.svg
    tools/docs/render-sequence.py --check SOURCE.mmd OUTPUT.svg   fail unless it is current

The output depends on nothing but the source: no font is measured (text widths are
estimated generously), so the same source gives the same file everywhere.
"""

import re
import sys
from dataclasses import dataclass
from xml.sax.saxutils import escape

FONT = "font-family=\"Helvetica, Arial, sans-serif\" font-size=\"13\""
CHAR_WIDTH = 6.8  # an upper estimate for 13 px sans-serif text
BOX_HEIGHT = 36
MARGIN = 20
ROW = 40
SELF_ROW = 52
NOTE_ROW = 46
LINE = 16  # each further line of a text


def lines_of(text):
    return text.split("<br/>")


def text_width(text):
    return max(len(line) for line in lines_of(text)) * CHAR_WIDTH


def extra_lines(text):
    return (len(lines_of(text)) - 1) * LINE


@dataclass
class Message:
    source: int
    target: int
    text: str
    dashed: bool


@dataclass
class Note:
    first: int
    last: int
    text: str


class DiagramError(Exception):
    pass


def parse(source):
    participants = []  # (name, label)
    index = {}
    steps = []
    numbered = False

    def participant(name):
        if name not in index:
            index[name] = len(participants)
            participants.append((name, name))
        return index[name]

    lines = [line.strip() for line in source.splitlines()]
    lines = [line for line in lines if line and not line.startswith("%%")]
    if not lines or lines[0] != "sequenceDiagram":
        raise DiagramError("the source does not start with 'sequenceDiagram'")
    for number, line in enumerate(lines[1:], start=2):
        if line == "autonumber":
            numbered = True
        elif m := re.fullmatch(r"participant (\S+)(?: as (.+))?", line):
            name, label = m.group(1), m.group(2) or m.group(1)
            if name in index:
                raise DiagramError(f"line {number}: '{name}' is declared twice")
            index[name] = len(participants)
            participants.append((name, label))
        elif m := re.fullmatch(r"(\S+?)\s*(-->>|->>)\s*(\S+?)\s*:\s*(.*)", line):
            steps.append(Message(participant(m.group(1)), participant(m.group(3)),
                                 m.group(4), m.group(2) == "-->>"))
        elif m := re.fullmatch(r"Note over ([^,:]+?)\s*(?:,\s*([^:]+?))?\s*:\s*(.*)", line):
            ends = sorted({participant(m.group(1)), participant(m.group(2) or m.group(1))})
            steps.append(Note(ends[0], ends[-1], m.group(3)))
        else:
            raise DiagramError(f"line {number}: not understood: {line}")
    return [label for _, label in participants], steps, numbered


def layout(labels, steps, numbered):
    """The x of each participant's lifeline, and the diagram's width."""
    widths = [max(110.0, text_width(label) + 28) for label in labels]
    gaps = [(widths[i] + widths[i + 1]) / 2 + 30 for i in range(len(labels) - 1)]
    right = widths[-1] / 2 + MARGIN  # room right of the last lifeline
    badge = 22 if numbered else 0

    def widen(first, last, needed):
        have = sum(gaps[first:last])
        if have < needed:
            extra = (needed - have) / (last - first)
            for i in range(first, last):
                gaps[i] += extra

    spans = []
    for step in steps:
        if isinstance(step, Message) and step.source != step.target:
            first, last = sorted((step.source, step.target))
            spans.append((last - first, first, last, text_width(step.text) + badge + 24))
    for _, first, last, needed in sorted(spans):
        widen(first, last, needed)
    for step in steps:
        if isinstance(step, Message) and step.source == step.target:
            needed = text_width(step.text) + badge + 56
            if step.source < len(gaps):
                widen(step.source, step.source + 1, needed)
            else:
                right = max(right, needed + MARGIN)
        elif isinstance(step, Note):
            needed = text_width(step.text) + 24
            if step.first == step.last:
                right = max(right, needed / 2 + MARGIN) if step.first == len(gaps) else right
            else:
                widen(step.first, step.last, needed - 60)
    xs = [MARGIN + widths[0] / 2]
    for gap in gaps:
        xs.append(xs[-1] + gap)
    return xs, widths, xs[-1] + right


def fmt(value):
    return f"{value:.1f}".rstrip("0").rstrip(".")


def render(source):
    labels, steps, numbered = parse(source)
    xs, widths, width = layout(labels, steps, numbered)
    out = []
    y = MARGIN + BOX_HEIGHT + 24

    def text(x, y, content, anchor="middle", extra=""):
        """Its lines from y down."""
        for i, line in enumerate(lines_of(content)):
            out.append(f'<text x="{fmt(x)}" y="{fmt(y + i * LINE)}" text-anchor="{anchor}"'
                       f"{extra}>{escape(line)}</text>")

    body = []
    number = 0
    for step in steps:
        if isinstance(step, Note):
            left = xs[step.first] - 50
            right = xs[step.last] + 50
            needed = text_width(step.text) + 24
            if right - left < needed:
                middle = (left + right) / 2
                left, right = middle - needed / 2, middle + needed / 2
            body.append(("note", left, y, right - left, step.text))
            y += NOTE_ROW + extra_lines(step.text)
            continue
        number += 1
        if step.source == step.target:
            body.append(("message", step, y, number))
            y += SELF_ROW + extra_lines(step.text)
        else:
            # A text of several lines stands above its arrow.
            y += extra_lines(step.text)
            body.append(("message", step, y, number))
            y += ROW
    bottom = y + 4
    height = bottom + BOX_HEIGHT + MARGIN

    out.append(f'<svg xmlns="http://www.w3.org/2000/svg" width="{fmt(width)}" '
               f'height="{fmt(height)}" viewBox="0 0 {fmt(width)} {fmt(height)}" {FONT}>')
    out.append('<defs><marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" '
               'markerWidth="8" markerHeight="8" orient="auto-start-reverse">'
               '<path d="M 0 0 L 10 5 L 0 10 z" fill="#333"/></marker></defs>')
    out.append(f'<rect width="{fmt(width)}" height="{fmt(height)}" fill="#fff"/>')
    for x, w, label in zip(xs, widths, labels):
        out.append(f'<line x1="{fmt(x)}" y1="{MARGIN + BOX_HEIGHT}" x2="{fmt(x)}" '
                   f'y2="{fmt(bottom)}" stroke="#999" stroke-width="1" '
                   'stroke-dasharray="3 3"/>')
        for top in (MARGIN, bottom):
            out.append(f'<rect x="{fmt(x - w / 2)}" y="{fmt(top)}" width="{fmt(w)}" '
                       f'height="{BOX_HEIGHT}" rx="3" fill="#ececff" stroke="#9370db"/>')
            text(x, top + BOX_HEIGHT / 2 + 4.5, label, extra=' fill="#222"')
    for item in body:
        if item[0] == "note":
            _, left, top, w, content = item
            out.append(f'<rect x="{fmt(left)}" y="{fmt(top - 14)}" width="{fmt(w)}" '
                       f'height="{fmt(30 + extra_lines(content))}" fill="#fff5ad" '
                       'stroke="#aaaa33"/>')
            text(left + w / 2, top + 5, content, extra=' fill="#333"')
            continue
        _, step, top, number = item
        x1, x2 = xs[step.source], xs[step.target]
        dash = ' stroke-dasharray="5 4"' if step.dashed else ""
        badge = 22 if numbered else 0
        if x1 == x2:
            line_y = top + 8
            out.append(f'<path d="M {fmt(x1)} {fmt(line_y)} H {fmt(x1 + 30)} '
                       f'V {fmt(line_y + 20)} H {fmt(x1 + 2)}" fill="none" stroke="#333" '
                       f'stroke-width="1.2"{dash} marker-end="url(#arrow)"/>')
            text(x1 + 38 + badge, line_y + 14, step.text, anchor="start", extra=' fill="#333"')
            label_x = x1
        else:
            line_y = top + 8
            end = x2 - 2 if x2 > x1 else x2 + 2
            out.append(f'<line x1="{fmt(x1)}" y1="{fmt(line_y)}" x2="{fmt(end)}" '
                       f'y2="{fmt(line_y)}" stroke="#333" stroke-width="1.2"{dash} '
                       'marker-end="url(#arrow)"/>')
            middle = (x1 + x2) / 2 + (badge / 2 if x2 > x1 else -badge / 2)
            text(middle, line_y - 7 - extra_lines(step.text), step.text, extra=' fill="#333"')
            label_x = x1
        if numbered:
            out.append(f'<circle cx="{fmt(label_x + (10 if x2 >= x1 else -10))}" '
                       f'cy="{fmt(line_y)}" r="8" fill="#333"/>')
            text(label_x + (10 if x2 >= x1 else -10), line_y + 3.5, str(number),
                 extra=' fill="#fff" font-size="10"')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(arguments):
    check = arguments[:1] == ["--check"]
    if check:
        arguments = arguments[1:]
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[-6], file=sys.stderr)
        return 2
    source_path, output_path = arguments
    with open(source_path, encoding="utf-8") as source:
        try:
            svg = render(source.read())
        except DiagramError as error:
            print(f"render-sequence: {source_path}: {error}", file=sys.stderr)
            return 1
    if check:
        try:
            with open(output_path, encoding="utf-8") as current:
                if current.read() == svg:
                    print(f"{output_path} is current")
                    return 0
        except FileNotFoundError:
            pass
        print(f"{output_path} is not what {source_path} gives: run "
              f"tools/docs/render-sequence.py {source_path} {output_path}", file=sys.stderr)
        return 1
    with open(output_path, "w", encoding="utf-8") as output:
        output.write(svg)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
