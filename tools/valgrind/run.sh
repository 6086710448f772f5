#!/usr/bin/env bash
# Runs the test suite under Valgrind memcheck: the test preset's Debug tree
# (build/test$TAMSEL_BUILD_SUFFIX, the very binaries the test workflow ran; configured and
# built here when they are not there yet), then `ctest -T memcheck`. Any memory error or any
# definite or indirect leak makes the test that caused it fail (valgrind's exit code), and
# so this script. Programs that the tests start (the tamsel command) are checked too.
#
#   tools/valgrind/run.sh [extra ctest arguments, e.g. -R FaultInjection]
#   TAMSEL_VALGRIND_ORIGINS=yes tools/valgrind/run.sh -R Name   # where a bad value came from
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
ctest --test-dir "$build" -T memcheck -j "$jobs" --timeout 1500 --output-on-failure \
    -LE "docs|packaging|mono|dotnet|consumer|terminal" \
    -E 'UtfKernels\..*(AtEveryPosition|FindsEveryNonAsciiCharacterInABlock|AcrossItsStretches|AroundABlock)|^tamsel_json_output$' \
    "$@"
