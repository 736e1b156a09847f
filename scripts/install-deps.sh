#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages a task needs, and only those that are missing.
# Usage: install-deps.sh GROUP...   (groups: build run test fuzz bench win32 package)
set -euo pipefail

declare -A groups=(
    [build]="cmake ninja-build g++ make pkgconf qt6-base-dev libx11-dev libxtst-dev libxkbcommon-dev libsimdjson-dev librsvg2-bin"
    [run]="libqt6widgets6 libxtst6 fonts-nanum xvfb xauth"
    [test]="libgtest-dev libgmock-dev libbenchmark-dev clang-format procps xvfb xauth xdotool x11-utils x11-xkb-utils x11-xserver-utils openbox xterm dbus-x11 at-spi2-core python3 python3-pyatspi python3-xlib fonts-nanum"
    [fuzz]="clang-14 libclang-rt-14-dev"
    [bench]="libbenchmark-dev python3 python3-matplotlib xnee xmacro xdotool"
    [win32]="g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix mingw-w64 wine wine64 fonts-wine fonts-nanum xvfb xauth cmake ninja-build googletest xz-utils librsvg2-bin icoutils python3-xlib xdotool"
    [package]="dpkg-dev lintian librsvg2-bin icoutils appstream desktop-file-utils imagemagick xvfb xauth xdotool x11-utils dbus python3 python3-xlib fonts-nanum binutils-mingw-w64-x86-64"
)

wanted=()
for group in "$@"; do
    [[ -n "${groups[$group]+x}" ]] || { echo "unknown package group: $group" >&2; exit 2; }
    for pkg in ${groups[$group]}; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            wanted+=("$pkg")
        fi
    done
done
[[ ${#wanted[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
    SUDO=sudo
else
    SUDO=
fi
if printf '%s\n' "${wanted[@]}" | grep -q -E '^wine'; then
    dpkg --print-foreign-architectures | grep -q i386 || $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${wanted[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${wanted[@]}"
