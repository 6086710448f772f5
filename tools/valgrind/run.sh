#!/usr/bin/env bash
# Runs the test suite under Valgrind memcheck: the test preset's Debug tree
# (build/test$TAMSEL_BUILD_SUFFIX, the very binaries the test workflow ran; configured and
# built here when they are not there yet), each GoogleTest executable once for its cases
# (tools/valgrind/plan.py), and the other tests through `ctest -T memcheck`. Any memory error or any
# definite or indirect leak makes the test that caused it fail (valgrind's exit code), and
# so this script. Programs that the tests start (the tamsel command) are checked too.
#
#   tools/valgrind/run.sh [extra ctest arguments, e.g. -R FaultInjection]
#   TAMSEL_VALGRIND_ORIGINS=yes tools/valgrind/run.sh -R Name   # where a bad value came from
#   TAMSEL_VALGRIND_TIMEOUT=3000 tools/valgrind/run.sh          # a slower machine
#
# Each process under memcheck (a GoogleTest executable for its cases, or a ctest test) has
# TAMSEL_VALGRIND_TIMEOUT seconds (default 1500): past that it is stopped and fails as timed
# out, so that a hang fails the run instead of holding it.
#
# Memcheck runs each program some fifty times slower, so the suite here leaves out what it
# would only repeat (docs/reliability.md):
#   - the per-position sweeps of the UTF kernels (every offset of a block, every pair of
#     positions, every NUL position, every offset around the end of a block or of long
#     text's first stretches), which check bounds that AddressSanitizer checks at
#     full size; the kernels' tests on random text run here, so their reads are
#     still shown initialised;
#   - tamsel_json_output, whose work is Python's json module reading tamsel's output
#     (tamsel's own tests run here); a Python that a test starts is not followed either;
#   - and the stress and random tests run at a fraction of their size (TAMSEL_STRESS_SCALE).
#
# The stress tests run at a fraction of their size (TAMSEL_STRESS_SCALE, default 0.05 here)
# because memcheck runs every thread on one core, some fifty times slower; it schedules the
# threads fairly (--fair-sched), so that a busy host thread cannot starve the core's.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="build/test${TAMSEL_BUILD_SUFFIX:-}"
suppressions="$PWD/tools/valgrind/toolchain.supp"
jobs="${TAMSEL_JOBS:-$(nproc)}"

options=(
    --error-exitcode=1
    --leak-check=full
    --show-leak-kinds=definite,indirect
    --errors-for-leak-kinds=definite,indirect
    # Where an uninitialised value came from: twice as slow, so asked for when one is found.
    --track-origins="${TAMSEL_VALGRIND_ORIGINS:-no}"
    --num-callers=40
    --trace-children=yes
    --trace-children-skip='*/python3*'
    --child-silent-after-fork=yes
    --gen-suppressions=all
    --fair-sched=yes
)

# Only CTest's memory-check settings are added, so an existing tree is not rebuilt.
cmake --preset test \
    -DMEMORYCHECK_COMMAND="$(command -v valgrind)" \
    -DMEMORYCHECK_COMMAND_OPTIONS="${options[*]}" \
    -DMEMORYCHECK_SUPPRESSIONS_FILE="$suppressions" > /dev/null
cmake --build "$build" -j "$jobs"

# One limit for every process under memcheck, whichever path runs it.
limit="${TAMSEL_VALGRIND_TIMEOUT:-1500}"
memcheck_ctest() {  # ctest arguments: the tests they select, under memcheck, within the limit
    ctest --test-dir "$build" -T memcheck -j "$jobs" --timeout "$limit" --output-on-failure "$@"
}

export TAMSEL_STRESS_SCALE="${TAMSEL_STRESS_SCALE:-0.05}"
# The stress tests' watchdog: memcheck on a loaded machine can take minutes where a plain
# build takes a second, and that is not a deadlock.
export TAMSEL_STRESS_TIME_LIMIT="${TAMSEL_STRESS_TIME_LIMIT:-900}"
# ctest's exit status is not zero when a test failed, which memcheck's --error-exitcode
# makes happen for every error and leak. The tests labelled docs check generated documents
# with outside tools (pandoc, python3), and those labelled packaging run git, not this
# project's code; those labelled mono and dotnet run the Mono and .NET runtimes, whose own
# collectors memcheck cannot follow; those labelled consumer build another project, whose
# tests run in the test workflow; the one labelled terminal drives tamsel's prompt through
# tmux, whose shell memcheck would follow.
labels_out="docs|packaging|mono|dotnet|consumer|terminal"
tests_out='UtfKernels\..*(AtEveryPosition|FindsEveryNonAsciiCharacterInABlock|AcrossItsStretches|AroundABlock)|^tamsel_json_output$'

# With ctest's own arguments, each test runs as its own process, as ctest runs them.
if (($#)); then
    memcheck_ctest -LE "$labels_out" -E "$tests_out" "$@"
    exit
fi

# Otherwise each GoogleTest executable runs once, for all its cases that remain
# (tools/valgrind/plan.py says why), $jobs at a time, and ctest runs the other tests.
logs="$PWD/$build/memcheck-logs"
rm -rf "$logs"
mkdir -p "$logs"
plan=$(python3 tools/valgrind/plan.py "$build" "$labels_out" "$tests_out")
others=$(grep $'^ctest\t' <<< "$plan" | cut -f 2)
run_one() {  # executable working-directory filter: 0 when memcheck found nothing
    local name status=0
    name=$(basename "$1")
    # memcheck's reports go to a file per process (the tests read what the programs they
    # start write to standard error); the cases' own output to another. Past the limit the
    # process is stopped, and killed if it does not stop, as ctest does with its tests.
    (cd "$2" && timeout --kill-after=30 "$limit" valgrind "${options[@]}" \
        --suppressions="$suppressions" --log-file="$logs/$name.%p.memcheck" "$1" \
        --gtest_filter="$3" > "$logs/$name.log" 2>&1) || status=$?
    if ((status == 0)); then
        echo "memcheck: $name passed ($(tr ':' '\n' <<< "$3" | wc -l) cases)"
    else
        if ((status == 124 || status == 137)); then
            echo "memcheck: $name TIMED OUT after $limit s (TAMSEL_VALGRIND_TIMEOUT)"
        fi
        echo "memcheck: $name FAILED; its cases' output ends:"
        tail -n 40 "$logs/$name.log"
        echo "memcheck: the reports that name an error (all in $logs):"
        grep -L 'ERROR SUMMARY: 0 errors' "$logs/$name".*.memcheck | xargs -r tail -n 60
        return 1
    fi
}
failed=0
running=0
while IFS=$'\t' read -r executable directory filter; do
    [[ $executable == ctest ]] && continue
    run_one "$executable" "$directory" "$filter" &
    running=$((running + 1))
    if ((running >= jobs)); then
        wait -n || failed=1
        running=$((running - 1))
    fi
done <<< "$plan"
if [[ -n $others ]]; then
    memcheck_ctest -R "$others" || failed=1
fi
while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
