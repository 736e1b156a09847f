#!/bin/bash
# SPDX-License-Identifier: MIT
# Keyloom on Wayland, run as root inside the guest (see keyloom_wayland.sh): under each
# compositor, the real keyloom runs as a native Wayland client of the test user. Its 재생 button
# is clicked with the test's uinput pointer; the replay must reach foot (`cat > FILE`) and wev;
# F12 from the test's uinput keyboard must stop a replay in its wait and leave nothing held;
# Keyloom must record what the test's keyboard and mouse do between clicks on 기록 시작 and
# 기록 중지, and that recording must replay the same line into foot; it must refuse to record
# while an input device can't be read; and without access to /dev/uinput Keyloom must start and
# say so. Keyloom's pointer source must also say where the compositor puts the pointer
# (pointer_checks.sh, with keyloom-pointer-probe and wev). Writes reports/keyloom-COMPOSITOR.txt
# (ending "result: pass" or "result: fail") and
# logs/keyloom-COMPOSITOR/ into the shared folder. Exits 1 if any check failed.
# Usage (guest): keyloom_guest.sh [COMPOSITOR...]   (default: sway kwin)
# The checks are called through check(), the layouts' and buttons' settings read by name, and
# expected.sh (written by keyloom_macros.py) sets what the checks expect; points ("X Y") are
# split into words on purpose, and commas in sway's settings are theirs.
# shellcheck disable=SC2317,SC2034,SC2154,SC2086,SC2054,SC2015
set -u
# shellcheck source-path=SCRIPTDIR source=guest_run.sh
source "$KEYLOOM_SHARED/lib/guest_run.sh"
# shellcheck source-path=SCRIPTDIR source=pointer_checks.sh
source "$lib/pointer_checks.sh"
given=$KEYLOOM_SHARED/keyloom
# shellcheck disable=SC1091
source "$given/expected.sh"

