# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced, as root, by the scripts the Wayland tests run in the guest: starts sway or
# kwin_wayland as the test user on the guest's screen, runs clients in that session, says which
# window has the keyboard, and stops the compositor again. Every wait is on something the
# compositor or a client does, never a fixed time: start-up times under TCG vary too much.
#
#   start_sway LOG | start_kwin LOG    sets compositor, compositor_pid, WAYLAND_DISPLAY
#   as_user [VAR=VALUE...] COMMAND...  runs COMMAND as the test user in the session
#   as_user_bg OUT [VAR=VALUE...] COMMAND...
#                                      the same in the background, output to OUT; its PID (the
#                                      program's own) in user_pid
#   focused_window                     prints "APP X Y WIDTH HEIGHT FULLSCREEN(0|1)" or "none"
#   output_size                        prints "WIDTH HEIGHT" of the one output
#   wait_for SECONDS WHAT COMMAND...   runs COMMAND every 0.1 s until it succeeds; fails at once
#                                      if the compositor has ended
#   stop_compositor
# In both, a window whose app_id is "wev" is made full screen, so that positions on its surface
# are positions on the screen.

session_user=tester
session_uid=$(id -u "$session_user")
session_home=$(getent passwd "$session_user" | cut -d: -f6)
compositor=
compositor_pid=
compositor_log=

# The command line that runs a program as the test user, in user_cmd.
user_command() {
    local env=(HOME="$session_home" USER="$session_user" LOGNAME="$session_user"
        PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 XDG_SESSION_TYPE=wayland
        QT_QPA_PLATFORM=wayland) name
    for name in XDG_RUNTIME_DIR WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS; do
        [[ -z "${!name:-}" ]] || env+=("$name=${!name}")
    done
    user_cmd=(setpriv --reuid="$session_uid" --regid="$session_uid" --init-groups --
        env -i "${env[@]}" "$@")
}

as_user() {
    local user_cmd
    user_command "$@"
    "${user_cmd[@]}"
}

# A function run in the background is a subshell of its own, so $! would not be the program's
# PID: this one starts it as a plain command and leaves the PID in user_pid.
as_user_bg() {
    local out=$1 user_cmd
    shift
    user_command "$@"
    "${user_cmd[@]}" >"$out" 2>&1 &
    user_pid=$!
}

wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [[ -n "$compositor_pid" ]] && ! kill -0 "$compositor_pid" 2>/dev/null; then
            echo "session: $compositor ended while waiting for $what" >&2
            return 1
        fi
        if ((SECONDS >= deadline)); then
            echo "session: no $what after $seconds s" >&2
            return 1
        fi
        sleep 0.1
    done
}

# --- sway: seatd's service gives it the seat; the test user is in the video group seatd serves.

start_sway() {
    compositor=sway
    compositor_log=$1
    # logind's sessions don't serve sway here, so the runtime folder is made as a login would.
    export XDG_RUNTIME_DIR=/run/keyloom-session
    rm -rf "$XDG_RUNTIME_DIR"
    install -d -m 0700 -o "$session_user" -g "$session_user" "$XDG_RUNTIME_DIR"
    cat >"$XDG_RUNTIME_DIR/sway.conf" <<'EOF'
output * mode 1280x800 position 0 0
input type:keyboard xkb_layout us
input type:pointer accel_profile flat
default_border none
for_window [app_id="wev"] fullscreen enable
EOF
    chown "$session_user:" "$XDG_RUNTIME_DIR/sway.conf"
    systemctl start seatd.service
    unset WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS
    as_user_bg "$compositor_log" WLR_RENDERER=pixman WLR_BACKENDS=drm,libinput \
        LIBSEAT_BACKEND=seatd WLR_LIBINPUT_NO_DEVICES=1 \
        sway --config "$XDG_RUNTIME_DIR/sway.conf"
    compositor_pid=$user_pid
    export SWAYSOCK=$XDG_RUNTIME_DIR/sway-ipc.$session_uid.$compositor_pid.sock
    wait_for 90 "sway socket" sway_answers || return 1
    WAYLAND_DISPLAY=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-*' \
        -printf '%f\n' | head -n 1)
    export WAYLAND_DISPLAY
}

sway_answers() {
    [[ -S "$SWAYSOCK" ]] && compgen -G "$XDG_RUNTIME_DIR/wayland-*[0-9]" >/dev/null &&
        swaymsg -s "$SWAYSOCK" -t get_outputs >/dev/null
}

sway_focused() {
    swaymsg -s "$SWAYSOCK" -r -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused") and node.get("type") in ("con", "floating_con"):
        return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = walk(child)
        if found:
            return found
node = walk(json.load(sys.stdin))
if node:
    r = node["rect"]
    print(node.get("app_id") or "?", r["x"], r["y"], r["width"], r["height"],
          1 if node.get("fullscreen_mode") else 0)
else:
    print("none")'
}

sway_output_size() {
    swaymsg -s "$SWAYSOCK" -r -t get_outputs | python3 -c '
import json, sys
mode = json.load(sys.stdin)[0]["current_mode"]
print(mode["width"], mode["height"])'
}

