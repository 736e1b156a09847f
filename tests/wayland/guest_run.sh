# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced, as root in the guest, by a test's script (smoke_guest.sh, keyloom_guest.sh): the run
# under each compositor that every test shares, and its report. Sources session.sh.
#
#   run_all REPORT_PREFIX WORK_PREFIX TEST [COMPOSITOR...]   (default: sway kwin)
#       under each compositor in turn: a fresh $work (WORK_PREFIX-COMPOSITOR, the test user's),
#       the compositor started, `TEST_started` called if the test has one, the test's devices
#       (inject.py, commands on fd 7), then TEST COMPOSITOR; the report
#       reports/REPORT_PREFIXCOMPOSITOR.txt ends "seconds: N" and "result: pass|fail", and the
#       work folder's logs go to logs/REPORT_PREFIXCOMPOSITOR/. Exits 1 if any run failed.
#   check NAME COMMAND...   runs the check; "NAME: pass|FAIL: what it printed" in the report
#   wanted NAME             whether the check is to run (see KEYLOOM_WAYLAND_ONLY, host_run.sh)
# A test sets result=fail for a failure it notes itself.
# The sourcing script reads and sets these variables.
# shellcheck disable=SC2034

lib=$KEYLOOM_SHARED/lib
# shellcheck source-path=SCRIPTDIR source=session.sh
source "$lib/session.sh"
reports=$KEYLOOM_SHARED/reports
only=
[[ ! -f "$lib/only" ]] || only=$(cat "$lib/only")

wanted() {
    [[ -z "$only" || ",$only," == *",$1,"* ]]
}

# A check's output on one line, so that every line of a report is one check's.
check() {
    local name=$1 output
    shift
    wanted "$name" || return 0
    if output=$("$@" 2>&1); then
        echo "$name: pass: ${output//$'\n'/; }" >>"$report"
    else
        echo "$name: FAIL: ${output//$'\n'/; }" >>"$report"
        result=fail
    fi
}

run_one() {
    local name=$1 prefix=$2 work_prefix=$3 test=$4 t0=$SECONDS injector
    report=$reports/$prefix$name.txt
    work=$work_prefix-$name
    result=pass
    rm -rf "$work"
    install -d -m 0755 -o "$session_user" -g "$session_user" "$work"
    : >"$report"

    if ! "start_$name" "$work/compositor.log"; then
        echo "start: FAIL: $name did not start" >>"$report"
        result=fail
    else
        if declare -F "${test}_started" >/dev/null; then "${test}_started" "$name"; fi
        mkfifo "$work/inject.in"
        python3 "$lib/inject.py" --holder "$compositor_pid" <"$work/inject.in" \
            >"$work/inject.out" 2>&1 &
        injector=$!
        exec 7>"$work/inject.in"
        if ! wait_for 60 "input devices in $name" grep -q '^ready' "$work/inject.out"; then
            echo "devices: FAIL: $(cat "$work/inject.out")" >>"$report"
            result=fail
        else
            "$test" "$name"
        fi
        exec 7>&-
        wait "$injector" 2>/dev/null
    fi
    stop_compositor
    echo "seconds: $((SECONDS - t0))" >>"$report"
    echo "result: $result" >>"$report"
    mkdir -p "$KEYLOOM_SHARED/logs/$prefix$name"
    cp "$work"/*.log "$work"/*.txt "$work"/*.json "$work/inject.out" \
        "$KEYLOOM_SHARED/logs/$prefix$name/" 2>/dev/null
    cat "$report"
    [[ $result == pass ]]
}

run_all() {
    local prefix=$1 work_prefix=$2 test=$3 name failures=0
    shift 3
    local names=("$@")
    ((${#names[@]})) || names=(sway kwin)
    mkdir -p "$reports"
    for name in "${names[@]}"; do
        run_one "$name" "$prefix" "$work_prefix" "$test" || failures=$((failures + 1))
    done
    exit $((failures > 0))
}