# The program and the libraries the guest lacks, where the test user may run them.
bin=/opt/keyloom-test
rm -rf "$bin"
install -d -m 0755 "$bin" "$bin/lib"
install -m 0755 "$given/keyloom" "$bin/keyloom"
install -m 0755 "$given/keyloom-pointer-probe" "$bin/keyloom-pointer-probe.bin"
cp "$given"/lib/* "$bin/lib/" 2>/dev/null
printf '#!/bin/sh\nLD_LIBRARY_PATH=%s/lib exec %s/keyloom-pointer-probe.bin "$@"\n' "$bin" "$bin" \
    >"$bin/keyloom-pointer-probe"
chmod -R a+rX "$bin"
chmod 0755 "$bin/keyloom-pointer-probe"
pointer_probe=$bin/keyloom-pointer-probe

# --- windows: where each one's content is, in screen pixels

# window APP [TITLE]: prints "X Y WIDTH HEIGHT" of the first such window, fails if none.
sway_window() {
    swaymsg -s "$SWAYSOCK" -r -t get_tree | python3 -c '
import json, sys
app, title = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "") or None
def walk(node):
    if node.get("app_id") == app and (title is None or node.get("name") == title):
        r, w = node["rect"], node["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"], node.get("shell"))
        sys.exit(0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))
sys.exit(1)' "$@"
}

kwin_window() {
    local line
    line=$(grep -a "keyloom-test: window $1|${2:-[^|]*}|" "$compositor_log" | tail -n 1)
    [[ -n "$line" ]] || return 1
    echo "${line##*|} xdg_shell"
}

window() { "${compositor}_window" "$@"; }

windows() {
    echo "foot at $(window foot | cut -d' ' -f1-4), keyloom at $(window keyloom Keyloom | cut -d' ' -f1-4), wev at $(window wev | cut -d' ' -f1-4)"
}

# window_near APP TITLE X Y: the window's content is within a frame's width of X, Y.
window_near() {
    local x y
    read -r x y _ < <(window "$1" "$2") || return 1
    ((x >= $3 && x <= $3 + 40 && y >= $4 && y <= $4 + 40))
}

# KWin runs scripts given to it over D-Bus; each load needs a name of its own.
kwin_scripts=0
kwin_run() {
    local script=$XDG_RUNTIME_DIR/keyloom-test-$kwin_scripts.js
    kwin_scripts=$((kwin_scripts + 1))
    cat >"$script"
    chown "$session_user:" "$script"
    as_user busctl --user call org.kde.KWin /Scripting org.kde.kwin.Scripting loadScript ss \
        "$script" "keyloom-test-$kwin_scripts" >/dev/null &&
        as_user busctl --user call org.kde.KWin /Scripting org.kde.kwin.Scripting start
}

kwin_script_head='
function name(c) { return c.desktopFileName || String(c.resourceClass) || c.caption; }
// The content of a window, without the frame KWin draws around it: asked for under the names
// KWin versions give it.
function content(c) {
    if (c.clientGeometry) return c.clientGeometry;
    var f = c.frameGeometry;
    if (c.clientPos && c.clientSize)
        return {x: f.x + c.clientPos.x, y: f.y + c.clientPos.y, width: c.clientSize.width,
                height: c.clientSize.height};
    return c.bufferGeometry || f;
}
function report(c) {
    var g = content(c);
    print("keyloom-test: window " + name(c) + "|" + c.caption + "|" + Math.round(g.x) + " " +
          Math.round(g.y) + " " + Math.round(g.width) + " " + Math.round(g.height));
}'

# Every window that comes, and where it is whenever it moves.
kwin_follow_windows() {
    kwin_run <<EOF
$kwin_script_head
function follow(c) {
    report(c);
    c.frameGeometryChanged.connect(function () { report(c); });
}
workspace.clientAdded.connect(follow);
var all = workspace.clientList();
for (var i = 0; i < all.length; i++) follow(all[i]);
EOF
}

# foot in the left half, wev in the right half, Keyloom's window (floating, so always above
# them) over foot's lower part.
keyloom_place_sway="70 390"
lay_out_sway() {
    swaymsg -s "$SWAYSOCK" '[app_id="wev"] fullscreen disable, floating disable' >/dev/null &&
        swaymsg -s "$SWAYSOCK" '[app_id="foot"] floating disable' >/dev/null &&
        swaymsg -s "$SWAYSOCK" "[app_id=\"keyloom\" title=\"^Keyloom\$\"] floating enable, move position $keyloom_place_sway" >/dev/null || return 1
    # wev, full screen when it came, may have gone back to either side.
    local x
    read -r x _ < <(window wev)
    ((x >= 640)) || swaymsg -s "$SWAYSOCK" '[app_id="wev"] move right' >/dev/null
}

# foot in the top of the left half, Keyloom's window below it, wev in the right half: none
# over another, since a click raises a window.
keyloom_place_kwin="20 370"
lay_out_kwin() {
    kwin_run <<EOF
$kwin_script_head
var all = workspace.clientList();
for (var i = 0; i < all.length; i++) {
    var c = all[i], n = name(c), f = c.frameGeometry;
    if (n == "wev") {
        c.fullScreen = false;
        c.frameGeometry = {x: 640, y: 0, width: 640, height: 800};
    } else if (n == "foot") {
        c.frameGeometry = {x: 0, y: 0, width: 640, height: 360};
    } else if (n == "keyloom" && c.caption == "Keyloom") {
        c.frameGeometry = {x: 20, y: 370, width: f.width, height: f.height};
    }
}
EOF
}

# --- the test's own input

# A screen pixel's middle on the test tablet's 0..32767 axes.
axis_value() { awk -v p="$1" -v size="$2" 'BEGIN { printf "%d", (p + 0.5) * 32768 / size }'; }

# The kernel passes on no value an axis already has: a move to where the test's pointer was
# last sent (the 재생 button, a second time) goes by the next pixel first, or Keyloom's own
# pointer, which moved it away meanwhile, would leave it where it is.
pointer_to() {
    local width height
    read -r width height < <(output_size)
    echo "move $(axis_value $(($1 + 1)) "$width") $(axis_value "$2" "$height")" >&7
    echo "move $(axis_value "$1" "$width") $(axis_value "$2" "$height")" >&7
}

click_at() {
    pointer_to "$1" "$2"
    echo "pause 150" >&7
    echo "click left" >&7
}

# The 재생 button's middle inside the 500x400 window, from the layout (measured on the X11
# build with the same fonts: the button is 80x22 at 300,45). 기록 시작 and 기록 중지 are as
# wide, left of it, 10 apart.
play_offset=(340 56)
start_record_offset=(160 56)
stop_record_offset=(250 56)

# press_button [OFFSET_NAME]: clicks one of Keyloom's buttons with the test's pointer.
press_button() {
    local x y offset=${1:-play_offset}
    local -n at=$offset
    read -r x y _ < <(window keyloom Keyloom)
    click_at $((x + at[0])) $((y + at[1]))
}

press_play() { press_button play_offset; }

# --- Keyloom

keyloom_pid=
start_keyloom() {
    local log=$1
    # Its folder holds macro.json. QT_QPA_PLATFORM and DISPLAY are left out: Keyloom makes
    # the window a native Wayland one itself, and no X server is asked for anything.
    cd "$work" || return 1
    as_user_bg "$log" env -u QT_QPA_PLATFORM -u DISPLAY LD_LIBRARY_PATH="$bin/lib" "$bin/keyloom"
    keyloom_pid=$user_pid
    cd / || return 1
    wait_for 60 "Keyloom's window" window keyloom Keyloom
}

stop_keyloom() {
    [[ -n "$keyloom_pid" ]] || return 0
    kill -TERM "$keyloom_pid" 2>/dev/null
    wait "$keyloom_pid" 2>/dev/null
    keyloom_pid=
}

native_window() {
    local shell
    read -r _ _ _ _ shell < <(window keyloom Keyloom)
    [[ "$shell" == xdg_shell ]] || { echo "Keyloom's window has shell $shell"; return 1; }
    tr '\0' '\n' <"/proc/$keyloom_pid/environ" | grep -q '^DISPLAY=' &&
        { echo "Keyloom has a DISPLAY"; return 1; }
    echo "an xdg_shell window at $(window keyloom Keyloom | cut -d' ' -f1-4), no DISPLAY"
}

wev_lines() { python3 "$lib/keyloom_wev.py" "$work/wev.txt" lines; }
wev_check() { python3 "$lib/keyloom_wev.py" "$work/wev.txt" "$@"; }

# Where wev's surface is on the screen, from where wev sees the test's pointer: what the
# compositor says of a window's place leaves its decorations to be guessed.
wev_origin=
find_wev_origin() {
    local x y from sx sy
    read -r x y _ < <(window wev)
    x=$((x + 200))
    y=$((y + 150))
    from=$(wev_lines)
    # One move, to a point the test's pointer never was at: one event, at the final place.
    local width height
    read -r width height < <(output_size)
    echo "move $(axis_value "$x" "$width") $(axis_value "$y" "$height")" >&7
    wait_for 20 "the test's pointer in wev" wev_check "$from" position || return 1
    read -r sx sy < <(wev_check "$from" position)
    # The test's pointer is in the middle of pixel x, y (sway), or at its corner (KWin gives
    # whole pixels).
    wev_origin=$(awk -v x="$x" -v y="$y" -v sx="$sx" -v sy="$sy" \
        'BEGIN { printf "%d %d", x - int(sx), y - int(sy) }')
}

# wev's surface position of a screen point.
in_wev() {
    local ox oy px py
    read -r ox oy <<<"$wev_origin"
    read -r px py <<<"$1"
    echo "$((px - ox)) $((py - oy))"
}

# --- the checks

replay_reaches_foot_and_wev() {
    local file=$work/typed.txt expected=$line got
    [[ $compositor == sway ]] && expected=$line$missing
    install -m 0644 "$given/replay.json" "$work/macro.json"
    press_play
    wait_for 60 "the typed line in $file" grep -q '' "$file" || return 1
    got=$(head -n 1 "$file")
    [[ "$got" == "$expected" ]] || { echo "foot's cat received \"$got\", not \"$expected\""; return 1; }
    echo "foot's cat received \"$got\""
}

replay_pointer_in_wev() {
    local p xy out=()
    for p in "${points[@]}"; do
        xy=$(in_wev "$p")
        # The first comes into wev from outside: an enter there.
        wev_check 0 at $xy >/dev/null || { echo "the pointer never at ($xy) in wev"; return 1; }
        out+=("($xy)")
    done
    xy=$(in_wev "$click_point")
    wev_check 0 button 272 pressed >/dev/null && wev_check 0 button 272 released >/dev/null ||
        { echo "no click in wev"; return 1; }
    wev_check 0 axis vertical && wev_check 0 axis horizontal || return 1
    echo "motions to ${out[*]}, a click at ($xy)"
}

more_lines_than() { (($(wc -l <"$1") > $2)); }

# A second set of the test's devices, commands on fd 8 (so not in a subshell of its own);
# its keyboard's node in new_keyboard.
plug_in_keyboard() {
    mkfifo "$work/inject2.in"
    python3 "$lib/inject.py" --holder "$compositor_pid" <"$work/inject2.in" \
        >"$work/inject2.out" 2>&1 &
    exec 8>"$work/inject2.in"
    wait_for 60 "the second keyboard" grep -q '^ready' "$work/inject2.out" || return 1
    new_keyboard=$(sed -n 's/^ready \([^ ]*\).*/\1/p' "$work/inject2.out")
}

