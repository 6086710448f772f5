#!/usr/bin/env bash
# Installs, with apt-get, whichever of the given Debian packages are missing; with no
# arguments, what building and testing the project needs. Installs nothing when all are
# there, so it is cheap to run before every build.
#
#     tools/setup/install-packages.sh [package...]
set -euo pipefail

if (($# == 0)); then
    # python3-pytest: the Python package's tests (bindings/python/tests).
    set -- cmake ninja-build g++ libgtest-dev libgmock-dev python3-pytest
    # The Python package's wheel, its test in a fresh venv, and its type check.
    set -- "$@" python3-setuptools python3-wheel python3-build python3-venv python3-mypy
    # The .NET binding's tests (bindings/dotnet): Mono's C# compiler and runtime, NUnit 2.6.
    set -- "$@" mono-mcs mono-runtime libmono-system-core4.0-cil libnunit-cil-dev nunit-console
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
