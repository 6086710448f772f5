#!/usr/bin/env python3
"""Builds the wheel as a user does and runs the docs example on it in a fresh venv.

Copies the package's project (pyproject.toml, setup.py, tamsel/) to WORK, builds the wheel
there with `python3 -m build --no-isolation --wheel` (with TAMSEL_PREBUILT_LIBRARY, a
library that this build made, so that no second CMake build runs), checks its name and
contents, installs it with pip, offline, into a new venv, and runs the example of
docs/bindings.md with the venv's python, with nothing pointing at the library. The wheel's
name, its metadata and the installed package's __version__ must say VERSION, the library's
build's version (given to the build as TAMSEL_VERSION_FULL, as for any prebuilt library).

    check_wheel.py --library LIBTAMSEL --source SOURCE --work WORK --version VERSION
"""

import argparse
import os
import shutil
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

from check_docs_example import blocks_after_marker, versions_differ


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("--library", "--source", "--work", "--version"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    source, work = Path(options.source), Path(options.work)
    shutil.rmtree(work, ignore_errors=True)
    project = work / "project"
    package = source / "bindings" / "python"
    shutil.copytree(package, project, ignore=shutil.ignore_patterns(
        "tests", "build", "__pycache__", "*.egg-info"))

    env = {key: value for key, value in os.environ.items()
           if key not in ("TAMSEL_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel",
                    "--outdir", str(work / "dist"), str(project)], check=True,
                   env={**env, "TAMSEL_PREBUILT_LIBRARY": options.library,
                        "TAMSEL_VERSION_FULL": options.version},
                   stdout=subprocess.DEVNULL)
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    [wheel] = (work / "dist").glob("*.whl")
    expected = f"tamsel-{options.version}-py3-none-{platform}.whl"
    if wheel.name != expected:
        print(f"the wheel is {wheel.name}, not {expected}", file=sys.stderr)
        return 1
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
    for name in ("tamsel/__init__.py", "tamsel/py.typed", "tamsel/libtamsel.so.0"):
        if name not in names:
            print(f"{wheel.name} lacks {name}", file=sys.stderr)
            return 1

    venv = work / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True, env=env)
    python = venv / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "install", "--no-index", "--no-deps", "--quiet",
                    str(wheel)], check=True, env=env)

    metadata = subprocess.run(
        [str(python), "-c", "import importlib.metadata as m; print(m.version('tamsel'))"],
        env=env, capture_output=True, text=True, check=True).stdout.strip()
    if metadata != options.version:
        print(f"the installed wheel's metadata says {metadata}, not {options.version}",
              file=sys.stderr)
        return 1
    if versions_differ(str(python), env, options.version):
        return 1

    example, shown = blocks_after_marker((source / "docs" / "bindings.md").read_text())
    script = work / "example.py"
    script.write_text(example)
    result = subprocess.run([str(python), str(script)], cwd=source, env=env,
                            capture_output=True, text=True, timeout=120)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    if result.returncode != 0 or result.stdout != shown:
        print("the example did not run as docs/bindings.md shows", file=sys.stderr)
        return 1
    print(f"{wheel.name}: installed in a fresh venv, of version {options.version} as its "
          "package and library say, the docs example ran as shown")
    return 0


if __name__ == "__main__":
    sys.exit(main())
