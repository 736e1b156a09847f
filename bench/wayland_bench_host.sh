# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the host side of a Wayland benchmark (wayland_replay_timing.sh,
# wayland_capture_bench.sh): one boot of the test guest around the benchmark's own guest
# script, on the Wayland tests' host runner (tests/wayland/host_run.sh). Only the tables go to
# standard output; every message goes to standard error. The sourcing script sets `tag` (its
# name in messages) and `bench` (its folder), then calls in order:
#
#   bench_prepare PROGRAM...           fails (exit 2) if a PROGRAM is not built; builds the
#                                      guest image if the cache has none; the shared folder in
#                                      `shared` (KEYLOOM_WAYLAND_OUT, its lib/, bench/ and
#                                      results/ emptied, or a new one): lib/ as for the tests
#                                      and wayland_bench_guest.sh,
#                                      bench/ the PROGRAMs, bench/lib/ the libraries they link
#                                      that no package of the guest has
#   bench_run GUEST_SCRIPT ARG...      boots the guest once and runs bench/GUEST_SCRIPT there
#                                      (KEYLOOM_SHARED is the shared folder)
#   bench_finish STATS_SCRIPT ARG...   after a good run, prints the tables of bench/STATS_SCRIPT
#                                      RESULTS ARG..., else the guest's console; removes the
#                                      shared folder unless the run failed or it is
#                                      KEYLOOM_WAYLAND_OUT, and exits with the run's status
# The sourcing script reads the variables set here.
# shellcheck disable=SC2034,SC2154

here=$(cd "$bench/../tests/wayland" && pwd)
# shellcheck source-path=SCRIPTDIR source=../tests/wayland/host_run.sh
source "$here/host_run.sh"

bench_prepare() {
    local program
    for program in "$@"; do
        [[ -x "$program" ]] || { echo "missing $program (build with -DKEYLOOM_BUILD_BENCH=ON)" >&2; exit 2; }
    done
    vm_image >&2 || exit 1
    vm_shared bench results
    cp "$bench/wayland_bench_guest.sh" "$shared/lib/"
    mkdir -p "$shared/bench/lib"
    cp "$@" "$shared/bench/"
    # The libraries the programs link that no package of the guest has, from this machine (the
    # same Debian release), as the Keyloom-on-Wayland test does.
    for program in "$@"; do
        vm_libraries "$program" "$shared/bench/lib" >&2
    done
}

bench_run() {
    local script=$1
    shift
    echo "Host load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores" >&2
    vm_t0=$SECONDS
    vm_run 1200 "$bench/$script" "$@" >&2
    echo "Host load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
}

bench_finish() {
    local stats=$1 status=$vm_status
    shift
    if ((status == 0)); then
        python3 "$bench/$stats" "$shared/results" "$@" || status=1
    else
        cat "$shared/.keyloom-vm/output.txt" 2>/dev/null >&2
    fi
    if ((status != 0)) || [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
        echo "$tag: results and the guest's console are in $shared" >&2
    else
        rm -rf "$shared"
    fi
    exit "$status"
}
