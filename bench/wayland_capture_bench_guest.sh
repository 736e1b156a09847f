#!/bin/bash
# SPDX-License-Identifier: MIT
# Wayland capture, run as root inside the test guest (see wayland_capture_bench.sh): the
# benchmark's uinput mouse (wayland_mouse_writer) shakes the pointer at each RATE for COUNT
# frames, while Keyloom's own listener (wayland_capture_bench) and a witness
# (wayland_event_witness) read the same device. First with no compositor running (the listener
# falls back to its own keymap and follows the motion alone), then under sway, which takes the
# mouse in and moves its cursor. The mouse and the witness run SCHED_FIFO, as the kernel's own
# input handling outranks every program, so the mouse keeps its timeline and the witness its
# buffer; the listener runs as the program would, and so does a second copy of the witness, a
# plain libevdev reader to compare it with. Leaves in KEYLOOM_SHARED/results/:
# MODE_RATE_R.{witness,plain,moves,info} (MODE bare or sway), MODE_first_frame.txt (what the
# listener's first frame of a new mouse costs, twice) and logs.
# Usage (guest): wayland_capture_bench_guest.sh ROUNDS RATE:COUNT[:BATCH]...
# (BATCH frames a write(), see wayland_mouse_writer.cpp; a run's name is RATE, or RATExBATCH.)
set -u
rounds=${1:-3}
shift
runs=("$@")
((${#runs[@]} > 0)) || runs=(1000:5000 8000:40000)
# shellcheck source-path=SCRIPTDIR source=wayland_bench_guest.sh
source "$KEYLOOM_SHARED/lib/wayland_bench_guest.sh"

bin=/opt/keyloom-capture-bench
bench_install "$bin" wayland_capture_bench wayland_mouse_writer wayland_event_witness
work=/tmp/keyloom-capture-bench
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "bench: $*"
    cp "$work"/*.log "$work"/*.out "$out/" 2>/dev/null
    exit 1
}

# round MODE RATE:COUNT[:BATCH] R
round() {
    local mode=$1 rate count batch r=$3 name writer node witness plain reader ticks=0
    IFS=: read -r rate count batch <<<"$2"
    batch=${batch:-1}
    name=${mode}_$rate$( ((batch > 1)) && echo "x$batch")_$r
    mkfifo "$work/mouse.in"
    chrt -f 20 "$bin/wayland_mouse_writer" "$count" "$rate" "$batch" <"$work/mouse.in" \
        >"$work/$name.mouse.out" 2>&1 &
    writer=$!
    exec 6>"$work/mouse.in"
    wait_for 30 "the mouse" grep -q '^node ' "$work/$name.mouse.out" || fail "no mouse"
    node=$(sed -n 's/^node //p' "$work/$name.mouse.out")
    if [[ $mode == sway ]]; then
        wait_for 30 "sway holding $node" holds "$compositor_pid" "$node" ||
            fail "sway never opened $node"
    fi
    chrt -f 10 "$bin/wayland_event_witness" "$node" "$count" "$out/$name.witness" \
        >"$work/$name.witness.out" 2>&1 &
    witness=$!
    wait_for 30 "the witness" grep -q '^ready' "$work/$name.witness.out" || fail "no witness"
    "$bin/wayland_event_witness" "$node" "$count" "$out/$name.plain" >"$work/$name.plain.out" 2>&1 &
    plain=$!
    wait_for 30 "the plain reader" grep -q '^ready' "$work/$name.plain.out" || fail "no plain reader"
    LD_LIBRARY_PATH="$bin/lib" "$bin/wayland_capture_bench" "$count" "$out/$name.moves" \
        >"$work/$name.reader.out" 2>"$work/$name.reader.log" &
    reader=$!
    wait_for 60 "the listener" grep -q '^ready' "$work/$name.reader.out" || fail "no listener"
    # A moment for libinput to settle after it opens the device.
    sleep 0.5
    [[ $mode == sway ]] && ticks=$(cpu_ticks "$compositor_pid")
    echo go >&6
    wait "$witness"
    wait "$plain"
    wait "$reader"
    [[ $mode == sway ]] && ticks=$(($(cpu_ticks "$compositor_pid") - ticks))
    exec 6>&-
    wait "$writer"
    rm -f "$work/mouse.in"
    {
        cat "$work/$name.mouse.out" "$work/$name.witness.out" "$work/$name.reader.out"
        sed -n 's/^frames/plain_frames/p' "$work/$name.plain.out"
        echo "compositor_ticks $ticks $(getconf CLK_TCK)"
        echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
    } >"$out/$name.info"
    echo "$name: $(grep -h '^frames\|^moves' "$work/$name.witness.out" "$work/$name.plain.out" \
        "$work/$name.reader.out" | tr '\n' ' ')"
}

# first_frame MODE: times the pointer source's work on a new mouse's first frame, twice.
first_frame() {
    local writer node
    mkfifo "$work/mouse.in"
    "$bin/wayland_mouse_writer" 1 1000 <"$work/mouse.in" >"$work/$1_first.mouse.out" 2>&1 &
    writer=$!
    exec 6>"$work/mouse.in"
    wait_for 30 "the mouse" grep -q '^node ' "$work/$1_first.mouse.out" || fail "no mouse"
    node=$(sed -n 's/^node //p' "$work/$1_first.mouse.out")
    for _ in 1 2; do
        LD_LIBRARY_PATH="$bin/lib" "$bin/wayland_capture_bench" --first-frame "$node" 2>&1
        echo
    done >"$out/$1_first_frame.txt"
    exec 6>&-
    wait "$writer"
    rm -f "$work/mouse.in"
}

for mode in bare sway; do
    if [[ $mode == sway ]]; then
        start_sway "$work/sway.log" || fail "sway did not start"
    else
        unset WAYLAND_DISPLAY SWAYSOCK
    fi
    for run in "${runs[@]}"; do
        for r in $(seq 1 "$rounds"); do
            round "$mode" "$run" "$r"
            sleep 1
        done
    done
    first_frame "$mode"
    [[ $mode == sway ]] && stop_compositor
done
uname -r >"$out/guest.txt"
nproc >>"$out/guest.txt"
cp "$work"/*.log "$out/" 2>/dev/null
exit 0
