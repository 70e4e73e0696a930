#!/usr/bin/env bash
# Builds and runs every test: the plain build (with the style and static
# checks), then AddressSanitizer with UndefinedBehaviorSanitizer, then
# ThreadSanitizer, then the fuzz harnesses over their known inputs and for
# 20 s each (scripts/fuzz.sh). Tests that need a display run under a
# virtual X server.
#   scripts/test-all.sh [--jobs N] [preset...]  (default: default asan tsan fuzz)
# --jobs N builds and tests with N jobs (default: CMAKE_BUILD_PARALLEL_LEVEL,
# else one a processor).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh

presets=()
jobs=$(kovra_default_jobs)
while [ $# -gt 0 ]; do
    case "$1" in
        -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --jobs) jobs=${2:-}; shift $(( $# > 1 ? 2 : 1 )) ;;
        --jobs=*) jobs=${1#--jobs=}; shift ;;
        -*) echo "test-all.sh: unknown option $1 (see --help)" >&2; exit 64 ;;
        *) presets+=("$1"); shift ;;
    esac
done
kovra_check_jobs test-all.sh "${jobs}"
[ ${#presets[@]} -eq 0 ] && presets=(default asan tsan fuzz)
# What this run starts (the lint's clang-tidy, the fuzzing) takes as many.
export CMAKE_BUILD_PARALLEL_LEVEL="${jobs}"

scripts/install-deps.sh

for preset in "${presets[@]}"; do
    if [ "${preset}" = fuzz ]; then
        scripts/fuzz.sh --seconds 20
        continue
    fi
    echo "=== ${preset}: configure and build"
    cmake --preset "${preset}" -DKOVRA_WERROR=ON >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    if [ "${preset}" = default ]; then scripts/lint.sh build/default; fi
    echo "=== ${preset}: test"
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --preset "${preset}" -j "${jobs}" --timeout 300
done
echo "All tests passed: ${presets[*]}"
