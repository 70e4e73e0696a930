#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset fuzz: clang with ASan+UBSan), runs
# each over its regression inputs, its corpus and its seeds, then fuzzes it
# for a while; several harnesses at once. fuzz/README.md has the details.
#   scripts/fuzz.sh [--seconds N] [--jobs N] [--no-build] [harness...]
# Defaults: 20 seconds a harness, every harness; --jobs harnesses at once and
# build jobs, by default CMAKE_BUILD_PARALLEL_LEVEL, else one a processor.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh

seconds=20
jobs=$(kovra_default_jobs)
build=1
harnesses=()
usage() { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
        --jobs) jobs=${2:-}; shift $(( $# > 1 ? 2 : 1 )) ;;
        --jobs=*) jobs=${1#--jobs=}; shift ;;
        --no-build) build=0; shift ;;
        -h|--help) usage; exit 0 ;;
        -*) echo "fuzz.sh: unknown option $1" >&2; usage >&2; exit 64 ;;
        *) harnesses+=("$1"); shift ;;
    esac
done
case "${seconds}" in
    ''|*[!0-9]*) echo "fuzz.sh: --seconds takes a whole number" >&2; exit 64 ;;
esac
kovra_check_jobs fuzz.sh "${jobs}"

root=$(pwd)
out=${root}/build/fuzz
if [ "${build}" = 1 ]; then
    echo "=== fuzz: configure and build"
    cmake --preset fuzz -DKOVRA_WERROR=ON >/dev/null
    cmake --build --preset fuzz -j "${jobs}"
fi
list=${out}/fuzz/harnesses.txt
[ -f "${list}" ] || { echo "fuzz.sh: no ${list}; build the fuzz preset first" >&2; exit 1; }
if [ ${#harnesses[@]} -eq 0 ]; then
    mapfile -t harnesses < <(cut -d' ' -f1 "${list}")
fi

# One harness: its known inputs one by one, then a bounded run that grows the
# working corpus in build/fuzz/corpus/<name>. Any failure leaves the input
# in build/fuzz/artifacts/<name>/ and the log in build/fuzz/logs/<name>.log.
run_one() {
    local name=$1 binary corpus artifacts log seed
    local named=() seeds=()
    read -r -a named <<< "$(awk -v n="${name}" '$1 == n { $1 = ""; print }' "${list}")"
    for seed in "${named[@]}"; do seeds+=("${root}/${seed}"); done
    binary=${out}/bin/fuzz_${name}
    [ -x "${binary}" ] || { echo "fuzz.sh: no harness ${name}" >&2; return 1; }
    corpus=${out}/corpus/${name}
    artifacts=${out}/artifacts/${name}
    log=${out}/logs/${name}.log
    mkdir -p "${corpus}" "${artifacts}" "${out}/logs"

    local known=()
    mapfile -t known < <(find "${root}/fuzz/regressions/${name}" "${root}/fuzz/corpus/${name}" \
        "${seeds[@]}" -type f 2>/dev/null | sort)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=${root}/fuzz/lsan.supp:print_suppressions=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export QT_QPA_PLATFORM=offscreen
    if [ ${#known[@]} -gt 0 ]; then
        if ! "${binary}" -artifact_prefix="${artifacts}/" "${known[@]}" >"${log}" 2>&1; then
            echo "FAIL ${name}: a known input fails (${log})"
            tail -n 30 "${log}"
            return 1
        fi
        # Named by content, as libFuzzer names what it adds.
        local file
        for file in "${known[@]}"; do
            cp "${file}" "${corpus}/$(sha1sum "${file}" | cut -c1-40)"
        done
    fi
    if [ "${seconds}" -gt 0 ]; then
        if ! "${binary}" -max_total_time="${seconds}" -timeout=25 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="${artifacts}/" "${corpus}" >>"${log}" 2>&1; then
            echo "FAIL ${name}: fuzzing found an input that fails (${log}, ${artifacts}/)"
            tail -n 30 "${log}"
            return 1
        fi
    fi
    echo "ok   ${name}: ${#known[@]} known inputs, $(find "${corpus}" -type f | wc -l) in the corpus"
}
export -f run_one
export root out list seconds

echo "=== fuzz: ${#harnesses[@]} harnesses, ${seconds} s each, ${jobs} at once"
if printf '%s\n' "${harnesses[@]}" | xargs -P "${jobs}" -I{} bash -c 'run_one "$1"' _ {}; then
    echo "Fuzzing passed: ${harnesses[*]}"
else
    echo "Fuzzing failed" >&2
    exit 1
fi
