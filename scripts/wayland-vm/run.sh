#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots the cached guest (building it first if the cache has none), runs GUEST_SCRIPT in it as
# root with the ARGs and exits with the script's status. SHARED_DIR is the guest's /mnt/host,
# and the script's working folder is /; the script finds the folder in $KEYLOOM_SHARED and
# leaves its results there. Afterwards SHARED_DIR/.keyloom-vm/ holds the guest's serial console
# (serial.log), the script's output (output.txt) and the guest's journal (journal.txt).
# Usage: run.sh [--timeout SECONDS] GUEST_SCRIPT SHARED_DIR [ARG...]
# The whole run, boot and power-off included, is ended after SECONDS (default 900, or
# $KEYLOOM_VM_TIMEOUT); the status is then 124. A machine that stops without the script having
# finished gives 125.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

limit=${KEYLOOM_VM_TIMEOUT:-900}
if [[ "${1:-}" == --timeout ]]; then
    limit=$2
    shift 2
fi
if [[ $# -lt 2 || ! -f "$1" || ! -d "$2" ]]; then
    echo "usage: $0 [--timeout SECONDS] GUEST_SCRIPT SHARED_DIR [ARG...]" >&2
    exit 2
fi
script=$1
shared=$(cd "$2" && pwd)
shift 2
log() { echo "wayland-vm: $*" >&2; }

image=$(bash "$here/build-image.sh")
run_dir=$shared/.keyloom-vm
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp "$script" "$run_dir/script"
if [[ $# -gt 0 ]]; then
    printf '%s\n' "$@" >"$run_dir/args"
fi
serial=$run_dir/serial.log

# TCG only: the host's KVM, where there is one, is itself emulated and far slower. The guest's
# own time limit leaves a minute for its power-off and the journal it saves.
cmdline="root=/dev/vda rw console=ttyS0,115200 loglevel=4 keyloom.run=.keyloom-vm/script"
cmdline+=" keyloom.timeout=$((limit > 120 ? limit - 60 : limit))"
qemu-system-x86_64 \
    -accel tcg,thread=multi -cpu max -smp 2 -m 4096 -machine q35 \
    -nodefaults -vga none -device virtio-gpu-pci -display none \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "$cmdline" \
    -drive "file=$image/disk.img,format=raw,if=virtio,snapshot=on" \
    -virtfs "local,path=$shared,mount_tag=host0,security_model=none,id=host0" \
    -serial "file:$serial" -monitor none -no-reboot -nic none &
qemu=$!
stop_qemu() {
    kill -TERM "$qemu" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$qemu" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$qemu" 2>/dev/null || true
}
trap 'stop_qemu; exit 130' INT TERM
trap 'stop_qemu' EXIT

t0=$SECONDS
timed_out=
while kill -0 "$qemu" 2>/dev/null; do
    if ((SECONDS - t0 >= limit)); then
        log "the guest is still running after $limit s; stopping it"
        timed_out=1
        stop_qemu
        break
    fi
    sleep 0.5
done
qemu_status=0
wait "$qemu" || qemu_status=$?
trap - EXIT INT TERM
log "the guest ran for $((SECONDS - t0)) s"

if [[ -n "$timed_out" ]]; then
    exit 124
fi
if [[ ! -f "$run_dir/status" ]]; then
    log "the guest stopped (QEMU status $qemu_status) before its script finished; see $serial"
    exit 125
fi
exit "$(cat "$run_dir/status")"
