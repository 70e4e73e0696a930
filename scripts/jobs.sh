# Sourced by the scripts that build: how many jobs a build (and a test run)
# takes. --jobs N on the script's command line wins, then the environment's
# CMAKE_BUILD_PARALLEL_LEVEL (CMake's own variable), then one a processor.
#   jobs=$(kovra_default_jobs)           the environment's choice or nproc
#   kovra_check_jobs SCRIPT "$jobs"      exits 64 unless a whole number >= 1

kovra_default_jobs() {
    if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
        echo "${CMAKE_BUILD_PARALLEL_LEVEL}"
    else
        nproc
    fi
}

kovra_check_jobs() {
    case "$2" in
        ''|*[!0-9]*|0*) echo "$1: --jobs (or CMAKE_BUILD_PARALLEL_LEVEL) takes a whole number of 1 or more, not '$2'" >&2
                        exit 64 ;;
    esac
}
