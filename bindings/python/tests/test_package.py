"""The package itself: where it finds the library, and its documentation."""

from __future__ import annotations

import inspect
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import tamsel
from tamsel import _library

PACKAGE = Path(tamsel.__file__).resolve().parent


def run(code: str, env: dict[str, str], cwd: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=120)


def clean_environment(**extra: str) -> dict[str, str]:
    env = {key: value for key, value in os.environ.items()
           if key not in ("TAMSEL_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


LOADED = "import tamsel, tamsel._library as l; tamsel.version(); print(l.library()._name)"


def test_the_library_is_found_beside_the_package_then_on_the_search_path(tmp_path) -> None:
    built = os.environ.get("TAMSEL_LIBRARY")
    if not built:
        pytest.skip("TAMSEL_LIBRARY does not name the built library")
    copy = tmp_path / "site" / "tamsel"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns("__pycache__"))
    (copy / _library.LIBRARY_NAME).symlink_to(built)
    found = run(LOADED, clean_environment(PYTHONPATH=str(copy.parent)), tmp_path)
    assert found.returncode == 0, found.stderr
    # The link beside the package is followed, so that the library's $ORIGIN is its own folder.
    assert found.stdout.strip() == str((copy / _library.LIBRARY_NAME).resolve())

    (copy / _library.LIBRARY_NAME).unlink()
    library_dir = tmp_path / "lib"
    library_dir.mkdir()
    (library_dir / _library.LIBRARY_NAME).symlink_to(built)
    found = run(LOADED, clean_environment(PYTHONPATH=str(copy.parent),
                                          LD_LIBRARY_PATH=str(library_dir)), tmp_path)
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == _library.LIBRARY_NAME


def test_a_missing_library_fails_on_first_use_naming_where_it_looked(tmp_path) -> None:
    missing = str(tmp_path / "nowhere" / "libtamsel.so.0")
    code = "import tamsel\ntry:\n    tamsel.version()\nexcept OSError as e:\n    print(e)"
    result = run(code, clean_environment(PYTHONPATH=str(PACKAGE.parent),
                                         TAMSEL_LIBRARY=missing), tmp_path)
    assert result.returncode == 0, result.stderr
    assert "cannot load the TamselFacade library (set TAMSEL_LIBRARY" in result.stdout
    assert missing in result.stdout


def test_pydoc_reads_the_package_without_the_library(tmp_path) -> None:
    env = clean_environment(PYTHONPATH=str(PACKAGE.parent), TAMSEL_LIBRARY="/nonexistent")
    result = subprocess.run([sys.executable, "-m", "pydoc", "tamsel"], env=env, cwd=tmp_path,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    for text in ("class ParameterManager", "class Criterion", "class TamselError",
                 "set_many(self, values:", "init_for_multithreading() -> None",
                 "Object is disposed."):
        assert text in result.stdout


@pytest.mark.parametrize("name", tamsel.__all__)
def test_every_public_name_has_a_docstring_and_type_hints(name: str) -> None:
    thing = getattr(tamsel, name)
    if not inspect.isclass(thing) and not inspect.isfunction(thing):
        return  # a type alias: documented in the module's text
    assert inspect.getdoc(thing)
    members = [thing] if inspect.isfunction(thing) else [
        member for key, member in vars(thing).items()
        if (inspect.isfunction(member) and not key.startswith("_")) or key == "__init__"
    ]
    for member in members:
        assert inspect.getdoc(member) or member.__name__ == "__init__", member
        signature = inspect.signature(member)
        assert signature.return_annotation is not inspect.Signature.empty, member
        for parameter in list(signature.parameters.values()):
            if parameter.name != "self":
                assert parameter.annotation is not inspect.Parameter.empty, (member, parameter)
