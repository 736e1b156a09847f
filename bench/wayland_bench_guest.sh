# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced, as root in the guest, by a Wayland benchmark's guest script
# (wayland_replay_timing_guest.sh, wayland_capture_bench_guest.sh); wayland_bench_host.sh puts
# it in the shared folder's lib/. Sources session.sh; `given` is the shared folder's bench/
# (the programs) and `out` its results/, made here.
#
#   bench_install BIN PROGRAM...   a fresh BIN with the PROGRAMs of `given`, and BIN/lib the
#                                  libraries the host found the guest lacks
#   holds PID PATH                 whether process PID has PATH open (a reader has opened a
#                                  device's node)
#   cpu_ticks PID                  the user and system clock ticks process PID has spent so far
# The sourcing script reads the variables set here.
# shellcheck disable=SC2034

lib=$KEYLOOM_SHARED/lib
given=$KEYLOOM_SHARED/bench
out=$KEYLOOM_SHARED/results
# shellcheck source-path=SCRIPTDIR source=../tests/wayland/session.sh
source "$lib/session.sh"
mkdir -p "$out"

bench_install() {
    local bin=$1 program
    shift
    rm -rf "$bin"
    install -d -m 0755 "$bin" "$bin/lib"
    for program in "$@"; do
        install -m 0755 "$given/$program" "$bin/"
    done
    cp "$given"/lib/* "$bin/lib/" 2>/dev/null
}

# shellcheck disable=SC2317 # called through wait_for
holds() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        [[ "$(readlink "$fd")" == "$2" ]] && return 0
    done
    return 1
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
