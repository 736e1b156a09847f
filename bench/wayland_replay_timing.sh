#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Replay timing on Wayland, in the test guest (scripts/wayland-vm/, QEMU under TCG): the real
# keyloom, under sway, replays 5,000 pointer moves 1 ms apart through its uinput pointer, and
# a floor writer writes the same moves to a uinput pointer of its own on one absolute timeline
# (clock_nanosleep TIMER_ABSTIME); a witness reads each device's event node and keeps the
# kernel's time stamps. Both run once with sway taking the pointers in and once with libinput
# told to leave them alone. Prints Markdown tables (bench/wayland_replay_timing_stats.py).
#
#   bench/wayland_replay_timing.sh BUILD_DIR [ROUNDS]
#
# BUILD_DIR is a build with -DKEYLOOM_BUILD_BENCH=ON (app/keyloom, bench/wayland_floor_writer,
# bench/wayland_event_witness). Boots the guest once (building its image first if the cache has
# none); ROUNDS (default 5) rounds of Keyloom then the floor, each way. The shared folder is
# kept when KEYLOOM_WAYLAND_OUT names it, else removed unless the run failed.
set -uo pipefail
build=${1:?usage: wayland_replay_timing.sh BUILD_DIR [ROUNDS]}
rounds=${2:-5}
count=5000
gap_ms=1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
programs=("$build/app/keyloom" "$build/bench/wayland_floor_writer" "$build/bench/wayland_event_witness")
for p in "${programs[@]}"; do
    [[ -x "$p" ]] || { echo "missing $p (build with -DKEYLOOM_BUILD_BENCH=ON)" >&2; exit 2; }
done

image=$(bash "$repo/scripts/wayland-vm/build-image.sh") || { echo "the guest image could not be built" >&2; exit 1; }
if [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    shared=$KEYLOOM_WAYLAND_OUT
    rm -rf "${shared:?}/lib" "${shared:?}/bench" "${shared:?}/results"
    mkdir -p "$shared"
else
    shared=$(mktemp -d "${TMPDIR:-/tmp}/keyloom-wayland-bench.XXXXXX")
fi
chmod 0755 "$shared"
mkdir -p "$shared/lib" "$shared/bench/lib"
cp "$repo/tests/wayland/session.sh" "$repo/tests/wayland/inject.py" "$shared/lib/"
cp "${programs[@]}" "$shared/bench/"
# The stream every replayer goes through: move i to (100 + i mod 1000, 100 + (i div 1000) mod 2),
# so each one changes the position.
python3 - "$shared/bench/macro.json" "$count" "$gap_ms" <<'EOF'
import json, sys
path, count, gap = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) / 1000
records = [{"time": round(0.5 + i * gap, 6), "type": "move", "x": 100 + i % 1000,
            "y": 100 + (i // 1000) % 2} for i in range(count)]
with open(path, "w") as f:
    json.dump(records, f, indent=2)
EOF
# The libraries keyloom links that no package of the guest has, from this machine (the same
# Debian release), as the Keyloom-on-Wayland test does.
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
bash "$repo/scripts/wayland-vm/run.sh" --timeout 1200 "$here/wayland_replay_timing_guest.sh" \
    "$shared" "$rounds" "$count" "$gap_ms"
status=$?
echo "bench: the guest's script ended with status $status after $((SECONDS - t0)) s" >&2
echo "Host load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
if ((status == 0)); then
    python3 "$here/wayland_replay_timing_stats.py" "$shared/results" "$rounds" "$count" "$gap_ms" ||
        status=1
else
    cat "$shared/.keyloom-vm/output.txt" 2>/dev/null >&2
fi
if ((status != 0)) || [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
    echo "bench: results and the guest's console are in $shared" >&2
else
    rm -rf "$shared"
fi
exit "$status"
