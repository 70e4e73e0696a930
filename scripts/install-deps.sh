#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when
# missing, and the locale de_DE.UTF-8, under which the tests read and write
# numbers as a German user's host would (a decimal comma).
# The fonts are those of a common desktop, so that the system's monospace
# font (the terminal window's stock font) is a real one, and Noto Sans Mono
# among them, which Qt calls proportional; the tests of text metrics bring
# faces of their own.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format clang-tidy
    clang libclang-rt-14-dev
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libspdlog-dev
    libeigen3-dev libxml2-utils
    libx11-dev libxtst-dev xvfb xauth x11-utils
    fonts-dejavu-core fonts-noto-mono
    debhelper lintian
    locales
)
comma_locale="de_DE.UTF-8"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# locale -a spells the installed name "de_DE.utf8". Its list is read whole
# first, so that grep leaving early cannot fail the pipe.
installed_locales=$(locale -a 2>/dev/null || true)
if ! grep -qix 'de_DE\.utf-\?8' <<<"${installed_locales}"; then
    echo "Generating the locale ${comma_locale}"
    # Debian's locale-gen builds what /etc/locale.gen lists, so the locale
    # stays when the locales package regenerates them.
    if ! grep -qx "${comma_locale} UTF-8" /etc/locale.gen 2>/dev/null; then
        echo "${comma_locale} UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    locale_gen=$(command -v locale-gen || echo /usr/sbin/locale-gen)
    "${sudo_cmd[@]}" "${locale_gen}"
fi
