#!/usr/bin/env bash
# The arm over I++ DME: builds the project, starts kovra-ippd with the
# virtual operator on a free loopback port, runs the example part program
# (examples/ipp/sphere_plane.prg: nine points on the example sphere, six on
# the plate under it) with kovra-ipp, and prints the transcript and the
# sphere and plane fitted to the reported surface points.
#   scripts/run-ipp-example.sh [--no-build] [--jobs N]
# --jobs N builds with N jobs (default: CMAKE_BUILD_PARALLEL_LEVEL, else one
# a processor).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh

build=1
jobs=$(kovra_default_jobs)
while [ $# -gt 0 ]; do
    case "$1" in
        -h|--help)
            sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
            exit 0 ;;
        --no-build) build=0; shift ;;
        --jobs) jobs=${2:-}; shift $(( $# > 1 ? 2 : 1 )) ;;
        --jobs=*) jobs=${1#--jobs=}; shift ;;
        *) echo "run-ipp-example.sh: unknown option $1 (see --help)" >&2; exit 64 ;;
    esac
done
kovra_check_jobs run-ipp-example.sh "$jobs"
if [ "$build" = 1 ]; then
    scripts/install-deps.sh
    cmake --preset default >/dev/null
    cmake --build --preset default -j "${jobs}"
fi

work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then kill -TERM "$server" 2>/dev/null || true; wait "$server" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
export KOVRA_REGISTRY_MACHINE="$work/machine.ini"
export KOVRA_REGISTRY_USER="$work/user.ini"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work}"

bin=build/default/bin
"$bin/kovra-ippd" --virtual-operator --listen 127.0.0.1:0 --data-dir "$work" \
    >"$work/server.out" 2>"$work/server.err" &
server=$!
# The server prints one line once it listens.
for _ in $(seq 1 300); do
    grep -q '^listening on ' "$work/server.out" && break
    kill -0 "$server" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
    sleep 0.1
done
listening=$(grep '^listening on ' "$work/server.out") || { echo "kovra-ippd did not start" >&2; exit 1; }
echo "kovra-ippd: $listening"
port=${listening##*:}

"$bin/kovra-ipp" --port "$port" --fit examples/ipp/sphere_plane.prg
kill -TERM "$server"
wait "$server"
server=""
echo "kovra-ippd stopped"
