#!/usr/bin/env bash
# Style and static checks, and the driver's platform seam (no Qt or system
# header under kovra/); any finding fails the run.
#   scripts/lint.sh [build-folder]   (default build/default, built first: the
#                                     checks read its compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
build=${1:-build/default}
jobs=$(kovra_default_jobs)
kovra_check_jobs lint.sh "${jobs}"

echo "=== platform seam"
scripts/check-platform-seam.sh
scripts/check-measure-core.sh

echo "=== clang-format"
git ls-files "*.cpp" "*.h" | xargs clang-format --dry-run --Werror

echo "=== layers"
scripts/check-layers.sh

echo "=== clang-tidy"
[ -f "${build}/compile_commands.json" ] || { echo "no ${build}/compile_commands.json" >&2; exit 1; }
git ls-files 'kovra/*.cpp' 'platform/*.cpp' 'outside/*.cpp' 'tools/*.cpp' 'measure/*.cpp' |
    xargs -P "${jobs}" -n 4 clang-tidy -p "${build}" --quiet 2>&1 |
    { grep -v 'warnings\? generated\.$' || true; }
echo "Lint clean"
