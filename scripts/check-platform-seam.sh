#!/usr/bin/env bash
# The driver reaches Qt and the operating system only through platform/:
# a file under kovra/ may include the project's own headers and the C++
# standard library, but no Qt header, no POSIX, Linux or X11 header, and
# not the C locale (<locale.h>, <clocale>: numbers are read and written by
# the platform whatever the process locale). Prints each offence as
# "file:line: <header> ..." and fails when there is one.
#   scripts/check-platform-seam.sh [folder...]   (default: kovra)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] && set -- kovra

# The C++20 standard library as g++ 12 ships it, with the C headers in
# both spellings.
standard="
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare
complex concepts condition_variable coroutine deque exception execution
filesystem forward_list fstream functional future initializer_list iomanip ios
iosfwd iostream istream iterator latch limits list locale map memory
memory_resource mutex new numbers numeric optional ostream queue random ranges
ratio regex scoped_allocator semaphore set shared_mutex source_location span
sstream stack stdexcept stop_token streambuf string string_view syncstream
system_error thread tuple type_traits typeindex typeinfo unordered_map
unordered_set utility valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits cmath csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h math.h setjmp.h
signal.h stdarg.h stddef.h stdint.h stdio.h stdlib.h string.h time.h uchar.h
wchar.h wctype.h
"

# grep answers 1 for a folder without includes, which is clean.
{ grep -rnE --include='*.cpp' --include='*.h' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]+>' "$@" || [ $? -eq 1 ]; } |
    awk -v standard="$standard" '
        BEGIN {
            n = split(standard, names, /[[:space:]]+/)
            for (i = 1; i <= n; i++) if (names[i] != "") allowed[names[i]] = 1
        }
        {
            split($0, part, ":")
            header = $0
            sub(/^[^<]*</, "", header)
            sub(/>.*$/, "", header)
            if (header in allowed) next
            if (header ~ /^Q/) {
                why = "is a Qt header: the driver uses Qt through platform/"
            } else if (header == "locale.h" || header == "clocale") {
                why = "is the C locale: read and write numbers through platform/ (numbers.h, format.h)"
            } else {
                why = "is an operating-system header, not the C++ standard library: reach the system through platform/"
            }
            printf "%s:%s: <%s> %s\n", part[1], part[2], header, why
            found = 1
        }
        END { exit found ? 1 : 0 }
    ' || { echo "Code under kovra/ reaches past platform/ (see above)" >&2; exit 1; }
echo "Platform seam clean"
