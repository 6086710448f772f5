#!/usr/bin/env bash
# Runs the whole test suite under Valgrind memcheck: a plain Debug build in
# build/valgrind$TAMSEL_BUILD_SUFFIX, then `ctest -T memcheck`. Any memory error or any
# definite or indirect leak makes the test that caused it fail (valgrind's exit code), and
# so this script. Programs that the tests start (the tamsel command) are checked too.
#
#   tools/valgrind/run.sh [extra ctest arguments, e.g. -R FaultInjection]
#
# The stress tests run at a fraction of their size (TAMSEL_STRESS_SCALE, default 0.05 here)
# because memcheck runs every thread on one core, some fifty times slower; it schedules the
# threads fairly (--fair-sched), so that a busy host thread cannot starve the core's.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="build/valgrind${TAMSEL_BUILD_SUFFIX:-}"
suppressions="$PWD/tools/valgrind/toolchain.supp"
jobs="${TAMSEL_JOBS:-4}"

options=(
    --error-exitcode=1
    --leak-check=full
    --show-leak-kinds=definite,indirect
    --errors-for-leak-kinds=definite,indirect
    --track-origins=yes
    --num-callers=40
    --trace-children=yes
    --child-silent-after-fork=yes
    --gen-suppressions=all
    --fair-sched=yes
)

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DTAMSEL_WERROR=ON \
    -DTAMSEL_SANITIZER= \
    -DMEMORYCHECK_COMMAND="$(command -v valgrind)" \
    -DMEMORYCHECK_COMMAND_OPTIONS="${options[*]}" \
    -DMEMORYCHECK_SUPPRESSIONS_FILE="$suppressions"
cmake --build "$build" -j "$jobs"

export TAMSEL_STRESS_SCALE="${TAMSEL_STRESS_SCALE:-0.05}"
# The stress tests' watchdog: memcheck on a loaded machine can take minutes where a plain
# build takes a second, and that is not a deadlock.
export TAMSEL_STRESS_TIME_LIMIT="${TAMSEL_STRESS_TIME_LIMIT:-900}"
# ctest's exit status is not zero when a test failed, which memcheck's --error-exitcode
# makes happen for every error and leak. The tests labelled docs check generated documents
# with outside tools (pandoc, python3), and those labelled packaging run git, not this
# project's code; those labelled mono run
# the Mono runtime, whose own collector memcheck cannot follow; those labelled consumer
# build another project, whose tests run in the test workflow.
ctest --test-dir "$build" -T memcheck -j "$jobs" --timeout 1500 --output-on-failure -LE "docs|packaging|mono|consumer" "$@"
