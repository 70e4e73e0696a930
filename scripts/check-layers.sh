#!/usr/bin/env bash
# The driver's folders form a ladder: a folder includes only folders on a
# lower rung, and the outside interfaces' declarations (kovra/host/) from any
# rung. host/ itself includes only geometry/. Within volcomp/, a method
# family's folder includes the interface at the top but no other family.
#   scripts/check-layers.sh     (prints every include that climbs; exit 1 if any)
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files 'kovra/*.cpp' 'kovra/*.h' | xargs grep -Hn '^#include "kovra/' | awk -F: '
function rung(folder) {
    if (folder == "geometry" || folder == "terminal") return 0
    if (folder == "settings" || folder == "volcomp") return 1
    if (folder == "setup") return 2
    if (folder == "driver") return 3
    return -1
}
function family(path,    parts) {
    split(path, parts, "/")
    return (parts[2] == "volcomp" && parts[4] != "") ? parts[3] : ""
}
{
    file = $1; line = $2
    included = $3
    sub(/^#include "/, "", included); sub(/".*$/, "", included)
    split(file, from, "/"); split(included, to, "/")
    ok = 1
    if (from[2] == "host") {
        ok = (to[2] == "host" || to[2] == "geometry")
    } else if (to[2] == "host" || to[2] == from[2]) {
        ok = 1
    } else if (rung(from[2]) < 0 || rung(to[2]) < 0) {
        ok = 0
    } else {
        ok = rung(to[2]) < rung(from[2])
    }
    if (ok && from[2] == "volcomp" && to[2] == "volcomp" && family(file) != "" &&
        family(included) != "" && family(file) != family(included)) ok = 0
    if (!ok) { printf "%s:%s: includes %s, which is not below it\n", file, line, included; bad = 1 }
}
END { exit bad }
' && echo "Layers clean"
