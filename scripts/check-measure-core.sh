#!/usr/bin/env bash
# The measurement library's core (measure/, less its Qt part in measure/qif/)
# is plain C++ over Eigen, so that any program can fit without Qt or the
# driver: it includes the C++ standard library, Eigen and its own headers
# only. Prints each offence as "file:line: include"; fails when there is one.
#   scripts/check-measure-core.sh
set -euo pipefail
cd "$(dirname "$0")/.."

files=$(git ls-files 'measure/*.cpp' 'measure/*.h' | grep -v '^measure/qif/' || true)
[ -z "$files" ] && { echo "Measurement core clean"; exit 0; }
# Allowed: <Eigen/...>, a standard header (a plain name without a dot, or a
# <c...> one), and "measure/..." but not "measure/qif/...".
# grep answers 1 when nothing is left, which is clean.
if xargs grep -HnE '^[[:space:]]*#[[:space:]]*include' <<<"$files" |
    grep -vE '#[[:space:]]*include[[:space:]]*(<Eigen/[A-Za-z]+>|<[a-z_]+>|"measure/[^"]+")' |
    grep -vE '"measure/qif/' | grep . ||
    xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("measure/qif/|<Q)' <<<"$files"; then
    echo "The measurement core includes more than the standard library, Eigen and itself (see above)" >&2
    exit 1
fi
echo "Measurement core clean"
