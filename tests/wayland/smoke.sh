#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Wayland smoke test, from the host: builds the guest image if the cache has none, boots it
# once and runs smoke_guest.sh there, which checks uinput typing and pointing under sway and
# kwin_wayland. Prints each compositor's report and exits 1 if either failed (or its report is
# missing), 0 if both passed. Where this machine can't run QEMU at all, says so and exits 0.
# The shared folder (reports/, logs/, .keyloom-vm/ with the guest's console and journal) is
# KEYLOOM_WAYLAND_OUT, or else a new temporary folder that is kept only after a failure (or with
# KEYLOOM_WAYLAND_KEEP=1); its path is printed when kept.
# Usage: smoke.sh [COMPOSITOR...]   (default: sway kwin)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
compositors=("$@")
((${#compositors[@]})) || compositors=(sway kwin)

bash "$repo/scripts/install-deps.sh" wayland ||
    echo "smoke: the host's QEMU packages could not be installed"
# A machine without QEMU, or where it can't start a q35 machine under TCG, is the one case
# skipped rather than failed.
if ! command -v qemu-system-x86_64 >/dev/null ||
    ! echo quit | timeout 60 qemu-system-x86_64 -accel tcg -machine q35 -nodefaults \
        -display none -monitor stdio -S >/dev/null 2>&1; then
    echo "SKIPPED: this machine can't run QEMU (qemu-system-x86_64 under TCG)," \
        "so the Wayland tests can't run"
    exit 0
fi

t0=$SECONDS
bash "$repo/scripts/wayland-vm/build-image.sh" >/dev/null ||
    { echo "smoke: the guest image could not be built"; exit 1; }
echo "smoke: guest image ready after $((SECONDS - t0)) s"

if [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    shared=$KEYLOOM_WAYLAND_OUT
    rm -rf "${shared:?}/reports" "${shared:?}/logs" "${shared:?}/lib"
    mkdir -p "$shared"
else
    shared=$(mktemp -d "${TMPDIR:-/tmp}/keyloom-wayland.XXXXXX")
fi
mkdir -p "$shared/lib"
cp "$here/session.sh" "$here/inject.py" "$here/wev_log.py" "$shared/lib/"

bash "$repo/scripts/wayland-vm/run.sh" --timeout 900 "$here/smoke_guest.sh" "$shared" \
    "${compositors[@]}"
status=$?
echo "smoke: the guest's script ended with status $status after $((SECONDS - t0)) s in all"

failed=0
for name in "${compositors[@]}"; do
    report=$shared/reports/$name.txt
    echo "--- $name"
    if [[ -f "$report" ]]; then
        cat "$report"
        grep -qx 'result: pass' "$report" || failed=1
    else
        echo "no report"
        failed=1
    fi
done
((status == 0)) || failed=1

if ((failed)) || [[ -n "${KEYLOOM_WAYLAND_KEEP:-}${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    echo "smoke: reports, logs and the guest's console are in $shared"
else
    rm -rf "$shared"
fi
exit "$failed"
