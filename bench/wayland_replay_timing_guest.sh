#!/bin/bash
# SPDX-License-Identifier: MIT
# Wayland replay timing, run as root inside the test guest (see wayland_replay_timing.sh):
# under sway, the real keyloom replays KEYLOOM_SHARED/bench/macro.json through its uinput
# pointer (its 재생 button clicked with the test's own uinput pointer), then the floor writer
# writes the same moves to a pointer of its own; a witness reads each device's event node.
# ROUNDS rounds of the two, in turn, first with sway taking both pointers in (as it does any
# pointer), then again with udev telling libinput to leave them alone, so that only the witness
# reads them and sway's own work on each move is out of the figures. Leaves in
# KEYLOOM_SHARED/results/: MODE_NAME_R.txt (the witness's frames; MODE taken or ignored, NAME
# keyloom or floor) and MODE_NAME_R.info (the witness's summary, CPU, load, the floor's own
# view), and logs.
# Usage (guest): wayland_replay_timing_guest.sh ROUNDS COUNT GAP_MS
set -u
rounds=${1:-5}
count=${2:-5000}
gap_ms=${3:-1}
# shellcheck source-path=SCRIPTDIR source=wayland_bench_guest.sh
source "$KEYLOOM_SHARED/lib/wayland_bench_guest.sh"

bin=/opt/keyloom-bench
bench_install "$bin" keyloom wayland_floor_writer wayland_event_witness
chmod -R a+rX "$bin"
work=/tmp/keyloom-bench
rm -rf "$work"
install -d -m 0755 -o "$session_user" -g "$session_user" "$work"
install -m 0644 "$given/macro.json" "$work/macro.json"
# The test user may use /dev/uinput, as a seat's user is given it.
chgrp input /dev/uinput
chmod 0660 /dev/uinput

fail() {
    echo "bench: $*"
    cp "$work"/*.log "$out/" 2>/dev/null
    exit 1
}

# "X Y WIDTH HEIGHT" of the first window of APP with TITLE.
window() {
    swaymsg -s "$SWAYSOCK" -r -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") == sys.argv[1] and node.get("name") == sys.argv[2]:
        r, w = node["rect"], node["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])
        sys.exit(0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))
sys.exit(1)' "$1" "$2"
}

# shellcheck disable=SC2317 # called through wait_for
window_at() {
    local x y
    read -r x y _ < <(window keyloom Keyloom) || return 1
    ((x >= $1 && x <= $1 + 40 && y >= $2 && y <= $2 + 40))
}

# The event node of the input device named NAME.
node_of() {
    local dir
    for dir in /sys/class/input/event*; do
        if [[ "$(cat "$dir/device/name" 2>/dev/null)" == "$1" ]]; then
            echo "/dev/input/${dir##*/}"
            return 0
        fi
    done
    return 1
}

start_sway "$work/sway.log" || fail "sway did not start"
read -r width height < <(output_size)
mkfifo "$work/inject.in"
python3 "$lib/inject.py" --holder "$compositor_pid" <"$work/inject.in" >"$work/inject.log" 2>&1 &
injector=$!
exec 7>"$work/inject.in"
wait_for 60 "the test's devices" grep -q '^ready' "$work/inject.log" || fail "no test devices"

axis_value() { awk -v p="$1" -v size="$2" 'BEGIN { printf "%d", (p + 0.5) * 32768 / size }'; }
# The 재생 button's middle in the window (as in the Keyloom-on-Wayland test). The test pointer
# goes by the next pixel first: the kernel drops a move to where it already is, and Keyloom's
# pointer moved the cursor away since.
press_play() {
    local x y
    read -r x y _ < <(window keyloom Keyloom)
    x=$((x + 340))
    y=$((y + 56))
    echo "move $(axis_value $((x + 1)) "$width") $(axis_value "$y" "$height")" >&7
    echo "move $(axis_value "$x" "$width") $(axis_value "$y" "$height")" >&7
    echo "pause 150" >&7
    echo "click left" >&7
}

# sway takes NODE in (taken), or never opens it (ignored).
sway_takes() {
    if [[ $mode == taken ]]; then
        wait_for 30 "sway holding $1" holds "$compositor_pid" "$1" || fail "sway never opened $1"
    else
        sleep 1
        ! holds "$compositor_pid" "$1" || fail "sway opened $1, which it should leave alone"
    fi
}

