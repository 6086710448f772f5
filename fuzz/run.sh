#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset (clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on a copy of its seed corpus in
# fuzz/corpus/<target>/, as many at once as the machine has cores (TAMSEL_JOBS, else nproc).
# Each runs for FUZZ_SECONDS when that is set; else the run takes about FUZZ_BUDGET seconds
# of wall time (default 90) shared out among the rounds that the cores need, and no target
# runs longer than 60 s: on two cores the five targets get 30 s each, four 45 s. Any
# crash, sanitizer report, leak, failed check or input slower than 10 s fails the script;
# the input that did it is kept under the build folder's fuzz-artifacts/<target>/ and its
# log is printed.
#
#   FUZZ_SECONDS=300 fuzz/run.sh                 # longer
#   FUZZ_TARGETS="fuzz_convert" fuzz/run.sh      # one target
#   fuzz/run.sh -only_ascii=1                    # extra libFuzzer flags for every target
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(${FUZZ_TARGETS:-fuzz_convert fuzz_configuration fuzz_tamsel fuzz_c_interface fuzz_c_interface_scripted})
build="build/fuzz${TAMSEL_BUILD_SUFFIX:-}"
jobs="${TAMSEL_JOBS:-$(nproc)}"
rounds=$(((${#targets[@]} + jobs - 1) / jobs))
budget_share=$((${FUZZ_BUDGET:-90} / rounds))
seconds="${FUZZ_SECONDS:-$((budget_share < 60 ? budget_share : 60))}"
echo "fuzz: ${#targets[@]} targets, $jobs at once, $seconds s each"

cmake --preset fuzz > /dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

declare -A extra=(
    [fuzz_configuration]="-dict=fuzz/dict/configuration.dict -max_len=16384"
    [fuzz_tamsel]="-dict=fuzz/dict/tamsel.dict -max_len=4096"
    [fuzz_convert]="-max_len=4096"
    [fuzz_c_interface]="-max_len=2048"
    [fuzz_c_interface_scripted]="-max_len=2048"
)

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

declare -A pids
running=()
for target in "${targets[@]}"; do
    # At most $jobs at once: wait for the oldest of a full round before starting the next.
    if ((${#running[@]} >= jobs)); then
        wait "${pids[${running[0]}]}" && status=0 || status=$?
        pids[${running[0]}]="done:$status"
        running=("${running[@]:1}")
    fi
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
    running+=("$target")
done

failed=()
for target in "${targets[@]}"; do
    result=${pids[$target]}
    if [[ $result != done:* ]]; then
        wait "$result" && result=done:0 || result="done:$?"
    fi
    if [[ $result == done:0 ]]; then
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
