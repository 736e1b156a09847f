#!/bin/bash
# SPDX-License-Identifier: MIT
# The smoke test, run as root inside the guest (see smoke.sh): under each compositor, a line
# typed on a uinput keyboard must reach `cat` in foot, and wev must see the uinput pointer move
# to a known point and click there. Writes reports/COMPOSITOR.txt (ending "result: pass" or
# "result: fail") and logs/COMPOSITOR/ into the shared folder. Exits 1 if any check failed.
# Usage (guest): smoke_guest.sh [COMPOSITOR...]   (default: sway kwin)
# The checks are called through check() and run_all.
# shellcheck disable=SC2317
set -u
# shellcheck source-path=SCRIPTDIR source=guest_run.sh
source "$KEYLOOM_SHARED/lib/guest_run.sh"

typed_line='Hello, Wayland!'
# Two points on the absolute pointer's 0..32767 axes: the first brings the pointer onto wev's
# surface wherever it was, the second is the motion checked, away from the centre where a
# compositor may start its cursor.
first_point=(24576 8192)
target_point=(8192 24576)

declare -A version_command=([sway]=sway [kwin]=kwin_wayland)

# A point of the axes in pixels, as libinput maps it: v / (max - min + 1) * size.
to_pixels() { awk -v v="$1" -v size="$2" 'BEGIN { printf "%.6f", v / 32768 * size }'; }

type_into_foot() {
    local file=$work/typed.txt foot
    as_user_bg "$work/foot.log" foot --app-id=foot sh -c "cat >$file"
    foot=$user_pid
    # A foot left behind would keep the keyboard from wev.
    if ! wait_for 60 "foot window with the keyboard" focused_is foot ||
        ! printf 'type %s\nkey enter\n' "$typed_line" >&7 ||
        # cat writes the line once the terminal hands it over, at the Enter.
        ! wait_for 30 "typed line in $file" grep -q '' "$file"; then
        kill "$foot" 2>/dev/null
        return 1
    fi
    kill "$foot" 2>/dev/null
    wait "$foot" 2>/dev/null
    local got
    got=$(cat "$file")
    [[ "$got" == "$typed_line" ]] || { echo "foot's cat received \"$got\""; return 1; }
    echo "foot's cat received \"$got\""
}

# The pointer checks share one wev: its PID is wev_pid, its output $work/wev.txt.
start_wev() {
    as_user_bg "$work/wev.txt" stdbuf -oL wev
    wev_pid=$user_pid
    wait_for 60 "wev full screen with the keyboard" focused_is wev fullscreen &&
        wait_for 30 "wev's keyboard focus" python3 "$lib/wev_log.py" "$work/wev.txt" keyboard-focus
}

pointer_motion() {
    local width height x y
    read -r width height < <(output_size)
    # The pointer may still be off wev's surface until wev has drawn itself at full size, so
    # the first point is given again until wev sees the pointer there.
    x=$(to_pixels "${first_point[0]}" "$width")
    y=$(to_pixels "${first_point[1]}" "$height")
    local try seen=
    for try in 1 2 3; do
        echo "move $((first_point[0] + try - 1)) ${first_point[1]}" >&7
        echo "move ${first_point[0]} ${first_point[1]}" >&7
        if wait_for 10 "pointer at ($x, $y) in wev" \
            python3 "$lib/wev_log.py" "$work/wev.txt" at "$x" "$y"; then
            seen=1
            break
        fi
    done
    [[ -n "$seen" ]] || { echo "wev never saw the pointer at ($x, $y)"; return 1; }
    x=$(to_pixels "${target_point[0]}" "$width")
    y=$(to_pixels "${target_point[1]}" "$height")
    echo "move ${target_point[0]} ${target_point[1]}" >&7
    wait_for 20 "motion to ($x, $y) in wev" \
        python3 "$lib/wev_log.py" "$work/wev.txt" motion "$x" "$y" || return 1
    python3 "$lib/wev_log.py" "$work/wev.txt" motion "$x" "$y"
}

pointer_click() {
    echo "click left" >&7
    wait_for 20 "left button released in wev" \
        python3 "$lib/wev_log.py" "$work/wev.txt" button 272 released || return 1
    python3 "$lib/wev_log.py" "$work/wev.txt" button 272 pressed &&
        python3 "$lib/wev_log.py" "$work/wev.txt" button 272 released
}

smoke_started() {
    echo "compositor: $(as_user "${version_command[$1]}" --version 2>/dev/null |
        tail -n 1)" >>"$report"
    echo "output: $(output_size)" >>"$report"
}

smoke() {
    local wev_pid=''
    echo "devices: $(sed -n 's/^ready //p' "$work/inject.out")" >>"$report"
    check keyboard type_into_foot
    if start_wev; then
        check "pointer motion" pointer_motion
        check "pointer click" pointer_click
    else
        echo "pointer: FAIL: wev did not come up full screen with the focus" >>"$report"
        result=fail
    fi
    [[ -z "$wev_pid" ]] || kill "$wev_pid" 2>/dev/null
}

run_all "" /tmp/keyloom-smoke smoke "$@"
