"""Builds the tamsel package with the C interface's library inside it.

pip (``pip install --no-build-isolation .``, here or at the project's root, which links to
this file) and ``python3 -m build --no-isolation --wheel`` run it through setuptools. The
library, libtamsel.so.0, is built with CMake from the project that holds this folder, as
one file with the facade and the bundled engine inside (a static build of their parts),
and copied into the package, where the package looks for it after $TAMSEL_LIBRARY.

Environment:
    TAMSEL_PREBUILT_LIBRARY   a libtamsel.so.0 already built (a static build's), to put in
                              the package instead of building one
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
        target = Path(self.build_lib) / "tamsel" / LIBRARY
        target.unlink(missing_ok=True)
        # The file that the soname's link leads to, as a file: a wheel holds no links.
        shutil.copyfile(library.resolve(), target)

    def _build_library(self) -> Path:
        build = Path(self.get_finalized_command("build").build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(PROJECT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=OFF",
            "-DTAMSEL_BUILD_TESTS=OFF", "-DTAMSEL_BUILD_TOOLS=OFF",
            "-DTAMSEL_BUILD_EXAMPLES=OFF", "-DTAMSEL_BUILD_DOTNET=OFF", "-DTAMSEL_INSTALL=OFF",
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


def version() -> str:
    text = (HERE / "tamsel" / "_version.py").read_text(encoding="utf-8")
    found = re.search(r'^__version__ = "([^"]+)"$', text, re.M)
    assert found, "tamsel/_version.py sets no __version__"
    return found.group(1)


setup(
    version=version(),
    packages=["tamsel"],
    # Relative to the folder that pip builds in: this one, or the project's root.
    package_dir={"": os.path.relpath(HERE, Path.cwd())},
    package_data={"tamsel": ["py.typed"]},
    distclass=NativeDistribution,
    cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel},
    zip_safe=False,
)
