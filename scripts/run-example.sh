#!/usr/bin/env bash
# The main job: builds what it runs (the host, the driver and the virtual arm,
# with the libraries they link; not the tests, benchmarks or tools) and runs
# the host with the driver and the virtual arm replaying an operator's
# recorded session (about ten hits on a sphere, a short and a long press of
# the command button). Prints every event the host receives and the sphere
# it fits to the hits.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target qmxhost_app kovra cms

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KOVRA_REGISTRY_MACHINE="$work/machine.ini"
export KOVRA_REGISTRY_USER="$work/user.ini"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work}"

build/default/bin/qmxhost --data-dir "$work" --script examples/scripts/sphere_session.qmx