keyloom_reads() {
    local fd
    for fd in /proc/"$keyloom_pid"/fd/*; do
        [[ "$(readlink "$fd")" == "$1" ]] && return 0
    done
    return 1
}

f12_stops_the_wait() {
    local file=$work/typed.txt from lines_before t0
    # F12 comes from a keyboard plugged in after Keyloom started, which it must have found by
    # itself.
    local new_keyboard
    plug_in_keyboard || return 1
    wait_for 20 "Keyloom reading the new keyboard $new_keyboard" keyloom_reads "$new_keyboard" ||
        return 1
    install -m 0644 "$given/stop.json" "$work/macro.json"
    from=$(wev_lines)
    lines_before=$(wc -l <"$file")
    press_play
    # The replay holds Shift and the left button in wev, then waits 4 s.
    wait_for 30 "the held button in wev" wev_check "$from" button 272 pressed || return 1
    t0=$SECONDS
    echo "key f12" >&8
    wait_for 10 "the held button let go" wev_check "$from" button 272 released || return 1
    wev_check "$from" stop-gap || echo "F12 let go of the button after $((SECONDS - t0)) s or less"
    # Past the end of the wait: nothing of the rest may come.
    sleep 5
    local late_xy
    late_xy=$(in_wev "$late_point")
    wev_check "$from" no-motion $late_xy >/dev/null ||
        { echo "the move after the wait reached wev"; return 1; }
    (($(wc -l <"$file") == lines_before)) || { echo "foot got more lines: $(tail -n 1 "$file")"; return 1; }
    # Shift is not held: the test's own keyboard types small letters.
    click_at $foot_point
    printf 'pause 300\ntype x\nkey enter\n' >&7
    wait_for 20 "the test's own line" more_lines_than "$file" "$lines_before" || return 1
    [[ "$(tail -n 1 "$file")" == x ]] || { echo "the test typed \"$(tail -n 1 "$file")\" after F12"; return 1; }
    exec 8>&-
    echo "nothing after the F12 (from a keyboard plugged in after Keyloom started) arrived; Shift and the button were let go"
}

# --- recording

# A US international layout (dead keys) with Russian second, Alt+Shift between them; "us" alone
# again when given "plain".
set_layout_sway() {
    # Quoted: a comma would end swaymsg's command.
    local settings=(xkb_layout us,ru xkb_variant intl, xkb_options grp:alt_shift_toggle) i out
    [[ $1 == plain ]] && settings=(xkb_layout us xkb_variant "" xkb_options "")
    for ((i = 0; i < ${#settings[@]}; i += 2)); do
        out=$(swaymsg -s "$SWAYSOCK" "input type:keyboard ${settings[i]} \"${settings[i + 1]}\"" 2>&1) ||
            { echo "sway: ${settings[i]} ${settings[i + 1]}: $out"; [[ $1 == plain ]] || return 1; }
    done
    return 0
}

# KWin reads the layouts from kxkbrc when told to reload it.
set_layout_kwin() {
    local config=$session_home/.config
    install -d -m 0755 -o "$session_user" -g "$session_user" "$config"
    if [[ $1 == plain ]]; then
        printf '[Layout]\nLayoutList=us\nUse=true\nResetOldOptions=true\nOptions=\n' >"$config/kxkbrc"
    else
        printf '[Layout]\nLayoutList=us,ru\nVariantList=intl,\nUse=true\nResetOldOptions=true\nOptions=grp:alt_shift_toggle\n' >"$config/kxkbrc"
    fi
    chown "$session_user:" "$config/kxkbrc"
    as_user busctl --user emit /Layouts org.kde.keyboard reloadConfig
}

macro_written() { [[ -s "$work/macro.json" ]]; }

records_input() {
    local status=0
    record_and_replay || status=1
    "set_layout_$compositor" plain >/dev/null
    return $status
}

record_and_replay() {
    local file=$work/typed.txt lines_before typed replayed expected t0=$SECONDS
    "set_layout_$compositor" intl || return 1
    rm -f "$work/macro.json"
    lines_before=$(wc -l <"$file")
    # The compositor hands the new keymap round meanwhile.
    echo "pause 1500" >&7
    press_button start_record_offset
    echo "pause 1000" >&7
    click_at $foot_point
    {
        echo "pause 300"
        echo "type $record_line"
        echo "key apostrophe"
        echo "type e"
        echo "key leftalt+leftshift"
        echo "type f"
        echo "key leftalt+leftshift"
        echo "key enter"
        for _ in 1 2 3; do printf 'rel 10 0\npause 40\n'; done
        for _ in 1 2; do printf 'rel 0 10\npause 40\n'; done
        echo "mclick left"
        echo "pause 100"
        echo "mclick right"
        echo "pause 100"
        echo "mwheel -2 1"
        echo "pause 500"
    } >&7
    press_button stop_record_offset
    wait_for 60 "the recording in macro.json" macro_written || return 1
    cp "$work/macro.json" "$work/recorded.json"
    wait_for 20 "the typed line in foot" more_lines_than "$file" "$lines_before" || return 1
    typed=$(tail -n 1 "$file")
    [[ "$typed" == "$record_typed" ]] ||
        { echo "the test's keys typed \"$typed\", not \"$record_typed\""; return 1; }
    # Five moves of the mouse, two of the pointer to foot.
    python3 "$lib/keyloom_records.py" "$work/macro.json" "$recorded_keys" "$recorded_clicks" \
        "$recorded_scrolls" 7 || return 1
    local recorded_in=$((SECONDS - t0))
    # The recording replayed types the line again, the character of the second layout in it
    # (the recorded Alt+Shift switches to it).
    expected=$record_typed
    press_play
    wait_for 90 "the replayed line in foot" more_lines_than "$file" $((lines_before + 1)) ||
        return 1
    replayed=$(tail -n 1 "$file")
    [[ "$replayed" == "$expected" ]] ||
        { echo "the recording replayed typed \"$replayed\", not \"$expected\""; return 1; }
    echo "foot got \"$typed\" (recorded in $recorded_in s) and from its replay \"$replayed\""
}

# The layout keys are typed in, as the compositor tells and sets it for any client.
active_layout_sway() {
    swaymsg -s "$SWAYSOCK" -r -t get_inputs | python3 -c '
import json, sys
print(next(i["xkb_active_layout_index"] for i in json.load(sys.stdin)
           if i.get("type") == "keyboard" and "xkb_active_layout_index" in i))'
}
switch_layout_sway() { swaymsg -s "$SWAYSOCK" "input type:keyboard xkb_switch_layout $1" >/dev/null; }
active_layout_kwin() {
    as_user busctl --user call org.kde.keyboard /Layouts org.kde.KeyboardLayouts getLayout |
        awk '{print $2}'
}
switch_layout_kwin() {
    as_user busctl --user call org.kde.keyboard /Layouts org.kde.KeyboardLayouts setLayout u "$1" >/dev/null
}
# Switches to layout N (once the compositor has the layouts) and tells whether it is in use.
layout_in_use() {
    "switch_layout_$compositor" "$1"
    [[ "$("active_layout_$compositor")" == "$1" ]]
}

# Runs a check with the two layouts set and the second in use (switched to through the
# compositor, no key pressed for it), and "us" alone again after it.
in_second_layout() {
    local status=0
    { "set_layout_$compositor" intl && wait_for 20 "the second layout in use" layout_in_use 1 &&
        "$@"; } || status=1
    "set_layout_$compositor" plain >/dev/null
    return $status
}

# A line of characters of both layouts replays as written, and the second layout is still in
# use after it.
layouts_line_typed() {
    local file=$work/typed.txt lines_before got after
    # The compositor hands Keyloom the new keymap meanwhile.
    sleep 1.5
    lines_before=$(wc -l <"$file")
    install -m 0644 "$given/layouts.json" "$work/macro.json"
    press_play
    wait_for 60 "the replayed line in foot" more_lines_than "$file" "$lines_before" || return 1
    got=$(tail -n 1 "$file")
    [[ "$got" == "$layouts_line" ]] ||
        { echo "foot's cat received \"$got\", not \"$layouts_line\""; return 1; }
    after=$("active_layout_$compositor")
    [[ "$after" == 1 ]] || { echo "layout $after in use after the replay, not 1"; return 1; }
    echo "foot's cat received \"$got\" with the second layout in use; it still is after"
}

# A key typed is recorded as the layout in use names it.
layout_keys_recorded() {
    local file=$work/typed.txt lines_before typed keys
    rm -f "$work/macro.json"
    lines_before=$(wc -l <"$file")
    # Keyloom asks which layout is in use once input has paused for a second.
    echo "pause 2000" >&7
    press_button start_record_offset
    echo "pause 1000" >&7
    click_at $foot_point
    printf 'pause 300\ntype f\nkey enter\npause 500\n' >&7
    press_button stop_record_offset
    wait_for 60 "the recording in macro.json" macro_written || return 1
    wait_for 20 "the typed line in foot" more_lines_than "$file" "$lines_before" || return 1
    typed=$(tail -n 1 "$file")
    [[ "$typed" == "а" ]] || { echo "the test's f typed \"$typed\", not а"; return 1; }
    keys=$(python3 -c '
import json, sys
print(" ".join(r["key"] for r in json.load(open(sys.argv[1])) if r["type"] == "key_press"))' \
        "$work/macro.json")
    [[ "$keys" == "'а' Key.enter" ]] ||
        { echo "recorded key presses: $keys, not 'а' Key.enter"; return 1; }
    echo "the f typed with the second layout in use was recorded as 'а'"
}

# A recording made on X11 replays the same line here.
x11_recording_replays() {
    local file=$work/typed.txt lines_before got
    lines_before=$(wc -l <"$file")
    install -m 0644 "$given/x11.json" "$work/macro.json"
    press_play
    wait_for 60 "the replayed line in foot" more_lines_than "$file" "$lines_before" || return 1
    got=$(tail -n 1 "$file")
    [[ "$got" == "$x11_line" ]] || { echo "foot's cat received \"$got\", not \"$x11_line\""; return 1; }
    echo "foot's cat received \"$got\""
}

# Runs a check with Caps Lock locked from the test's keyboard, and unlocked again after it.
with_caps_lock() {
    local status=0
    printf 'key capslock\npause 500\n' >&7
    "$@" || status=1
    printf 'key capslock\npause 500\n' >&7
    return $status
}

# KWin's log keeps the places of windows that are gone: a new Keyloom's window is one more
# report of it. sway's tree has only the windows there are.
keyloom_windows_seen() {
    if [[ $compositor == kwin ]]; then
        grep -ac "keyloom-test: window keyloom|Keyloom|" "$compositor_log"
    else
        echo 0
    fi
}
new_keyloom_window() {
    (($(keyloom_windows_seen) > $1)) || [[ $compositor != kwin ]]
}

# An input device Keyloom can't read: 기록 시작 shows the error and records nothing.
no_input_access_refuses() {
    local node log=$work/keyloom-no-input.log ok=0 sum
    node=$(sed -n 's/^ready [^ ]* [^ ]* \([^ ]*\).*/\1/p' "$work/inject.out")
    [[ -c "$node" ]] || { echo "no mouse node in inject.out"; return 1; }
    stop_keyloom
    chmod 0600 "$node"
    printf '[]' >"$work/macro.json"
    chown "$session_user:" "$work/macro.json"
    sum=$(md5sum <"$work/macro.json")
    local windows_before
    windows_before=$(keyloom_windows_seen)
    start_keyloom "$log" || { chmod 0660 "$node"; return 1; }
    wait_for 60 "Keyloom's new window" new_keyloom_window "$windows_before" ||
        { chmod 0660 "$node"; return 1; }
    echo "pause 1000" >&7
    press_button start_record_offset
    wait_for 30 "the error box" window keyloom 오류 || ok=1
    # The box closed, 기록 중지 must find no recording to save.
    printf 'pause 500\nkey enter\npause 500\n' >&7
    press_button stop_record_offset
    sleep 2
    [[ "$(md5sum <"$work/macro.json")" == "$sum" ]] || { echo "macro.json was written"; ok=1; }
    stop_keyloom
    chmod 0660 "$node"
    ((ok == 0)) && echo "with $node unreadable, 기록 시작 showed \"오류\" and 기록 중지 saved nothing"
    return $ok
}

