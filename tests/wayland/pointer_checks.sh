# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The sourcing script sets the session's variables (lib, user_pid, the nodes, wev's output), and
# the limits are read by name.
# shellcheck disable=SC2034,SC2154
# Sourced in the guest by a per-compositor run (session.sh's session started, the test's
# devices made by inject.py with commands on fd 7, their nodes in $tablet_node and $mouse_node,
# wev running with its output in $wev_out, its surface's top left at $pointer_wev_origin, "0 0"
# unless set; the path goes round $pointer_center, the screen's middle unless set, and must stay
# over wev): whether Keyloom's pointer source for
# the session says where the pointer really is, as wev sees it. The probe
# ($pointer_probe, keyloom-pointer-probe) feeds the source from the test's own devices as
# Keyloom's listener does; the tablet puts the pointer at a known place, then the mouse moves
# for about ten seconds along circles of rising speed. Under sway, the mouse is accelerated as
# sway does by default (adaptive); KWin reports where its pointer is.
#
#   pointer_checks COMPOSITOR WORK_DIR    appends "pointer position: pass|FAIL: ..." to $report
#                                         (setting result=fail on a failure)

# The largest error, in pixels, a position may have. KWin reports whole pixels, and where the
# pointer sits near the middle between two, a frame may be given the next frame's pixel.
pointer_limit_sway=2
pointer_limit_kwin=1.5

# Circles around where the pointer starts, a revolution at each speed, 10 ms apart.
pointer_path() {
    awk 'BEGIN {
        pi = atan2(0, -1)
        for (s = 1; s <= 11; s += 2)
            for (i = 0; i < 60; i++) {
                a = 2 * pi * i / 60
                printf "rel %d %d\npause 10\n", int(s * cos(a) + (s * cos(a) < 0 ? -0.5 : 0.5)),
                    int(s * sin(a) + (s * sin(a) < 0 ? -0.5 : 0.5))
            }
    }'
}

pointer_path_done() { (($(grep -c '^done' "$1") >= $2)); }

pointer_checks() {
    local name=$1 work=$2 out probe_pid limit ok=1 detail
    out=$work/probe.txt
    limit=pointer_limit_$name
    limit=${!limit}
    if [[ $name == sway ]]; then
        local mouse_id
        mouse_id=$(swaymsg -s "$SWAYSOCK" -r -t get_inputs | python3 -c '
import json, sys
for i in json.load(sys.stdin):
    if i.get("name") == "Keyloom Test Mouse":
        print(i["identifier"]); break')
        swaymsg -s "$SWAYSOCK" input "$mouse_id" accel_profile adaptive >/dev/null
        swaymsg -s "$SWAYSOCK" input "$mouse_id" pointer_accel 0 >/dev/null
    fi
    as_user_bg "$out" "$pointer_probe" "$tablet_node" "$mouse_node"
    probe_pid=$user_pid
    if ! wait_for 60 "the probe" grep -q '^START' "$out"; then
        detail="the probe did not start: $(tr '\n' ' ' <"$out")"
        ok=0
    else
        local width height done_before cx cy
        read -r width height < <(output_size)
        read -r cx cy <<<"${pointer_center:-$((width / 2)) $((height / 2))}"
        done_before=$(grep -c '^done' "$work/inject.out")
        # A place the pointer was never at, then the middle: the probe sees where it starts.
        echo "move $(((cx + 7) * 32768 / width)) $(((cy + 3) * 32768 / height))" >&7
        echo "move $((cx * 32768 / width + 8)) $((cy * 32768 / height + 8))" >&7
        wait_for 30 "the tablet's frame in the probe" grep -q ' abs ' "$out" || ok=0
        pointer_path >&7
        echo "pause 1500" >&7
        # The two moves, the path's motions and pauses, the last pause.
        wait_for 180 "the mouse's path" pointer_path_done "$work/inject.out" \
            $((done_before + 2 + 720 + 1)) || ok=0
    fi
    kill -TERM "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
    if ((ok)); then
        local ox oy
        read -r ox oy <<<"${pointer_wev_origin:-0 0}"
        detail=$(python3 "$lib/pointer_drift.py" "$out" "$wev_out" "$ox" "$oy" "$limit") || ok=0
    fi
    if ((ok)); then
        echo "pointer position: pass: $detail (at most $limit px allowed)" >>"$report"
    else
        echo "pointer position: FAIL: ${detail:-the path did not go through} (at most $limit px allowed)" >>"$report"
        result=fail
    fi
}