# --- kwin_wayland: a logind session on tty2 of its own, as a login on that console makes.

kwin_unit=keyloom-kwin
kwin_session=

start_kwin() {
    compositor=kwin
    compositor_log=$1
    : >"$compositor_log"
    # Two seat managers would each claim the seat: KWin takes it from logind.
    systemctl stop seatd.service
    export XDG_RUNTIME_DIR=/run/user/$session_uid
    export WAYLAND_DISPLAY=wayland-keyloom
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
    unset SWAYSOCK
    systemd-run --quiet --unit="$kwin_unit" --property=PAMName=login \
        --property=User="$session_user" --property=TTYPath=/dev/tty2 \
        --property=StandardInput=tty --property=StandardOutput="append:$compositor_log" \
        --property=StandardError="append:$compositor_log" \
        --setenv=KWIN_COMPOSE=Q --setenv=LANG=C.UTF-8 --setenv=XDG_SESSION_TYPE=wayland \
        --setenv=QT_LOGGING_RULES=kwin_scripting.debug=true \
        /usr/bin/kwin_wayland --drm --socket="$WAYLAND_DISPLAY" --no-lockscreen \
        --no-global-shortcuts || return 1
    compositor_pid=$(systemctl show --property=MainPID --value "$kwin_unit")
    wait_for 60 "logind session for KWin" kwin_find_session || return 1
    # The session's console is not the one in front; KWin gets the devices only once it is.
    loginctl activate "$kwin_session"
    wait_for 60 "active KWin session" kwin_session_active || return 1
    wait_for 120 "KWin socket" test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || return 1
    wait_for 60 "KWin scripting on the session bus" kwin_on_bus || return 1
    kwin_load_script || return 1
    wait_for 30 "KWin script" grep -q 'keyloom: screen' "$compositor_log"
}

kwin_find_session() {
    kwin_session=$(loginctl list-sessions --no-legend |
        awk -v user="$session_user" '$3 == user && $5 == "tty2" { print $1 }')
    [[ -n "$kwin_session" ]]
}

kwin_session_active() {
    [[ $(loginctl show-session "$kwin_session" --property=Active --value) == yes ]]
}

# The name is taken before the scripting object is there: that is waited for.
kwin_on_bus() {
    as_user busctl --user introspect org.kde.KWin /Scripting org.kde.kwin.Scripting
}

# KWin has no query for the active window or the screen, so a script of its own says them in
# its log, each time they change.
kwin_load_script() {
    local script=$XDG_RUNTIME_DIR/keyloom-watch.js
    cat >"$script" <<'EOF'
function name(c) { return c.desktopFileName || String(c.resourceClass) || c.caption; }
function report(c) {
    if (!c) { print("keyloom: active none"); return; }
    var g = c.frameGeometry;
    print("keyloom: active " + name(c) + " " + g.x + " " + g.y + " " + g.width + " " +
          g.height + " " + (c.fullScreen ? 1 : 0));
}
function watch(c) {
    if (name(c) == "wev") c.fullScreen = true;
    c.frameGeometryChanged.connect(function () { if (workspace.activeClient == c) report(c); });
    c.fullScreenChanged.connect(function () { if (workspace.activeClient == c) report(c); });
}
workspace.clientAdded.connect(watch);
workspace.clientActivated.connect(report);
print("keyloom: screen " + workspace.displayWidth + " " + workspace.displayHeight);
EOF
    chown "$session_user:" "$script"
    as_user busctl --user call org.kde.KWin /Scripting org.kde.kwin.Scripting loadScript ss \
        "$script" keyloom-watch >/dev/null &&
        as_user busctl --user call org.kde.KWin /Scripting org.kde.kwin.Scripting start
}

kwin_focused() {
    local line
    line=$(grep -a 'keyloom: active ' "$compositor_log" | tail -n 1)
    echo "${line#*keyloom: active }"
}

kwin_output_size() {
    grep -a 'keyloom: screen ' "$compositor_log" | tail -n 1 | sed 's/.*keyloom: screen //'
}

# --- either

focused_window() { "${compositor}_focused"; }
output_size() { "${compositor}_output_size"; }

# focused_is APP [fullscreen]
focused_is() {
    local app x y w h full
    read -r app x y w h full < <(focused_window)
    [[ "$app" == "$1" ]] || return 1
    [[ "${2:-}" != fullscreen ]] || [[ "$full" == 1 && "$x $y" == "0 0" &&
        "$w $h" == "$(output_size)" ]]
}

stop_compositor() {
    case $compositor in
    sway)
        kill -TERM "$compositor_pid" 2>/dev/null
        wait "$compositor_pid" 2>/dev/null
        ;;
    kwin)
        systemctl stop "$kwin_unit"
        [[ -z "$kwin_session" ]] || loginctl terminate-session "$kwin_session" 2>/dev/null
        ;;
    esac
    compositor=
    compositor_pid=
}
