#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Wayland smoke test, from the host: builds the guest image if the cache has none, boots it
# once and runs smoke_guest.sh there, which checks uinput typing and pointing under sway and
# kwin_wayland. Prints each compositor's report and exits 1 if either failed (or its report is
# missing), 0 if both passed. Where this machine can't run QEMU at all, says so and exits 0.
# The shared folder (reports/, logs/, .keyloom-vm/ with the guest's console and journal) is
# KEYLOOM_WAYLAND_OUT, or else a new temporary folder that is kept only after a failure (or with
# KEYLOOM_WAYLAND_KEEP=1); its path is printed when kept. host_run.sh has the rest.
# Usage: smoke.sh [COMPOSITOR...]   (default: sway kwin)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tag=smoke
# shellcheck source=host_run.sh
source "$here/host_run.sh"
compositors=("$@")
((${#compositors[@]})) || compositors=(sway kwin)

vm_can_run || exit 0
vm_image || exit 1
vm_shared ""
cp "$here/wev_log.py" "$shared/lib/"
vm_run 900 "$here/smoke_guest.sh" "${compositors[@]}"
vm_reports "" "${compositors[@]}"
