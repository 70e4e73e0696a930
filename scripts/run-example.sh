#!/usr/bin/env bash
# The main job: builds what it runs (the host, the driver and the virtual arm,
# with the libraries they link; not the tests, benchmarks or tools) and runs
# the host with the driver and the virtual arm replaying an operator's
# recorded session (about ten hits on a sphere, a short and a long press of
# the command button). Prints every event the host receives and the sphere
# it fits to the hits.
#   scripts/run-example.sh [--gui] [--jobs N]
# --gui runs the session in the host's operator window when a display is
# present (the window stays open until closed); without one it runs headless.
# --jobs N builds with N jobs (default: CMAKE_BUILD_PARALLEL_LEVEL, else one
# a processor).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh

window=0
jobs=$(kovra_default_jobs)
while [ $# -gt 0 ]; do
    case "$1" in
        --gui) window=1; shift ;;
        --jobs) jobs=${2:-}; shift $(( $# > 1 ? 2 : 1 )) ;;
        --jobs=*) jobs=${1#--jobs=}; shift ;;
        -h|--help)
            sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
            exit 0 ;;
        *) echo "run-example.sh: unknown option $1 (see --help)" >&2; exit 64 ;;
    esac
done
kovra_check_jobs run-example.sh "$jobs"
if [ "$window" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-example.sh: no display; running the session headless" >&2
    window=0
fi

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${jobs}" --target qmxhost_app kovra cms

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KOVRA_REGISTRY_MACHINE="$work/machine.ini"
export KOVRA_REGISTRY_USER="$work/user.ini"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work}"

if [ "$window" = 1 ]; then
    build/default/bin/qmxhost --gui --data-dir "$work" --script examples/scripts/sphere_session.qmx
else
    export QT_QPA_PLATFORM=offscreen
    build/default/bin/qmxhost --no-gui --data-dir "$work" \
        --script examples/scripts/sphere_session.qmx
fi
