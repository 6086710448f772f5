#!/usr/bin/env bash
# Runs the sample host as a .NET developer would: a copy of it in a folder of its own takes
# the package Tamsel from the folder feed that the build made, and runs on the example
# configuration. From the source folder, after the build:
#
#     bindings/dotnet/examples/from-feed.sh build/test [FOLDER]
set -euo pipefail
build="$1"
[[ $build == /* ]] || build="$PWD/$build"
feed="$build/bindings/dotnet/packages"
configuration="$PWD/examples/audio/audio.conf"
host="${2:-$(mktemp -d)}"
mkdir -p "$host"
cp bindings/dotnet/examples/Example.cs bindings/dotnet/examples/Example.csproj "$host"
cd "$host"
# --prerelease: a build after a release makes a prerelease of the next (0.1.1-dev.12.gabc1234).
dotnet add package Tamsel --prerelease --source "$feed"
dotnet run -- "$configuration"
