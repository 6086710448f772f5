#!/usr/bin/env bash
# Installs, with apt-get, whichever of the given Debian packages are missing; with no
# arguments, what building and testing the project needs, and with --and, that and the
# packages named. Installs nothing when all are there, so it is cheap to run before every
# build.
#
#     tools/setup/install-packages.sh [package...]
#     tools/setup/install-packages.sh --and package...
set -euo pipefail

extra=()
if [[ ${1:-} == --and ]]; then
    shift
    extra=("$@")
    set --
fi
if (($# == 0)); then
    # python3-pytest: the Python package's tests (bindings/python/tests).
    set -- cmake ninja-build g++ libgtest-dev libgmock-dev python3-pytest
    # tamsel's prompt: line editing (libedit-dev, BSD-licensed), and tmux to test it.
    set -- "$@" libedit-dev tmux
    # The Python package's wheel, its test in a fresh venv, and its type check.
    set -- "$@" python3-setuptools python3-wheel python3-build python3-venv python3-mypy
    # The .NET binding's tests on Mono (bindings/dotnet): the runtime, and mono-devel for the
    # facades through which it runs netstandard2.0 assemblies. The .NET SDK is the machine's.
    set -- "$@" mono-runtime mono-devel
    set -- "$@" "${extra[@]}"
fi
missing=()
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
((${#missing[@]})) || exit 0

echo "installing ${missing[*]}"
run_as_root=()
if ((EUID != 0)); then
    run_as_root=(sudo)
fi
"${run_as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get install -y -qq \
    --no-install-recommends "${missing[@]}"
