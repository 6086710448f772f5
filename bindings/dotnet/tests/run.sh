#!/usr/bin/env bash
# Runs the binding's xunit tests on one runtime and prints "N passed, N failed" from the
# runner's results (neither runner's own closing line says it so); the exit status is the
# runner's, so a crash of the runtime fails the run even when the results are missing.
#
#     bindings/dotnet/tests/run.sh dotnet|mono TESTS_DLL [runner arguments...]
#
# On .NET the runner is `dotnet test` on the built assembly; on Mono it is xunit's console
# runner, which the build copies beside the assembly. Under Mono an exception that escapes
# a callback into native code, or a delegate collected while native code still holds it,
# fails loudly instead of corrupting later tests.
set -uo pipefail
runtime="$1"
tests="$2"
shift 2
folder="$(dirname "$tests")"
results="$folder/TestResults/results.trx"
rm -f "$results"
case "$runtime" in
    dotnet)
        dotnet test "$tests" --logger "trx;LogFileName=$results" "$@"
        status=$?
        counts=$(grep -o '<Counters [^>]*>' "$results" 2>/dev/null)
        passed=$(sed -n 's/.* passed="\([0-9]*\)".*/\1/p' <<<"$counts")
        failed=$(sed -n 's/.* failed="\([0-9]*\)".*/\1/p' <<<"$counts")
        ;;
    mono)
        results="$folder/TestResults/results.xml"
        rm -f "$results"
        mkdir -p "$(dirname "$results")"
        export MONO_DEBUG=reverse-pinvoke-exceptions,keep-delegates
        export MONO_CRASH_NOFILE=1
        mono "$folder/xunit.console/xunit.console.exe" "$tests" -noappdomain -parallel none -nologo \
            -xml "$results" "$@"
        status=$?
        passed=$(grep -c '<test [^>]*result="Pass"' "$results" 2>/dev/null)
        failed=$(grep -c '<test [^>]*result="Fail"' "$results" 2>/dev/null)
        ;;
    *)
        echo "usage: $0 dotnet|mono TESTS_DLL [runner arguments...]" >&2
        exit 2
        ;;
esac
if [[ -f "$results" && -n "$passed" && -n "$failed" ]] && ((passed + failed > 0 || status == 0)); then
    echo "$passed passed, $failed failed"
else
    echo "the runner wrote no results to $results, or the run ended before a test did (exit status $status)"
fi
exit $status
