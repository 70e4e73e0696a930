#!/usr/bin/env bash
# Makes the Debian packages (libkovra1, libkovra-dev, kovra) of a build that
# is already made, with debhelper, in a scratch folder; the .deb files land
# in the output folder.
#   packaging/build-deb.sh BUILD_DIR OUTPUT_DIR [CMAKE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
output=$(cd "$2" && pwd)
cmake_bin=${3:-cmake}

# The changelog names the version the packages get; it must be the build's.
project=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${build}/CMakeCache.txt")
changelog=$(dpkg-parsechangelog -l "${here}/debian/changelog" -SVersion)
if [ "${changelog%%-*}" != "${project}" ]; then
    echo "packaging/debian/changelog is at ${changelog}, the project at ${project}:" \
         "add a changelog entry" >&2
    exit 1
fi

scratch="${output}/kovra-${project}"
rm -rf "${scratch}"
mkdir -p "${scratch}"
cp -r "${here}/debian" "${scratch}/debian"
cd "${scratch}"
export KOVRA_BUILD_DIR="${build}" KOVRA_CMAKE="${cmake_bin}"
# The packages' files are owned by root without root: dh's own fakeroot
# handling (Rules-Requires-Root: no).
dpkg-buildpackage --build=binary --no-sign --no-check-builddeps >"${output}/build-deb.log" 2>&1 ||
    { cat "${output}/build-deb.log" >&2; exit 1; }
rm -rf "${scratch}"
ls "${output}"/*.deb
