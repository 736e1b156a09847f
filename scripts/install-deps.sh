#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages a task needs, and only those that are missing.
# Usage: install-deps.sh GROUP...   (groups: build run test fuzz bench win32 package wayland)
set -euo pipefail

declare -A groups=(
    [build]="cmake ninja-build g++ make pkgconf qt6-base-dev libx11-dev libxtst-dev libxkbcommon-dev libsimdjson-dev librsvg2-bin libevdev-dev libwayland-dev libwayland-bin libsystemd-dev xkb-data"
    [run]="libqt6widgets6 libxtst6 fonts-nanum xvfb xauth qt6-wayland libevdev2 libwayland-client0"
    [test]="libgtest-dev libgmock-dev libbenchmark-dev clang-format procps xvfb xauth xdotool x11-utils x11-xkb-utils x11-xserver-utils openbox xterm dbus-x11 at-spi2-core python3 python3-pyatspi python3-xlib fonts-nanum ibus ibus-hangul"
    [fuzz]="clang-14 libclang-rt-14-dev"
    [bench]="libbenchmark-dev python3 python3-matplotlib xnee xmacro xdotool ibus-gtk3 gir1.2-gtk-3.0 python3-gi"
    [win32]="g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix mingw-w64 wine wine64 fonts-wine fonts-nanum xvfb xauth cmake ninja-build googletest xz-utils librsvg2-bin icoutils python3-xlib xdotool"
    [package]="dpkg-dev lintian librsvg2-bin icoutils appstream desktop-file-utils imagemagick xvfb xauth xdotool x11-utils dbus python3 python3-xlib fonts-nanum binutils-mingw-w64-x86-64"
    [wayland]="qemu-system-x86 qemu-utils mmdebstrap e2fsprogs debian-archive-keyring util-linux coreutils"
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

# Another apt or dpkg, such as a desktop's own update service for minutes after boot, holds the
# package locks while it runs. apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout), but
# not for the lock of the package lists that `apt-get update` takes, so both are waited for here
# first, and the wait is said once. The locks are where apt-config says, which follows APT_CONFIG
# as apt-get does.
lock_wait=600
eval "$(apt-config shell status_file Dir::State::status/f lists_dir Dir::State::Lists/d)"
admin_dir=$(dirname "${status_file:-/var/lib/dpkg/status}")
# As lslocks names them: with every link resolved.
mapfile -t package_locks < <(realpath -m "$admin_dir/lock-frontend" "$admin_dir/lock" \
    "${lists_dir:-/var/lib/apt/lists/}lock")
wait_until=$((SECONDS + lock_wait))

# apt and dpkg take fcntl locks, which flock(1) neither sees nor waits for; lslocks lists them.
locks_held() {
    local held
    held=$($SUDO lslocks --noheadings --raw --output PATH 2>/dev/null) || return 1
    grep -qxF -f <(printf '%s\n' "${package_locks[@]}") <<<"$held"
}

wait_for_package_locks() {
    locks_held || return 0
    [[ -n "${said_waiting:-}" ]] ||
        echo "Another package manager is running; waiting up to $((lock_wait / 60)) minutes for it to finish..."
    said_waiting=1
    while locks_held; do
        if ((SECONDS >= wait_until)); then
            echo "The package locks are still held after $((lock_wait / 60)) minutes; giving up." >&2
            return 1
        fi
        sleep 1
    done
}

# Another install may take the lists lock between the wait and the update: waited for again.
update_lists() {
    until $SUDO apt-get update -qq; do
        locks_held && wait_for_package_locks || return 1
    done
}

wait_for_package_locks
if printf '%s\n' "${wanted[@]}" | grep -q -E '^wine'; then
    dpkg --print-foreign-architectures | grep -q i386 || $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${wanted[*]}"
export DEBIAN_FRONTEND=noninteractive
update_lists
$SUDO apt-get install -o "DPkg::Lock::Timeout=$((wait_until > SECONDS ? wait_until - SECONDS : 0))" \
    -y -qq --no-install-recommends "${wanted[@]}"
