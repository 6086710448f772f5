#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset (clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (default 60), all at once, on
# a copy of its seed corpus in fuzz/corpus/<target>/. Any crash, sanitizer report, leak,
# failed check or input slower than 10 s fails the script; the input that did it is kept
# under the build folder's fuzz-artifacts/<target>/ and its log is printed.
#
#   FUZZ_SECONDS=300 fuzz/run.sh                 # longer
#   FUZZ_TARGETS="fuzz_convert" fuzz/run.sh      # one target
#   fuzz/run.sh -only_ascii=1                    # extra libFuzzer flags for every target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets=(${FUZZ_TARGETS:-fuzz_convert fuzz_configuration fuzz_tamsel fuzz_c_interface})
build="build/fuzz${TAMSEL_BUILD_SUFFIX:-}"

cmake --preset fuzz
cmake --build "$build" -j "${TAMSEL_JOBS:-4}" --target "${targets[@]}"

declare -A extra=(
    [fuzz_configuration]="-dict=fuzz/dict/configuration.dict -max_len=16384"
    [fuzz_tamsel]="-dict=fuzz/dict/tamsel.dict -max_len=4096"
    [fuzz_convert]="-max_len=4096"
    [fuzz_c_interface]="-max_len=2048"
)

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

declare -A pids
for target in "${targets[@]}"; do
    work="$build/fuzz-corpus/$target"
    artifacts="$build/fuzz-artifacts/$target"
    rm -rf "$work" "$artifacts"
    mkdir -p "$work" "$artifacts"
    cp fuzz/corpus/"$target"/* "$work"/
    # shellcheck disable=SC2086  # the extra flags are separate words
    "$build/fuzz/$target" "$work" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" ${extra[$target]:-} "$@" \
        >"$build/fuzz-$target.log" 2>&1 &
    pids[$target]=$!
done

failed=()
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-$target.log" |
               grep -o '[0-9]*$' || echo "?")
        echo "fuzz: $target passed ($runs inputs in ${seconds} s)"
    else
        failed+=("$target")
        echo "fuzz: $target FAILED; its log:"
        tail -n 60 "$build/fuzz-$target.log"
        ls -l "$build/fuzz-artifacts/$target"
    fi
done
if ((${#failed[@]})); then
    echo "fuzz: failed: ${failed[*]}"
    exit 1
fi
