"""Builds the tamsel package with the C interface's library inside it.

pip (``pip install --no-build-isolation .``, here or at the project's root, which links to
this file) and ``python3 -m build --no-isolation --wheel`` run it through setuptools. The
library, libtamsel.so.0, is built with CMake from the project that holds this folder, as
one file with the facade and the bundled engine inside (a static build of their parts),
and copied into the package, where the package looks for it after $TAMSEL_LIBRARY.

The wheel's version, and the package's __version__ (tamsel/_version.py, written into the
built package), are the build's: "0.1.0" from the release's tag or a tarball, "0.1.0+N.gHASH"
from a commit after it, as CMake computes it for the library (cmake/TamselVersion.cmake).

Environment:
    TAMSEL_PREBUILT_LIBRARY   a libtamsel.so.0 already built (a static build's), to put in
                              the package instead of building one
    TAMSEL_VERSION_FULL       the version instead of the one computed from the project's
                              tree: a packager's, or that of the prebuilt library's build
    CMAKE_GENERATOR, CMAKE_BUILD_PARALLEL_LEVEL   as CMake reads them
"""

import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

# The file itself, also when it is run through the link at the project's root.
HERE = Path(__file__).resolve().parent
PROJECT = HERE.parents[1]
LIBRARY = "libtamsel.so.0"


class BuildWithLibrary(build_py):
    """build_py, then the library into the built package."""

    def run(self) -> None:
        super().run()
        if self.dry_run:
            return
        prebuilt = os.environ.get("TAMSEL_PREBUILT_LIBRARY")
        library = Path(prebuilt) if prebuilt else self._build_library()
        package = Path(self.build_lib) / "tamsel"
        target = package / LIBRARY
        target.unlink(missing_ok=True)
        # The file that the soname's link leads to, as a file: a wheel holds no links.
        shutil.copyfile(library.resolve(), target)
        # A new file, not one written through a link that the copy may have made.
        written = package / "_version.py"
        written.unlink(missing_ok=True)
        written.write_text(versioned(VERSION_FILE.read_text(encoding="utf-8"), VERSION),
                           encoding="utf-8")

    def _build_library(self) -> Path:
        build = Path(self.get_finalized_command("build").build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(PROJECT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=OFF",
            "-DTAMSEL_BUILD_TESTS=OFF", "-DTAMSEL_BUILD_TOOLS=OFF",
            "-DTAMSEL_BUILD_EXAMPLES=OFF", "-DTAMSEL_BUILD_DOTNET=OFF", "-DTAMSEL_INSTALL=OFF",
            # The package's version, also when a packager gave it, and not a cached one.
            f"-DTAMSEL_VERSION_FULL={VERSION}",
        ]
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "TamselFacade_CShared"], check=True
        )
        return build / "bindings" / "c" / LIBRARY


class NativeDistribution(Distribution):
    """Holds a native library: built into platlib, in a wheel of this platform."""

    def has_ext_modules(self) -> bool:
        return True


class PlatformWheel(bdist_wheel):
    """A wheel for any Python 3 on this platform: the package is pure Python on ctypes, the
    library beside it is native."""

    def get_tag(self) -> tuple:
        return ("py3", "none", super().get_tag()[2])


VERSION_LINE = re.compile(r'^__version__ = "([^"]*)"$', re.M)
VERSION_FILE = HERE / "tamsel" / "_version.py"


def versioned(text: str, version: str) -> str:
    """tamsel/_version.py's text with `version` as __version__."""
    written, count = VERSION_LINE.subn(f'__version__ = "{version}"', text)
    assert count == 1, "tamsel/_version.py sets no __version__"
    return written


def build_version() -> str:
    """$TAMSEL_VERSION_FULL, else the version of the project's tree as CMake computes it,
    else (a copy of this folder alone) the release's numbers that tamsel/_version.py holds."""
    given = os.environ.get("TAMSEL_VERSION_FULL")
    if given:
        return given
    script = PROJECT / "cmake" / "TamselPrintVersion.cmake"
    if script.exists():
        if not shutil.which("cmake"):
            raise SystemExit("setup.py: the version comes from CMake, which is not on the "
                             "search path (or set $TAMSEL_VERSION_FULL)")
        printed = subprocess.run(
            ["cmake", f"-DSOURCE_DIR={PROJECT}", "-P", str(script)],
            check=True, stdout=subprocess.PIPE, text=True,
        )
        return printed.stdout.strip()
    found = VERSION_LINE.search(VERSION_FILE.read_text(encoding="utf-8"))
    assert found, "tamsel/_version.py sets no __version__"
    return found.group(1)


VERSION = build_version()


setup(
    version=VERSION,
    packages=["tamsel"],
    # Relative to the folder that pip builds in: this one, or the project's root.
    package_dir={"": os.path.relpath(HERE, Path.cwd())},
    package_data={"tamsel": ["py.typed"]},
    distclass=NativeDistribution,
    cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel},
    zip_safe=False,
)
