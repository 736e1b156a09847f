#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keyloom on Wayland, from the host: boots the test guest once (building its image first if the
# cache has none) and runs keyloom_guest.sh there with the keyloom program given, under sway
# and kwin_wayland. Prints each compositor's report and exits 1 if either failed (or its report
# is missing), 0 if both passed. Where this machine can't run QEMU at all, says so and exits 0.
# The shared folder is KEYLOOM_WAYLAND_OUT, or else a new temporary folder that is kept only
# after a failure (or with KEYLOOM_WAYLAND_KEEP=1); its path is printed when kept.
# Usage: keyloom_wayland.sh KEYLOOM_PROGRAM [COMPOSITOR...]   (default: sway kwin)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
program=${1:-}
[[ -x "$program" ]] || { echo "usage: $0 KEYLOOM_PROGRAM [COMPOSITOR...]" >&2; exit 2; }
shift
compositors=("$@")
((${#compositors[@]})) || compositors=(sway kwin)

bash "$repo/scripts/install-deps.sh" wayland || echo "keyloom-wayland: the host's QEMU packages could not be installed"
if ! command -v qemu-system-x86_64 >/dev/null ||
    ! echo quit | timeout 60 qemu-system-x86_64 -accel tcg -machine q35 -nodefaults \
        -display none -monitor stdio -S >/dev/null 2>&1; then
    echo "SKIPPED: this machine can't run QEMU (qemu-system-x86_64 under TCG), so the Wayland tests can't run"
    exit 0
fi

t0=$SECONDS
image=$(bash "$repo/scripts/wayland-vm/build-image.sh") || { echo "keyloom-wayland: the guest image could not be built"; exit 1; }
echo "keyloom-wayland: guest image ready after $((SECONDS - t0)) s"

if [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    shared=$KEYLOOM_WAYLAND_OUT
    rm -rf "${shared:?}/reports" "${shared:?}/logs" "${shared:?}/lib" "${shared:?}/keyloom"
    mkdir -p "$shared"
else
    shared=$(mktemp -d "${TMPDIR:-/tmp}/keyloom-wayland.XXXXXX")
fi
chmod 0755 "$shared"
mkdir -p "$shared/lib" "$shared/keyloom/lib"
cp "$here/session.sh" "$here/inject.py" "$here/keyloom_wev.py" "$here/keyloom_records.py" "$shared/lib/"
cp "$program" "$shared/keyloom/keyloom"
python3 "$here/keyloom_macros.py" "$shared/keyloom"
# The libraries the program links that no package of the guest has, taken from this machine
# (the same Debian release).
while read -r path; do
    # dpkg knows a library by the path its package ships it at: /usr/lib, where ldd may say /lib.
    package=$( (dpkg -S "$path" || dpkg -S "/usr$path") 2>/dev/null | head -n 1 | cut -d: -f1)
    if [[ -n "$package" ]] && ! grep -q "^$package " "$image/packages.txt"; then
        cp -L "$path" "$shared/keyloom/lib/"
        echo "keyloom-wayland: $(basename "$path") from $package, which the guest lacks"
    fi
done < <(ldd "$program" | awk '$3 ~ /^\// { print $3 }')
chmod -R a+rX "$shared"

bash "$repo/scripts/wayland-vm/run.sh" --timeout 1200 "$here/keyloom_guest.sh" "$shared" \
    "${compositors[@]}"
status=$?
echo "keyloom-wayland: the guest's script ended with status $status after $((SECONDS - t0)) s in all"

failed=0
for name in "${compositors[@]}"; do
    report=$shared/reports/keyloom-$name.txt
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
    echo "keyloom-wayland: reports, logs and the guest's console are in $shared"
else
    rm -rf "$shared"
fi
exit "$failed"
