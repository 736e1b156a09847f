#!/bin/bash
# SPDX-License-Identifier: MIT
# Wayland replay timing, run as root inside the test guest (see wayland_replay_timing.sh):
# under sway, the real keyloom replays KEYLOOM_SHARED/bench/macro.json through its uinput
# pointer (its 재생 button clicked with the test's own uinput pointer), then the floor writer
# writes the same moves to a pointer of its own; a witness reads each device's event node.
# ROUNDS rounds of the two, in turn. Leaves in KEYLOOM_SHARED/results/: keyloom_R.txt and
# floor_R.txt (the witness's frames), NAME_R.info (witness summary, CPU, load, the floor's
# own view) and logs.
# Usage (guest): wayland_replay_timing_guest.sh ROUNDS COUNT GAP_MS
set -u
rounds=${1:-5}
count=${2:-5000}
gap_ms=${3:-1}
lib=$KEYLOOM_SHARED/lib
given=$KEYLOOM_SHARED/bench
out=$KEYLOOM_SHARED/results
# shellcheck source-path=SCRIPTDIR source=../tests/wayland/session.sh
source "$lib/session.sh"
mkdir -p "$out"

bin=/opt/keyloom-bench
rm -rf "$bin"
install -d -m 0755 "$bin" "$bin/lib"
install -m 0755 "$given/keyloom" "$given/wayland_floor_writer" "$given/wayland_event_witness" "$bin/"
cp "$given"/lib/* "$bin/lib/" 2>/dev/null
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

holds() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        [[ "$(readlink "$fd")" == "$2" ]] && return 0
    done
    return 1
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

start_sway "$work/sway.log" || fail "sway did not start"
read -r width height < <(output_size)
mkfifo "$work/inject.in"
python3 "$lib/inject.py" --holder "$compositor_pid" <"$work/inject.in" >"$work/inject.log" 2>&1 &
injector=$!
exec 7>"$work/inject.in"
wait_for 60 "the test's devices" grep -q '^ready' "$work/inject.log" || fail "no test devices"

# Keyloom in the folder of its macro.json, as a native Wayland client; its window floats where
# the replayed moves (y 100 and 101) never cross it, so no client gets them.
cd "$work" || exit 1
as_user_bg "$work/keyloom.log" env -u QT_QPA_PLATFORM -u DISPLAY LD_LIBRARY_PATH="$bin/lib" \
    "$bin/keyloom"
keyloom_pid=$user_pid
cd / || exit 1
wait_for 60 "Keyloom's window" window keyloom Keyloom || fail "no Keyloom window"
swaymsg -s "$SWAYSOCK" '[app_id="keyloom" title="^Keyloom$"] floating enable, move position 70 390' >/dev/null
wait_for 30 "Keyloom's place" window_at 70 390 || fail "Keyloom's window did not move"
wait_for 30 "Keyloom's pointer" node_of "Keyloom virtual pointer" || fail "no Keyloom pointer"
keyloom_node=$(node_of "Keyloom virtual pointer")
wait_for 30 "sway holding Keyloom's pointer" holds "$compositor_pid" "$keyloom_node" ||
    fail "sway never opened $keyloom_node"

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

# witness NAME ROUND NODE: starts the witness, waits until it reads.
witness() {
    nice -n -10 "$bin/wayland_event_witness" "$3" "$count" "$out/$1_$2.txt" \
        >"$work/witness_$1_$2.out" 2>&1 &
    witness_pid=$!
    wait_for 30 "the witness" grep -q '^ready' "$work/witness_$1_$2.out"
}

for r in $(seq 1 "$rounds"); do
    # Keyloom: its process's CPU over the round, from its first tick to the witness's end.
    [[ "$(node_of "Keyloom virtual pointer")" == "$keyloom_node" ]] ||
        fail "Keyloom's pointer is another device now"
    witness keyloom "$r" "$keyloom_node" || fail "the witness did not start"
    ticks=$(cpu_ticks "$keyloom_pid")
    press_play
    wait "$witness_pid"
    ticks=$(($(cpu_ticks "$keyloom_pid") - ticks))
    {
        cat "$work/witness_keyloom_$r.out"
        echo "cpu_ticks $ticks $(getconf CLK_TCK)"
        echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
    } >"$out/keyloom_$r.info"
    sleep 1

    # The floor: its own device, taken by sway as Keyloom's is before it writes.
    mkfifo "$work/floor.in"
    "$bin/wayland_floor_writer" "$count" "$gap_ms" "$width" "$height" <"$work/floor.in" \
        >"$work/floor_$r.out" 2>&1 &
    floor_pid=$!
    exec 6>"$work/floor.in"
    wait_for 30 "the floor's device" grep -q '^node ' "$work/floor_$r.out" || fail "no floor device"
    floor_node=$(sed -n 's/^node //p' "$work/floor_$r.out")
    wait_for 30 "sway holding the floor's pointer" holds "$compositor_pid" "$floor_node" ||
        fail "sway never opened $floor_node"
    sleep 0.5
    witness floor "$r" "$floor_node" || fail "the witness did not start"
    echo go >&6
    wait "$witness_pid"
    exec 6>&-
    wait "$floor_pid"
    rm -f "$work/floor.in"
    {
        cat "$work/witness_floor_$r.out" "$work/floor_$r.out"
        echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
    } >"$out/floor_$r.info"
    echo "round $r of $rounds done: keyloom $(grep frames "$work/witness_keyloom_$r.out"), floor $(grep frames "$work/witness_floor_$r.out")"
    sleep 1
done

kill -TERM "$keyloom_pid" 2>/dev/null
wait "$keyloom_pid" 2>/dev/null
exec 7>&-
wait "$injector" 2>/dev/null
stop_compositor
uname -r >"$out/guest.txt"
nproc >>"$out/guest.txt"
cp "$work"/*.log "$out/" 2>/dev/null
exit 0
