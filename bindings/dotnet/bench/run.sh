#!/usr/bin/env bash
# Runs the .NET benchmark on .NET, then on Mono under both of its suspend modes, hybrid (the
# default) and preemptive, and prints their tables (docs/performance.md shows them). Builds
# the bench preset first unless --no-build is given.
#
#     bindings/dotnet/bench/run.sh [--no-build] [--cpu N] [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=1
pin=()
arguments=()
while (($#)); do
    case "$1" in
        --no-build) build=0 ;;
        --cpu) pin=(taskset -c "$2"); shift ;;
        --rounds) arguments+=(--rounds "$2"); shift ;;
        *) echo "usage: $0 [--no-build] [--cpu N] [--rounds N]" >&2; exit 2 ;;
    esac
    shift
done
if ((build)); then
    cmake --preset bench > /dev/null
    cmake --build build/bench -j 4 --target TamselFacade_DotNetBenchmark > /dev/null
fi
folder=build/bench/bindings/dotnet/bench
program=build/bench/bindings/dotnet/artifacts/bin/TamselBenchmark
echo "Measured $(date -u '+%Y-%m-%d %H:%M') UTC at commit $(git rev-parse --short HEAD)," \
     ".NET SDK $(dotnet --version), $(mono --version | head -1 | sed 's/ (.*//')${pin:+, pinned to core ${pin[2]}}"
echo
LD_LIBRARY_PATH="$PWD/$folder" DOTNET_CLI_TELEMETRY_OPTOUT=1 "${pin[@]}" \
    dotnet "$program/release_net10.0/TamselBenchmark.dll" "${arguments[@]}"
for mode in hybrid preemptive; do
    echo
    if [[ $mode == preemptive ]]; then
        export MONO_THREADS_SUSPEND=preemptive
    else
        unset MONO_THREADS_SUSPEND
    fi
    LD_LIBRARY_PATH="$PWD/$folder" "${pin[@]}" mono "$program/release_net48/TamselBenchmark.exe" "${arguments[@]}"
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
