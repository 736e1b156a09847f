#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Keyloom's packages: the Debian package keyloom_VERSION_amd64.deb and the Windows
# release keyloom-VERSION-win64.zip. Installs what is missing first.
#
#   scripts/package.sh             both
#   scripts/package.sh deb         the Debian package only, into build-package/
#   scripts/package.sh win64       the Windows release only, into build-win32/
# KEYLOOM_PACKAGE_BUILD and KEYLOOM_WIN32_BUILD name other build folders.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deb_build=${KEYLOOM_PACKAGE_BUILD:-$here/build-package}
win_build=${KEYLOOM_WIN32_BUILD:-$here/build-win32}
jobs=$(nproc)
(($# > 0)) || set -- deb win64

deb() {
    "$here/scripts/install-deps.sh" build package
    # Debian's compiler and linker flags (hardening included), as a package built by Debian's
    # own tools would have.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cmake -S "$here" -B "$deb_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKEYLOOM_BUILD_TESTS=OFF -DKEYLOOM_WERROR=ON \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
    cmake --build "$deb_build" -j "$jobs" --target package
}

win64() {
    "$here/scripts/install-deps.sh" win32
    "$here/scripts/fetch-simdjson.sh" "$win_build/_simdjson"
    cmake -S "$here" -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DKEYLOOM_WERROR=ON >/dev/null
    cmake --build "$win_build" -j "$jobs" --target keyloom
    (cd "$win_build" && cpack -G ZIP)
}

for what in "$@"; do
    case $what in
    deb | win64) "$what" ;;
    *) echo "usage: package.sh [deb] [win64]" >&2; exit 2 ;;
    esac
done
