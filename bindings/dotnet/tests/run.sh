#!/usr/bin/env bash
# Runs the binding's NUnit tests with nunit-console and prints "N passed, N failed" from
# its TestResult.xml (nunit-console's own closing line says it otherwise); the exit status
# is nunit-console's, so a crash of the runtime fails the run even when the XML is missing.
#
#     bindings/dotnet/tests/run.sh TESTS_DLL [nunit-console arguments...]
#
# An exception that escapes a callback into native code, or a delegate collected while
# native code still holds it, fails loudly here instead of corrupting later tests.
set -uo pipefail
tests="$1"
shift
export MONO_DEBUG=reverse-pinvoke-exceptions,keep-delegates
export MONO_CRASH_NOFILE=1
results="$(dirname "$tests")/TestResult.xml"
rm -f "$results"
nunit-console -nologo -noshadow "$tests" -xml="$results" "$@"
status=$?
if [[ -f "$results" ]]; then
    passed=$(grep -c '<test-case [^>]*result="Success"' "$results")
    failed=$(grep -c '<test-case [^>]*result="\(Failure\|Error\)"' "$results")
    echo "$passed passed, $failed failed"
else
    echo "nunit-console wrote no $results (exit status $status)"
fi
exit $status
