#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keyloom on Wayland, from the host: boots the test guest once (building its image first if the
# cache has none) and runs keyloom_guest.sh there with the keyloom program given, under sway
# and kwin_wayland; the pointer position check there takes keyloom_pointer_probe from the same
# build (tests/linux/ of the build folder the program is in, or KEYLOOM_POINTER_PROBE). Prints
# each compositor's report and exits 1 if either failed (or its report is missing), 0 if both
# passed. Where this machine can't run QEMU at all, says so and exits 0.
# The shared folder is KEYLOOM_WAYLAND_OUT, or else a new temporary folder that is kept only
# after a failure (or with KEYLOOM_WAYLAND_KEEP=1); its path is printed when kept.
# KEYLOOM_WAYLAND_ONLY="pointer position" (checks by their names in the reports, commas between)
# runs only those. host_run.sh has the rest.
# Usage: keyloom_wayland.sh KEYLOOM_PROGRAM [COMPOSITOR...]   (default: sway kwin)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tag=keyloom-wayland
# shellcheck source=host_run.sh
source "$here/host_run.sh"
program=${1:-}
[[ -x "$program" ]] || { echo "usage: $0 KEYLOOM_PROGRAM [COMPOSITOR...]" >&2; exit 2; }
shift
probe=${KEYLOOM_POINTER_PROBE:-$(dirname "$program")/../tests/linux/keyloom_pointer_probe}
[[ -x "$probe" ]] || {
    echo "$tag: no pointer probe at $probe: build the tests, or name it in KEYLOOM_POINTER_PROBE" >&2
    exit 2
}
compositors=("$@")
((${#compositors[@]})) || compositors=(sway kwin)

vm_can_run || exit 0
vm_image || exit 1
vm_shared keyloom
cp "$here/keyloom_wev.py" "$here/keyloom_records.py" "$here/pointer_checks.sh" \
    "$here/pointer_drift.py" "$shared/lib/"
mkdir -p "$shared/keyloom/lib"
cp "$program" "$shared/keyloom/keyloom"
cp "$probe" "$shared/keyloom/keyloom-pointer-probe"
python3 "$here/keyloom_macros.py" "$shared/keyloom"
# The libraries the programs link that no package of the guest has, taken from this machine
# (the same Debian release).
vm_libraries "$program" "$shared/keyloom/lib"
vm_libraries "$probe" "$shared/keyloom/lib"
vm_run 1200 "$here/keyloom_guest.sh" "${compositors[@]}"
vm_reports keyloom- "${compositors[@]}"
