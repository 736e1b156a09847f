#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pointer's position on Wayland, from the host: boots the test guest once and runs
# pointer_guest.sh there with the probe given (keyloom-pointer-probe, built with the program),
# under sway and kwin_wayland. Prints each compositor's report and exits 1 if either failed,
# 0 if both passed. Where this machine can't run QEMU, says so and exits 0. The shared folder
# is KEYLOOM_WAYLAND_OUT, or else a temporary one kept only after a failure.
# Usage: pointer_wayland.sh PROBE_PROGRAM [COMPOSITOR...]   (default: sway kwin)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
program=${1:-}
[[ -x "$program" ]] || { echo "usage: $0 PROBE_PROGRAM [COMPOSITOR...]" >&2; exit 2; }
shift
compositors=("$@")
((${#compositors[@]})) || compositors=(sway kwin)

bash "$repo/scripts/install-deps.sh" wayland || echo "pointer-wayland: the host's QEMU packages could not be installed"
if ! command -v qemu-system-x86_64 >/dev/null ||
    ! echo quit | timeout 60 qemu-system-x86_64 -accel tcg -machine q35 -nodefaults \
        -display none -monitor stdio -S >/dev/null 2>&1; then
    echo "SKIPPED: this machine can't run QEMU (qemu-system-x86_64 under TCG), so the Wayland tests can't run"
    exit 0
fi
image=$(bash "$repo/scripts/wayland-vm/build-image.sh") || { echo "pointer-wayland: no guest image"; exit 1; }

if [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    shared=$KEYLOOM_WAYLAND_OUT
    rm -rf "${shared:?}/reports" "${shared:?}/logs" "${shared:?}/lib" "${shared:?}/pointer"
    mkdir -p "$shared"
else
    shared=$(mktemp -d "${TMPDIR:-/tmp}/keyloom-pointer.XXXXXX")
fi
chmod 0755 "$shared"
mkdir -p "$shared/lib" "$shared/pointer/lib"
cp "$here/session.sh" "$here/inject.py" "$here/pointer_checks.sh" "$here/pointer_drift.py" \
    "$shared/lib/"
cp "$program" "$shared/pointer/keyloom-pointer-probe"
# The libraries the probe links that no package of the guest has, from this machine.
while read -r path; do
    package=$( (dpkg -S "$path" || dpkg -S "/usr$path") 2>/dev/null | head -n 1 | cut -d: -f1)
    if [[ -n "$package" ]] && ! grep -q "^$package " "$image/packages.txt"; then
        cp -L "$path" "$shared/pointer/lib/"
    fi
done < <(ldd "$program" | awk '$3 ~ /^\// { print $3 }')
chmod -R a+rX "$shared"

bash "$repo/scripts/wayland-vm/run.sh" --timeout 1200 "$here/pointer_guest.sh" "$shared" \
    "${compositors[@]}"
status=$?

failed=0
for name in "${compositors[@]}"; do
    report=$shared/reports/pointer-$name.txt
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
if ((failed)) || [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    echo "pointer-wayland: reports and logs are in $shared"
else
    rm -rf "$shared"
fi
exit "$failed"