# Keyloom in the folder of its macro.json, as a native Wayland client; its window floats where
# the replayed moves (y 100 and 101) never cross it, so no client gets them.
start_keyloom() {
    cd "$work" || exit 1
    as_user_bg "$work/keyloom-$mode.log" env -u QT_QPA_PLATFORM -u DISPLAY \
        LD_LIBRARY_PATH="$bin/lib" "$bin/keyloom"
    keyloom_pid=$user_pid
    cd / || exit 1
    wait_for 60 "Keyloom's window" window keyloom Keyloom || fail "no Keyloom window"
    swaymsg -s "$SWAYSOCK" '[app_id="keyloom" title="^Keyloom$"] floating enable, move position 70 390' >/dev/null
    wait_for 30 "Keyloom's place" window_at 70 390 || fail "Keyloom's window did not move"
    wait_for 30 "Keyloom's pointer" node_of "Keyloom virtual pointer" || fail "no Keyloom pointer"
    keyloom_node=$(node_of "Keyloom virtual pointer")
    sway_takes "$keyloom_node"
}

stop_keyloom() {
    kill -TERM "$keyloom_pid" 2>/dev/null
    wait "$keyloom_pid" 2>/dev/null
}

# witness NAME ROUND NODE: starts the witness, waits until it reads.
witness() {
    nice -n -10 "$bin/wayland_event_witness" "$3" "$count" "$out/${mode}_$1_$2.txt" \
        >"$work/witness_${mode}_$1_$2.out" 2>&1 &
    witness_pid=$!
    wait_for 30 "the witness" grep -q '^ready' "$work/witness_${mode}_$1_$2.out"
}

keyloom_round() {
    local r=$1 ticks
    [[ "$(node_of "Keyloom virtual pointer")" == "$keyloom_node" ]] ||
        fail "Keyloom's pointer is another device now"
    witness keyloom "$r" "$keyloom_node" || fail "the witness did not start"
    # Keyloom's CPU (all its threads) from the click to the witness's end.
    ticks=$(cpu_ticks "$keyloom_pid")
    press_play
    wait "$witness_pid"
    ticks=$(($(cpu_ticks "$keyloom_pid") - ticks))
    {
        cat "$work/witness_${mode}_keyloom_$r.out"
        echo "cpu_ticks $ticks $(getconf CLK_TCK)"
        echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
    } >"$out/${mode}_keyloom_$r.info"
}

floor_round() {
    local r=$1 floor_pid floor_node log
    log=$work/floor_${mode}_$r.out
    mkfifo "$work/floor.in"
    "$bin/wayland_floor_writer" "$count" "$gap_ms" "$width" "$height" <"$work/floor.in" \
        >"$log" 2>&1 &
    floor_pid=$!
    exec 6>"$work/floor.in"
    wait_for 30 "the floor's device" grep -q '^node ' "$log" || fail "no floor device"
    floor_node=$(sed -n 's/^node //p' "$log")
    sway_takes "$floor_node"
    # A moment for libinput to settle after it opens the device, as Keyloom gives its own.
    sleep 0.5
    witness floor "$r" "$floor_node" || fail "the witness did not start"
    echo go >&6
    wait "$witness_pid"
    exec 6>&-
    wait "$floor_pid"
    rm -f "$work/floor.in"
    {
        cat "$work/witness_${mode}_floor_$r.out" "$log"
        echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
    } >"$out/${mode}_floor_$r.info"
}

for mode in taken ignored; do
    if [[ $mode == ignored ]]; then
        # Keyloom makes its pointer at start-up, so it starts again after the rule is there.
        stop_keyloom
        echo 'SUBSYSTEM=="input", ATTRS{name}=="Keyloom virtual pointer|Keyloom bench floor pointer", ENV{LIBINPUT_IGNORE_DEVICE}="1"' \
            >/etc/udev/rules.d/60-keyloom-bench.rules
        udevadm control --reload
    fi
    start_keyloom
    for r in $(seq 1 "$rounds"); do
        keyloom_round "$r"
        sleep 1
        floor_round "$r"
        echo "$mode round $r of $rounds done: keyloom $(grep frames "$work/witness_${mode}_keyloom_$r.out"), floor $(grep frames "$work/witness_${mode}_floor_$r.out")"
        sleep 1
    done
done

stop_keyloom
exec 7>&-
wait "$injector" 2>/dev/null
stop_compositor
uname -r >"$out/guest.txt"
nproc >>"$out/guest.txt"
cp "$work"/*.log "$out/" 2>/dev/null
exit 0
