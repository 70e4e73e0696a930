#!/usr/bin/env bash
# The scripts that build take their job count from --jobs N, else from
# CMAKE_BUILD_PARALLEL_LEVEL, else one a processor, and refuse a count that
# is not one or more with 64. cmake, ctest and xvfb-run are stand-ins here
# that write down what they were asked, so nothing is built.
#   jobs_test.sh <project>
set -uo pipefail
project=$1
fake=$(mktemp -d "${TMPDIR:-/tmp}/kovra-jobs-XXXXXX")
trap 'rm -rf "$fake"' EXIT
for tool in cmake ctest; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$fake" >"$fake/$tool"
done
printf '#!/bin/sh\nwhile [ $# -gt 0 ] && [ "$1" != ctest ]; do shift; done\nexec "$@"\n' >"$fake/xvfb-run"
chmod +x "$fake"/*

failed=0
# scripts/test-all.sh on the asan preset: its build and its test run.
expect() {
    local want=$1 level=$2
    shift 2
    rm -f "$fake/calls"
    (cd "$project" && PATH="$fake:$PATH" CMAKE_BUILD_PARALLEL_LEVEL="$level" \
        scripts/test-all.sh "$@" >/dev/null 2>&1)
    if ! grep -qx "cmake --build --preset asan -j $want" "$fake/calls" ||
       ! grep -qx "ctest --preset asan -j $want --timeout 300" "$fake/calls"; then
        echo "test-all.sh $* with CMAKE_BUILD_PARALLEL_LEVEL='$level': not -j $want"
        cat "$fake/calls" 2>/dev/null
        failed=1
    fi
}
expect 3 "" --jobs 3 asan
expect 4 "" --jobs=4 asan
expect 5 5 asan
expect 2 7 --jobs 2 asan
expect "$(nproc)" "" asan

# A bad count is refused before anything runs.
for script in test-all.sh run-example.sh run-ipp-example.sh fuzz.sh; do
    for args in "--jobs 0" "--jobs x" "--jobs" "--jobs=-2"; do
        rm -f "$fake/calls"
        # shellcheck disable=SC2086
        (cd "$project" && PATH="$fake:$PATH" scripts/$script $args >/dev/null 2>&1)
        status=$?
        if [ "$status" -ne 64 ] || [ -e "$fake/calls" ]; then
            echo "$script $args: status $status, expected 64 and nothing run"
            failed=1
        fi
    done
done

# No script keeps a count of its own.
if grep -n 'nproc' "$project"/scripts/*.sh | grep -v '^[^:]*/jobs.sh:'; then
    echo "a script counts processors itself instead of through scripts/jobs.sh"
    failed=1
fi
exit $failed
