#!/usr/bin/env bash
# The seam check over a folder of offences: it fails and names each one with
# file, line and header, and lets the standard library and our own headers be.
#   platform_seam_test.sh <check-platform-seam.sh>
set -uo pipefail
check=$1
folder=$(mktemp -d "${TMPDIR:-/tmp}/kovra-seam-XXXXXX")
trap 'rm -rf "$folder"' EXIT

printf '#include <vector>\n#include <unistd.h>\n' >"$folder/a.cpp"
printf '  #  include <QWidget>\n' >"$folder/b.h"
printf '#include <clocale>\n#include <locale.h>\n' >"$folder/c.cpp"
printf '#include "platform/numbers.h"\n#include <sys/stat.h>\n#include <X11/Xlib.h>\n' >"$folder/d.cpp"
printf '#include <cstdio>\n#include <stdlib.h>\n#include <locale>\n' >"$folder/clean.cpp"

failed=0
output=$("$check" "$folder" 2>&1) && { echo "the check passed a folder of offences"; failed=1; }
for expected in "a.cpp:2: <unistd.h>" "b.h:1: <QWidget>" "c.cpp:1: <clocale>" \
    "c.cpp:2: <locale.h>" "d.cpp:2: <sys/stat.h>" "d.cpp:3: <X11/Xlib.h>"; do
    grep -qF "$expected" <<<"$output" || { echo "not named: $expected"; failed=1; }
done
if grep -qE "clean.cpp|<vector>|platform/numbers.h" <<<"$output"; then
    echo "named what is allowed"
    failed=1
fi

rm "$folder"/[abcd].*
"$check" "$folder" >/dev/null 2>&1 || { echo "the check failed a clean folder"; failed=1; }

[ $failed -eq 0 ] || { echo "$output"; exit 1; }
