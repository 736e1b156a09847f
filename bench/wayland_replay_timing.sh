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
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tag=bench
# shellcheck source-path=SCRIPTDIR source=wayland_bench_host.sh
source "$bench/wayland_bench_host.sh"

bench_prepare "$build/app/keyloom" "$build/bench/wayland_floor_writer" \
    "$build/bench/wayland_event_witness"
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
bench_run wayland_replay_timing_guest.sh "$rounds" "$count" "$gap_ms"
bench_finish wayland_replay_timing_stats.py "$rounds" "$count" "$gap_ms"
