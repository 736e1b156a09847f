# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the host side of a Wayland test (smoke.sh, keyloom_wayland.sh): everything around
# one boot of the test guest that is not the test's own. The sourcing script sets `tag` (its
# name in messages) and `here`, the folder of the tests, before calling these in order:
#
#   vm_can_run                         installs the host's QEMU packages; where QEMU can't run
#                                      at all, prints SKIPPED and fails (the caller exits 0)
#   vm_image                           builds the guest image if the cache has none; its folder
#                                      in `image`
#   vm_shared [FOLDER...]              the shared folder in `shared`: KEYLOOM_WAYLAND_OUT (its
#                                      reports/, logs/, lib/ and FOLDERs emptied) or a new
#                                      temporary one; lib/ holds session.sh, guest_run.sh and
#                                      inject.py
#   vm_libraries PROGRAM DEST          copies into DEST the libraries PROGRAM links that no
#                                      package of the guest has (one DEST for all programs: a
#                                      library seen for an earlier one is not copied again)
#   vm_run TIMEOUT GUEST_SCRIPT COMPOSITOR...
#                                      boots the guest once and runs GUEST_SCRIPT there
#   vm_reports PREFIX COMPOSITOR...    prints reports/PREFIXCOMPOSITOR.txt of each, removes the
#                                      shared folder unless kept, and returns 1 if any is missing
#                                      or lacks "result: pass" (or the guest's script failed)
# With KEYLOOM_WAYLAND_ONLY="CHECK[,CHECK...]" the guest runs only the checks so named (as in
# the reports, e.g. "pointer position"); the rest of each compositor's run is the same.
# The shared folder is kept after a failure, with KEYLOOM_WAYLAND_KEEP=1 or when it is
# KEYLOOM_WAYLAND_OUT; its path is printed then.
# The sourcing script reads the variables set here, and sets tag and here.
# shellcheck disable=SC2034,SC2154

vm_repo=$(cd "$here/../.." && pwd)
vm_t0=$SECONDS
vm_status=0

vm_can_run() {
    bash "$vm_repo/scripts/install-deps.sh" wayland ||
        echo "$tag: the host's QEMU packages could not be installed"
    # A machine without QEMU, or where it can't start a q35 machine under TCG, is the one case
    # skipped rather than failed.
    if ! command -v qemu-system-x86_64 >/dev/null ||
        ! echo quit | timeout 60 qemu-system-x86_64 -accel tcg -machine q35 -nodefaults \
            -display none -monitor stdio -S >/dev/null 2>&1; then
        echo "SKIPPED: this machine can't run QEMU (qemu-system-x86_64 under TCG)," \
            "so the Wayland tests can't run"
        return 1
    fi
}

vm_image() {
    vm_t0=$SECONDS
    image=$(bash "$vm_repo/scripts/wayland-vm/build-image.sh") ||
        { echo "$tag: the guest image could not be built"; return 1; }
    echo "$tag: guest image ready after $((SECONDS - vm_t0)) s"
}

vm_shared() {
    local folder
    if [[ -n "${KEYLOOM_WAYLAND_OUT:-}" ]]; then
        shared=$KEYLOOM_WAYLAND_OUT
        for folder in reports logs lib "$@"; do
            rm -rf "${shared:?}/$folder"
        done
        mkdir -p "$shared"
    else
        shared=$(mktemp -d "${TMPDIR:-/tmp}/keyloom-wayland.XXXXXX")
    fi
    # The guest's test user runs programs from here.
    chmod 0755 "$shared"
    mkdir -p "$shared/lib"
    cp "$here/session.sh" "$here/guest_run.sh" "$here/inject.py" "$shared/lib/"
    rm -f "$shared/lib/only"
    [[ -z "${KEYLOOM_WAYLAND_ONLY:-}" ]] || echo "$KEYLOOM_WAYLAND_ONLY" >"$shared/lib/only"
}

# Each library is looked up once (dpkg -S takes a while), though several programs link it.
declare -A vm_libraries_seen=()
vm_libraries() {
    local program=$1 dest=$2 path package
    mkdir -p "$dest"
    while read -r path; do
        [[ -z "${vm_libraries_seen[$path]:-}" ]] || continue
        vm_libraries_seen[$path]=1
        # dpkg knows a library by the path its package ships it at: /usr/lib, where ldd may say
        # /lib.
        package=$( (dpkg -S "$path" || dpkg -S "/usr$path") 2>/dev/null | head -n 1 | cut -d: -f1)
        if [[ -n "$package" ]] && ! grep -q "^$package " "$image/packages.txt"; then
            cp -L "$path" "$dest/"
            echo "$tag: $(basename "$path") from $package, which the guest lacks"
        fi
    done < <(ldd "$program" | awk '$3 ~ /^\// { print $3 }')
}

vm_run() {
    local timeout=$1 script=$2
    shift 2
    chmod -R a+rX "$shared"
    bash "$vm_repo/scripts/wayland-vm/run.sh" --timeout "$timeout" "$script" "$shared" "$@"
    vm_status=$?
    echo "$tag: the guest's script ended with status $vm_status after $((SECONDS - vm_t0)) s in all"
}

vm_reports() {
    local prefix=$1 name report failed=0
    shift
    for name in "$@"; do
        report=$shared/reports/$prefix$name.txt
        echo "--- $name"
        if [[ -f "$report" ]]; then
            cat "$report"
            grep -qx 'result: pass' "$report" || failed=1
        else
            echo "no report"
            failed=1
        fi
    done
    ((vm_status == 0)) || failed=1
    if ((failed)) || [[ -n "${KEYLOOM_WAYLAND_KEEP:-}${KEYLOOM_WAYLAND_OUT:-}" ]]; then
        echo "$tag: reports, logs and the guest's console are in $shared"
    else
        rm -rf "$shared"
    fi
    return "$failed"
}