no_uinput_says_so() {
    local log=$work/keyloom-denied.log
    stop_keyloom
    chown root:root /dev/uinput
    chmod 0600 /dev/uinput
    start_keyloom "$log" || { restore_uinput; return 1; }
    local ok=0
    wait_for 30 "the error box" window keyloom 오류 || ok=1
    sleep 1
    kill -0 "$keyloom_pid" 2>/dev/null || { echo "Keyloom ended"; ok=1; }
    grep -q 'no access to /dev/uinput' "$log" || { echo "nothing on stderr"; ok=1; }
    stop_keyloom
    restore_uinput
    ((ok == 0)) && echo "the error box \"오류\" and \"$(grep -m1 uinput "$log")\""
    return $ok
}

# The test user may use /dev/uinput as udev's uaccess rule gives it to the user at the seat.
restore_uinput() {
    chgrp input /dev/uinput
    chmod 0660 /dev/uinput
}

# pointer_checks.sh with wev in its place here: the path goes round a point in wev's upper
# middle, so that circles grown by sway's acceleration stay on wev's surface.
pointer_position() {
    local tablet_node mouse_node wev_out=$work/wev.txt pointer_wev_origin=$wev_origin
    local pointer_center x y w h
    read -r _ _ tablet_node mouse_node < <(grep '^ready' "$work/inject.out")
    read -r x y w h _ < <(window wev)
    pointer_center="$((x + w / 2)) $((y + h * 3 / 8))"
    pointer_checks "$compositor" "$work"
    # The checks after this one have sway's pointers as it started them.
    [[ $compositor != sway ]] ||
        swaymsg -s "$SWAYSOCK" input type:pointer accel_profile flat >/dev/null
}

