#!/usr/bin/env python3
"""Checks the API documentation's main page as a reader sees it, in headless Chromium at
1,280 x 900 px: every picture fits beside the navigation, the page does not scroll sideways,
and its rendered text shows no raw Markdown (the markers of check-html.py). Saves the
screenshot it checked as HTML_FOLDER/screenshot-main.png.

    tools/docs/check-screenshot.py [--browser chromium] [--picture NAME]... HTML_FOLDER

--picture names a picture that the page must show (the guide's sequence diagram).

Chromium runs with --no-sandbox only when this runs as root, where its sandbox cannot start.
"""

import argparse
import html
import importlib.util
import json
import os
import pathlib
import re
import subprocess
import sys

WIDTH, HEIGHT = 1280, 900
PAGE = "index.html"
PROBE = "tamsel-probe.html"

# Once the page's scripts have laid it out (the navigation tree sets the content's width),
# the measurements are written into the page, which --dump-dom prints.
MEASURE = """
<script>
window.addEventListener("load", () => setTimeout(() => {
  const content = document.getElementById("doc-content") || document.documentElement;
  const box = content.getBoundingClientRect();
  // Doxygen shows an SVG picture as an <object>, others as an <img>.
  const pictures = [...document.querySelectorAll(".contents img, .contents object")].map(
    picture => ({src: picture.getAttribute("src") || picture.getAttribute("data"),
                 width: picture.getBoundingClientRect().width,
                 right: picture.getBoundingClientRect().right}));
  const measured = {
    viewport: window.innerWidth, contentRight: box.right,
    contentScrolls: content.scrollWidth > content.clientWidth,
    pageScrolls: document.documentElement.scrollWidth > window.innerWidth, pictures};
  // Then the text a reader sees outside code, which shows its characters as they are.
  document.querySelectorAll("CODE_SELECTOR").forEach(code => code.style.display = "none");
  measured.text = (document.querySelector(".contents") || document.body).innerText;
  const result = document.createElement("pre");
  result.id = "tamsel-measure";
  result.textContent = JSON.stringify(measured);
  document.body.appendChild(result);
}, 300));
</script>
"""


def check_html():
    """check-html.py, beside this file: its raw-Markdown markers and what it takes for code."""
    path = pathlib.Path(__file__).with_name("check-html.py")
    found = importlib.util.spec_from_file_location("check_html", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def chromium(browser, *arguments):
    command = [browser, "--headless", "--disable-gpu", "--hide-scrollbars",
               f"--window-size={WIDTH},{HEIGHT}", "--virtual-time-budget=5000"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return subprocess.run(command + list(arguments), check=True, capture_output=True,
                          text=True, timeout=120).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", default="chromium")
    parser.add_argument("--picture", action="append", default=[])
    parser.add_argument("html", type=pathlib.Path)
    options = parser.parse_args()
    folder = options.html.resolve()
    page = folder / PAGE
    probe = folder / PROBE
    rules = check_html()
    code = ", ".join(sorted(rules.CODE_TAGS) + [f".{name}" for name in sorted(rules.CODE_CLASSES)])
    source = page.read_text(encoding="utf-8")
    probe.write_text(source.replace("</body>", MEASURE.replace("CODE_SELECTOR", code) + "</body>"),
                     encoding="utf-8")
    try:
        dom = chromium(options.browser, "--dump-dom", probe.as_uri())
        chromium(options.browser, f"--screenshot={folder / 'screenshot-main.png'}",
                 page.as_uri())
    finally:
        probe.unlink()
    found = re.search(r'<pre id="tamsel-measure">(.*?)</pre>', dom, re.S)
    if not found:
        print("check-screenshot: the page gave no measurements", file=sys.stderr)
        return 1
    measured = json.loads(html.unescape(found.group(1)))

    faults = [f"{name} is not on the page" for name in options.picture
              if name not in {p["src"] for p in measured["pictures"]}]
    if measured["pageScrolls"] or measured["contentScrolls"]:
        faults.append(f"the page scrolls sideways at {WIDTH} px")
    for picture in measured["pictures"]:
        if picture["right"] > measured["contentRight"] + 0.5:
            faults.append(f"{picture['src']} ({picture['width']:.0f} px wide) ends at "
                          f"{picture['right']:.0f} px, past the content's right edge at "
                          f"{measured['contentRight']:.0f} px")
    for line in measured["text"].splitlines():
        for pattern, what in rules.MARKERS:
            if pattern.search(line):
                faults.append(f"{what} on the page: {line.strip()[:100]}")
                break
    for fault in faults:
        print(f"check-screenshot: {PAGE}: {fault}", file=sys.stderr)
    if faults:
        return 1
    pictures = ", ".join(f"{p['src']} {p['width']:.0f} px" for p in measured["pictures"])
    print(f"check-screenshot: {PAGE} at {WIDTH} px: no sideways scrolling, pictures fit "
          f"({pictures or 'none'}), no raw Markdown")
    return 0


if __name__ == "__main__":
    sys.exit(main())
