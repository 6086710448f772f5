#!/usr/bin/env python3
"""Checks that the Python example of docs/bindings.md runs as written on the installed tree.

Installs the build to a fresh prefix (cmake --install), then runs the example that follows
the marker line in docs/bindings.md from the source folder, with PYTHONPATH set to the
prefix's site-packages and nothing else pointing at the library (no TAMSEL_LIBRARY, no
LD_LIBRARY_PATH), and compares what it prints with the output that the document shows.
Checks too that the installed package's __version__ is the build's, VERSION, and that the
library it loads has VERSION's release numbers.

    check_docs_example.py --build BUILD --prefix PREFIX --python-dir lib/python3.X/site-packages
                          --source SOURCE --version VERSION
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

MARKER = "<!-- runs on the installed tree -->"

# The package's version, and the release numbers of the library that it loads.
VERSIONS = 'import tamsel; print(tamsel.__version__, "%d.%d.%d" % tamsel.version())'


def versions_differ(python: str, env: dict[str, str], version: str) -> bool:
    """Whether the package that `python` imports in `env` is not of `version`, or loads a
    library of other release numbers (printing what it found)."""
    result = subprocess.run([python, "-c", VERSIONS], env=env, capture_output=True,
                            text=True, timeout=120)
    wanted = f"{version} {version.partition('+')[0]}\n"
    if result.returncode != 0 or result.stdout != wanted:
        print(f"expected __version__ and the library's version {wanted!r}, got "
              f"{result.stdout!r} {result.stderr}", file=sys.stderr)
        return True
    return False


def blocks_after_marker(document: str) -> tuple[str, str]:
    """The example (```python) and its output (the next ```text block) after MARKER."""
    rest = document.split(MARKER, 1)[1]
    example = re.search(r"```python\n(.*?)```", rest, re.S)
    output = re.search(r"```text\n(.*?)```", rest[example.end():], re.S)
    return example.group(1), output.group(1)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("--build", "--prefix", "--python-dir", "--source", "--version"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    prefix = Path(options.prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run(["cmake", "--install", options.build, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)

    source = Path(options.source)
    example, shown = blocks_after_marker((source / "docs" / "bindings.md").read_text())
    script = prefix / "example.py"
    script.write_text(example)
    env = {key: value for key, value in os.environ.items()
           if key not in ("TAMSEL_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(prefix / options.python_dir)
    result = subprocess.run([sys.executable, str(script)], cwd=source, env=env,
                            capture_output=True, text=True, timeout=120)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    if result.returncode != 0:
        print(f"the example failed with exit status {result.returncode}", file=sys.stderr)
        return 1
    if result.stdout != shown:
        print("the example's output differs from what docs/bindings.md shows", file=sys.stderr)
        return 1
    if versions_differ(sys.executable, env, options.version):
        return 1
    print("docs/bindings.md: the Python example ran on the installed tree as shown; "
          f"tamsel.__version__ is {options.version}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