keyloom_checks_started() {
    restore_uinput
    [[ $1 == sway ]] || kwin_follow_windows
}

keyloom_checks() {
    local name=$1 wev_pid='' foot_pid='' place pid
    as_user_bg "$work/foot.log" foot --app-id=foot sh -c "cat >$work/typed.txt"
    foot_pid=$user_pid
    as_user_bg "$work/wev.txt" stdbuf -oL wev
    wev_pid=$user_pid
    place=keyloom_place_$name
    place=${!place}
    if wait_for 60 "foot" window foot && wait_for 60 "wev" window wev &&
        start_keyloom "$work/keyloom.log" && "lay_out_$name" &&
        wait_for 30 "the layout" window_near wev "" 640 0 &&
        wait_for 30 "Keyloom's place" window_near keyloom Keyloom $place; then
        find_wev_origin
        echo "windows: $(windows), wev's surface at ${wev_origin:-?}" >>"$report"
        check "native window" native_window
        check "replay into foot" replay_reaches_foot_and_wev
        check "replay into wev" replay_pointer_in_wev
        check "F12" f12_stops_the_wait
        check "recording" records_input
        check "X11 recording" x11_recording_replays
        check "Caps Lock" with_caps_lock x11_recording_replays
        check "active layout" in_second_layout layouts_line_typed
        check "recording in the active layout" in_second_layout layout_keys_recorded
        # After the recording, which moves the test's mouse as sway started it.
        ! wanted "pointer position" || pointer_position
        check "no input access" no_input_access_refuses
        check "no /dev/uinput" no_uinput_says_so
    else
        echo "windows: FAIL: the windows did not come up as laid out: $(windows)" >>"$report"
        result=fail
    fi
    [[ $name != sway ]] || swaymsg -s "$SWAYSOCK" -t get_tree >"$work/tree.txt"
    stop_keyloom
    for pid in $wev_pid $foot_pid; do kill "$pid" 2>/dev/null; done
}

run_all keyloom- /tmp/keyloom-test keyloom_checks "$@"
