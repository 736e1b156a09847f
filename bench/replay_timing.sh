#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Replay timing on X11: Keyloom's real playback worker against the floor sender (absolute
# deadlines, the best the witness can see) and the peers xmacroplay, xdotool and GNU Xnee
# (cnee), replaying the same pointer streams (5,000 moves 1 ms apart, 300 moves 10 ms apart)
# on a private Xvfb, each measured by the same independent XRecord witness; then the sleep's
# spin margin against CPU, then 120 key records 25 ms apart replayed by the worker into xterm
# (running cat) under openbox on the same display, and the cost of one key's injection.
#
#   bench/replay_timing.sh BUILD_DIR [ROUNDS [PLOT.png]]
#
# BUILD_DIR is a build with -DKEYLOOM_BUILD_BENCH=ON. Needs xvfb, xdotool, xmacro, xnee,
# openbox, xterm and python3-matplotlib (scripts/install-deps.sh bench test). Prints Markdown
# tables; a peer that isn't installed is left out. PLOT.png defaults to docs/replay-lateness.png.
set -euo pipefail

build=${1:?usage: replay_timing.sh BUILD_DIR [ROUNDS [PLOT.png]]}
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
plot=${3:-$here/../docs/replay-lateness.png}
listener=$build/bench/replay_listener_bench
driver=$build/bench/replay_timing_bench
for tool in "$listener" "$driver"; do
    [ -x "$tool" ] || { echo "missing $tool (build with -DKEYLOOM_BUILD_BENCH=ON)" >&2; exit 1; }
done
unset DISPLAY

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

load() { cut -d' ' -f1 /proc/loadavg; }

# -noreset: the server must keep its state when a one-shot replayer (xdotool) disconnects.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >/dev/null 2>&1 &
pids+=($!)
read -r number <"$work/displayfd"
display=":$number"
export DISPLAY=$display

# The streams: move i goes to (100 + i mod 1000, 100 + (i div 1000) mod 2), i from 0, so that
# every move changes the position; the same for every replayer.
make_streams() { # count gap_ms
    awk -v n="$1" -v g="$2" -v dir="$work" 'BEGIN {
        cnee = dir "/cnee_" g ".xns"; xm = dir "/xmacro_" g ".txt"; xd = dir "/xdotool_" g ".txt"
        for (i = 0; i < n; i++) {
            x = 100 + i % 1000; y = 100 + int(i / 1000) % 2
            printf "7,6,%d,%d,0,0,0,%d,4,'"'"'Virtual core XTEST pointer'"'"'\n", x, y, 1000 + (i + 1) * g > cnee
            printf "MotionNotify %d %d\n", x, y > xm
            printf "sleep %.3f mousemove %d %d ", g / 1000, x, y > xd
        }
    }'
}
streams=("5000 1" "300 10")
for s in "${streams[@]}"; do make_streams $s; done

# CPU seconds (user + system) of the shell's finished children; `times` must run in this shell,
# not in a subshell of its own.
children_cpu() { # out
    times >"$work/times.txt"
    tail -n 1 "$work/times.txt" | awk '{
        split($1, u, "m"); split($2, s, "m"); sub("s", "", u[2]); sub("s", "", s[2])
        printf "%.3f\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' >>"$1"
}

replay() { # name count gap_ms out
    case $1 in
    keyloom) "$driver" keyloom "$2" "$3" "$work" >"$4" ;;
    floor) "$driver" floor "$2" "$3" >"$4" ;;
    cnee) cnee --replay -f "$work/cnee_$3.xns" -fn >/dev/null 2>&1 ;;
    # xmacroplay's own Delay is in whole seconds; -d asks the server to hold each event.
    xmacroplay) xmacroplay -d "$3" "$display" <"$work/xmacro_$3.txt" >/dev/null 2>&1 ;;
    xdotool) xdotool $(cat "$work/xdotool_$3.txt") ;;
    esac
}

peers="keyloom floor"
for p in xmacroplay xdotool cnee; do
    command -v $p >/dev/null 2>&1 && peers="$peers $p"
done

witness() { # out count [keys]; starts the witness and waits until it records
    "$listener" "$display" "$1" "$2" 5 ${3:-} >"$work/listener.out" &
    lpid=$!
    until grep -q ready "$work/listener.out" 2>/dev/null; do sleep 0.01; done
}

echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores" >&2
for r in $(seq 1 "$rounds"); do
    for name in $peers; do
        for s in "${streams[@]}"; do
            set -- $s
            tag=${name}_$2_$r
            witness "$work/seen_$tag.txt" "$1"
            : >"$work/cpu.txt"
            children_cpu "$work/cpu.txt"
            date +%s.%N >>"$work/cpu.txt"
            replay "$name" "$1" "$2" "$work/driver_$tag.txt"
            date +%s.%N >>"$work/cpu.txt"
            children_cpu "$work/cpu.txt"
            wait "$lpid"
            # CPU over the replayer's wall time, % of one core.
            awk '{ v[NR] = $1 } END { printf "%.2f\n", 100 * (v[4] - v[1]) / (v[3] - v[2]) }' \
                "$work/cpu.txt" >"$work/cpu_$tag.txt"
            echo "$(load)" >"$work/load_$tag.txt"
        done
    done
    echo "round $r of $rounds done, load $(load)" >&2
done

# The sleep's spin margin: lateness (the wake-up latency at margin 0) against CPU, 1 kHz.
"$driver" margins 2000 1 0 20 30 40 50 60 80 100 150 0 20 30 40 50 60 80 100 150 \
    >"$work/margins.txt"

# Keys into a real terminal: openbox and xterm running cat on the same display.
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
text="the quick brown fox jumps over the lazy dog 0123456789 again"
keys_ok=0
for r in $(seq 1 "$rounds"); do
    typed=$work/typed_$r.txt
    xterm -geometry 80x24+50+50 -e sh -c "stty -echo -icanon; exec cat > '$typed'" &
    xpid=$!
    wid=$(xdotool search --sync --onlyvisible --pid "$xpid" | head -n 1)
    xdotool windowactivate --sync "$wid" windowfocus --sync "$wid"
    sleep 0.5
    witness "$work/keys_seen_$r.txt" $((2 * ${#text})) keys
    "$driver" keys 25 "$work" "$text" >"$work/keys_driver_$r.txt"
    wait "$lpid"
    sleep 0.3
    if [ "$(cat "$typed")" = "$text" ]; then keys_ok=$((keys_ok + 1)); else
        echo "round $r: the terminal got \"$(cat "$typed")\"" >&2
    fi
    # The cost of one key's injection, typed into the same terminal after the check.
    "$driver" keycost 300 >"$work/keycost_$r.txt"
    kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null || true
    echo "$(load)" >"$work/keys_load_$r.txt"
done

/usr/bin/python3 "$here/replay_timing_stats.py" "$work" "$rounds" "$plot" $peers
echo
echo "Keys: ${#text} characters, $((2 * ${#text})) records 25 ms apart, into xterm; the terminal's"
echo "file held exactly the text in $keys_ok of $rounds rounds."
echo
echo "Drivers' own view (Keyloom: the worker's clock reads; floor: wake-up against its deadline):"
for f in "$work"/driver_keyloom_* "$work"/driver_floor_* "$work"/keys_driver_*; do
    echo "    $(basename "$f" .txt): $(cat "$f")"
done
echo
echo "One key's injection ('a', in the layout), per round:"
sed 's/^/    /' "$work"/keycost_*.txt
echo
echo "Spin margin against CPU (2,000 moves 1 ms apart, each from the previous start, driver's clock):"
sed 's/^/    /' "$work/margins.txt"
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
