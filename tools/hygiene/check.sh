#!/usr/bin/env bash
# Checks the project's C++ sources (the files git tracks, never the build folders) against
# .clang-format and .clang-tidy, and prints what it finds. Changes nothing. Exits with 0
# when both are clean, 1 otherwise.
#
#     tools/hygiene/check.sh              both checks
#     tools/hygiene/check.sh format       clang-format only
#     tools/hygiene/check.sh tidy         clang-tidy only
#
# clang-tidy reads the compile database of a clang++ configuration in build/hygiene
# (TAMSEL_HYGIENE_BUILD overrides it), made with the benchmarks and the fuzzers so that their
# sources are checked too. TAMSEL_HYGIENE_JOBS sets clang-tidy's parallelism (default: nproc).
# The tools are clang-format and clang-tidy (Debian's clang-format and clang-tidy packages);
# CLANG_FORMAT and CLANG_TIDY name others.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
what=${1:-all}
case $what in all | format | tidy) ;; *) echo "usage: $0 [all|format|tidy]" >&2; exit 2 ;; esac

clang_format=${CLANG_FORMAT:-clang-format}
clang_tidy=${CLANG_TIDY:-clang-tidy}
build=${TAMSEL_HYGIENE_BUILD:-build/hygiene}
jobs=${TAMSEL_HYGIENE_JOBS:-$(nproc)}

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
status=0

if [[ $what != tidy ]]; then
    printf '=== clang-format (%s files)\n' "${#sources[@]}"
    unformatted=0
    for file in "${sources[@]}"; do
        if ! diagnostics=$("$clang_format" --dry-run -Werror "$file" 2>&1); then
            unformatted=$((unformatted + 1))
            echo "$file: $(grep -c 'error:' <<< "$diagnostics") places differ from .clang-format"
        fi
    done
    if ((unformatted)); then
        echo "clang-format: $unformatted of ${#sources[@]} files differ" \
            "(clang-format -i FILE reformats one)"
        status=1
    else
        echo "clang-format: clean"
    fi
fi

if [[ $what != format ]]; then
    echo "=== clang-tidy"
    mkdir -p "$build"
    CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTAMSEL_BUILD_TESTS=ON \
        -DTAMSEL_BUILD_BENCHMARKS=ON -DTAMSEL_BUILD_FUZZERS=ON > "$build/configure.log" 2>&1 \
        || { cat "$build/configure.log"; exit 1; }
    # The translation units that git tracks, but for tests/consumer (a project of its own,
    # built on the installed package); the headers are checked through them.
    mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' |
        grep -v '^tests/consumer/')
    report="$build/clang-tidy.log"
    printf '%s\n' "${units[@]}" |
        xargs -P "$jobs" -n 1 "$clang_tidy" -p "$build" --quiet --use-color=false \
            > "$report" 2> /dev/null || true
    # Each finding once (a header's findings come with every unit that includes it).
    findings=$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' "$report" |
        sed "s|^$root/||" | LC_ALL=C sort -u || true)
    if [[ -n $findings ]]; then
        echo "$findings"
        echo "clang-tidy: $(wc -l <<< "$findings") findings (all output: $report)"
        status=1
    else
        echo "clang-tidy: clean"
    fi
fi

exit "$status"
