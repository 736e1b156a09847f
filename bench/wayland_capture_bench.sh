#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Capture on Wayland, in the test guest (scripts/wayland-vm/, QEMU under TCG): a uinput mouse
# of the benchmark's own moves the pointer at 1 kHz and 8 kHz on one absolute timeline, and
# Keyloom's own listener (bench/wayland_capture_bench.cpp, linked with the Wayland platform)
# records it while a witness reads the same device's node with libevdev and keeps the kernel's
# time stamps; once with no compositor running and once under sway. Prints Markdown tables
# (bench/wayland_capture_stats.py).
#
#   bench/wayland_capture_bench.sh BUILD_DIR [ROUNDS]
#
# BUILD_DIR is a build with -DKEYLOOM_BUILD_BENCH=ON (bench/wayland_capture_bench,
# bench/wayland_mouse_writer, bench/wayland_event_witness). Boots the guest once (building its
# image first if the cache has none); ROUNDS (default 3) rounds of each rate, each way. The
# shared folder is kept when KEYLOOM_WAYLAND_OUT names it, else removed unless the run failed.
set -uo pipefail
build=${1:?usage: wayland_capture_bench.sh BUILD_DIR [ROUNDS]}
rounds=${2:-3}
runs=(1000:5000 8000:40000 8000:40000:8)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
programs=("$build/bench/wayland_capture_bench" "$build/bench/wayland_mouse_writer"
    "$build/bench/wayland_event_witness")
for p in "${programs[@]}"; do
    [[ -x "$p" ]] || { echo "missing $p (build with -DKEYLOOM_BUILD_BENCH=ON)" >&2; exit 2; }
done

image=$(bash "$repo/scripts/wayland-vm/build-image.sh") || { echo "the guest image could not be built" >&2; exit 1; }
if [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    shared=$KEYLOOM_WAYLAND_OUT
    rm -rf "${shared:?}/lib" "${shared:?}/bench" "${shared:?}/results"
    mkdir -p "$shared"
else
    shared=$(mktemp -d "${TMPDIR:-/tmp}/keyloom-wayland-capture.XXXXXX")
fi
chmod 0755 "$shared"
mkdir -p "$shared/lib" "$shared/bench/lib"
cp "$repo/tests/wayland/session.sh" "$shared/lib/"
cp "${programs[@]}" "$shared/bench/"
# The libraries the listener links that no package of the guest has, from this machine (the
# same Debian release), as the Keyloom-on-Wayland test does.
while read -r path; do
    package=$( (dpkg -S "$path" || dpkg -S "/usr$path") 2>/dev/null | head -n 1 | cut -d: -f1)
    if [[ -n "$package" ]] && ! grep -q "^$package " "$image/packages.txt"; then
        cp -L "$path" "$shared/bench/lib/"
        echo "bench: $(basename "$path") from $package, which the guest lacks" >&2
    fi
done < <(ldd "${programs[@]}" | awk '$3 ~ /^\// { print $3 }' | sort -u)
chmod -R a+rX "$shared"

echo "Host load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores" >&2
t0=$SECONDS
bash "$repo/scripts/wayland-vm/run.sh" --timeout 1200 "$here/wayland_capture_bench_guest.sh" \
    "$shared" "$rounds" "${runs[@]}"
status=$?
echo "bench: the guest's script ended with status $status after $((SECONDS - t0)) s" >&2
echo "Host load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
if ((status == 0)); then
    python3 "$here/wayland_capture_stats.py" "$shared/results" "$rounds" "${runs[@]}" || status=1
else
    cat "$shared/.keyloom-vm/output.txt" 2>/dev/null >&2
fi
if ((status != 0)) || [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    echo "bench: results and the guest's console are in $shared" >&2
else
    rm -rf "$shared"
fi
exit "$status"
