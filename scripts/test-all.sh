#!/usr/bin/env bash
# Builds and runs every test: the plain build (with the style and static
# checks), then AddressSanitizer with UndefinedBehaviorSanitizer, then
# ThreadSanitizer, then the fuzz harnesses over their known inputs and for
# 20 s each (scripts/fuzz.sh). Tests that need a display run under a
# virtual X server.
#   scripts/test-all.sh [preset...]     (default: default asan tsan fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
case "${1:-}" in
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
[ ${#presets[@]} -eq 0 ] && presets=(default asan tsan fuzz)
jobs=$(nproc)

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
