#!/bin/sh
# Replay timing: our synthesizer and sleep against GNU Xnee (cnee), xmacroplay and xdotool,
# replaying the same pointer streams (2,000 moves 1 ms apart, 200 moves 10 ms apart) on a
# private Xvfb, each measured by the same independent XRecord witness.
#
#   bench/replay_timing.sh BUILD_DIR [ROUNDS]
#
# BUILD_DIR is a build with -DKEYLOOM_BUILD_BENCH=ON (and the app on). Needs xvfb, xnee,
# xmacro and xdotool. Prints a Markdown table; a peer that isn't installed is left out.
set -eu

build=${1:?usage: replay_timing.sh BUILD_DIR [ROUNDS]}
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
listener=$build/bench/replay_listener_bench
driver=$build/bench/replay_timing_bench
for tool in "$listener" "$driver"; do
    [ -x "$tool" ] || { echo "missing $tool (build with -DKEYLOOM_BUILD_BENCH=ON)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# -noreset: the server must keep its state when a one-shot replayer (xdotool) disconnects.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >/dev/null 2>&1 &
xvfb_pid=$!
read -r number <"$work/displayfd"
display=":$number"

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
make_streams 2000 1
make_streams 200 10

replay() { # name count gap_ms
    case $1 in
    keyloom) DISPLAY=$display "$driver" "$2" "$3" >"$work/driver.out" ;;
    cnee) DISPLAY=$display cnee --replay -f "$work/cnee_$3.xns" -fn >/dev/null 2>&1 ;;
    # xmacroplay's own Delay is in whole seconds; -d asks the server to hold each event.
    xmacroplay) xmacroplay -d "$3" "$display" <"$work/xmacro_$3.txt" >/dev/null 2>&1 ;;
    xdotool) DISPLAY=$display xdotool $(cat "$work/xdotool_$3.txt") ;;
    esac
}

peers="keyloom"
for p in cnee xmacroplay xdotool; do
    command -v $p >/dev/null 2>&1 && peers="$peers $p"
done

r=1
while [ "$r" -le "$rounds" ]; do
    for name in $peers; do
        for stream in "2000 1" "200 10"; do
            set -- $stream
            out="$work/seen_${name}_$2_$r.txt"
            # The witness says "ready" once it records; the replayer starts after that.
            "$listener" "$display" "$out" "$1" 5 >"$work/listener.out" &
            lpid=$!
            until grep -q ready "$work/listener.out" 2>/dev/null; do sleep 0.01; done
            replay "$name" "$1" "$2"
            wait "$lpid"
            if [ "$name" = keyloom ]; then
                echo "$2 $(cat "$work/driver.out")" >>"$work/driver_all.out"
            fi
        done
    done
    r=$((r + 1))
done

/usr/bin/python3 "$here/replay_timing_stats.py" "$work" "$rounds" $peers
echo
echo "Our driver's own view (sleep lateness without the X server; CPU of the replay):"
sed 's/^/    gap /' "$work/driver_all.out"
echo "Load average during the run: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
