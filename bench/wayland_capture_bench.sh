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
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tag=bench
# shellcheck source-path=SCRIPTDIR source=wayland_bench_host.sh
source "$bench/wayland_bench_host.sh"

bench_prepare "$build/bench/wayland_capture_bench" "$build/bench/wayland_mouse_writer" \
    "$build/bench/wayland_event_witness"
bench_run wayland_capture_bench_guest.sh "$rounds" "${runs[@]}"
bench_finish wayland_capture_stats.py "$rounds" "${runs[@]}"
