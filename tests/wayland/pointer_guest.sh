#!/bin/bash
# SPDX-License-Identifier: MIT
# The pointer's position, run as root inside the guest (see pointer_wayland.sh): under each
# compositor, wev full screen and the test's devices, then pointer_checks.sh's check. Writes
# reports/pointer-COMPOSITOR.txt and logs/pointer-COMPOSITOR/ into the shared folder.
# Usage (guest): pointer_guest.sh [COMPOSITOR...]   (default: sway kwin)
set -u
lib=$KEYLOOM_SHARED/lib
# shellcheck source-path=SCRIPTDIR source=session.sh
source "$lib/session.sh"
# shellcheck source-path=SCRIPTDIR source=pointer_checks.sh
source "$lib/pointer_checks.sh"
reports=$KEYLOOM_SHARED/reports
mkdir -p "$reports"
failures=0

bin=/opt/keyloom-pointer
rm -rf "$bin"
install -d -m 0755 "$bin" "$bin/lib"
install -m 0755 "$KEYLOOM_SHARED/pointer/keyloom-pointer-probe" "$bin/keyloom-pointer-probe.bin"
cp "$KEYLOOM_SHARED"/pointer/lib/* "$bin/lib/" 2>/dev/null
printf '#!/bin/sh\nLD_LIBRARY_PATH=%s/lib exec %s/keyloom-pointer-probe.bin "$@"\n' "$bin" "$bin" \
    >"$bin/keyloom-pointer-probe"
chmod -R a+rX "$bin"
chmod 0755 "$bin/keyloom-pointer-probe"
pointer_probe=$bin/keyloom-pointer-probe

run_on() {
    local name=$1 t0=$SECONDS injector wev_pid=
    report=$reports/pointer-$name.txt
    local work=/tmp/keyloom-pointer-$name
    result=pass
    rm -rf "$work"
    install -d -m 0755 -o "$session_user" -g "$session_user" "$work"
    : >"$report"
    if ! "start_$name" "$work/compositor.log"; then
        echo "start: FAIL: $name did not start" >>"$report"
        result=fail
    else
        mkfifo "$work/inject.in"
        python3 "$lib/inject.py" --holder "$compositor_pid" <"$work/inject.in" \
            >"$work/inject.out" 2>&1 &
        injector=$!
        exec 7>"$work/inject.in"
        if ! wait_for 60 "input devices in $name" grep -q '^ready' "$work/inject.out"; then
            echo "devices: FAIL: $(cat "$work/inject.out")" >>"$report"
            result=fail
        else
            read -r _ _ tablet_node mouse_node < <(grep '^ready' "$work/inject.out")
            wev_out=$work/wev.txt
            as_user_bg "$wev_out" stdbuf -oL wev
            wev_pid=$user_pid
            if wait_for 60 "wev full screen" focused_is wev fullscreen; then
                pointer_checks "$name" "$work"
            else
                echo "wev: FAIL: wev did not come up full screen: $(focused_window)" >>"$report"
                result=fail
            fi
            kill "$wev_pid" 2>/dev/null
        fi
        exec 7>&-
        wait "$injector" 2>/dev/null
    fi
    stop_compositor
    echo "seconds: $((SECONDS - t0))" >>"$report"
    echo "result: $result" >>"$report"
    mkdir -p "$KEYLOOM_SHARED/logs/pointer-$name"
    cp "$work"/*.log "$work"/*.txt "$work/inject.out" "$KEYLOOM_SHARED/logs/pointer-$name/" 2>/dev/null
    cat "$report"
    [[ $result == pass ]] || failures=$((failures + 1))
}

names=("$@")
((${#names[@]})) || names=(sway kwin)
for name in "${names[@]}"; do
    run_on "$name"
done
exit $((failures > 0))
