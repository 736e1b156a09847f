#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian 12 guest that the Wayland tests boot (see run.sh), unless the cache already
# holds one built from the same package list and scripts. Prints the image's folder, which holds
# disk.img (ext4, the whole root file system), vmlinuz and initrd.img.
# Usage: build-image.sh [--print-dir]   (--print-dir: only print where the image is or would be)
# Needs root (mmdebstrap's root mode, and mkfs keeping the files' owners); asks sudo otherwise.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$here/common.sh"

cache=$(vm_cache_dir)
image=$(vm_image_dir)
if [[ "${1:-}" == --print-dir ]]; then
    echo "$image"
    exit 0
fi
if [[ -f "$image/complete" ]]; then
    echo "$image"
    exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
    # The caller's cache, not root's.
    exec sudo env KEYLOOM_VM_CACHE="$cache" bash "$0" "$@"
fi

log() { echo "build-image: $*" >&2; }

# A build killed in the middle can leave the host's /sys and device nodes mounted in its tree:
# those are let go before anything is deleted, and the deletion never leaves the tree's own file
# system.
remove_tree() {
    findmnt --list --noheadings --output TARGET | awk -v dir="$1/" 'index($0, dir) == 1' |
        sort -r | while read -r mount; do umount --lazy "$mount"; done
    rm -rf --one-file-system "$1"
}

# The host's tools. install-deps.sh waits for another apt or dpkg to let go of the package locks
# first (a desktop's update service, or another engineer's install).
bash "$repo/scripts/install-deps.sh" wayland >&2

mkdir -p "$cache/images"
# One build at a time per cache: a second caller waits, then finds the image built.
exec 9>"$cache/.lock"
if ! flock --nonblock 9; then
    log "another build of the image is running; waiting for it"
    flock --timeout 3600 9
fi
if [[ -f "$image/complete" ]]; then
    echo "$image"
    exit 0
fi

# A build that was killed leaves its temporary folder; only builds holding the lock make them, so
# none is in use now.
for partial in "$cache"/images/*.partial; do
    [[ ! -e "$partial" ]] || remove_tree "$partial"
done

# The tree, the image and the packages at once, with room to spare.
need_kib=$((6 * 1024 * 1024))
free_kib=$(df --output=avail -k "$cache" | tail -n 1)
if ((free_kib < need_kib)); then
    log "$cache has $((free_kib / 1024)) MiB free; the build needs about $((need_kib / 1024)) MiB"
    exit 1
fi

# The host's own Debian 12 sources, so that the guest comes from wherever the host's packages do.
mapfile -t sources < <(
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$f" ]] && grep -qE '^Suites:.*\bbookworm\b' "$f" && echo "$f"
    done
    [[ -f /etc/apt/sources.list ]] && grep -qE '^deb .* bookworm' /etc/apt/sources.list &&
        echo /etc/apt/sources.list
)
if [[ ${#sources[@]} -eq 0 ]]; then
    log "no apt sources for Debian 12 (bookworm) on this host"
    exit 1
fi
# And its way of fetching them (a proxy, a snapshot's expired Release files).
aptopts=('--aptopt=Acquire::Retries "3"')
while IFS= read -r line; do
    aptopts+=("--aptopt=$line")
done < <(apt-config dump | grep -E '^Acquire::((https?|ftp)::|Check-Valid-Until |Check-Date |Retries )' || true)

work="$image.partial"
tree="$work/tree"
mkdir -p "$work" "$cache/debs"
trap 'remove_tree "$work"' EXIT
t0=$SECONDS
log "building the guest's root file system in $tree"

# The downloaded packages are kept between builds (any key), so a change to the scripts
# downloads only what changed.
mmdebstrap --variant=apt --mode=root --format=directory \
    --include="$(vm_packages | paste -sd,)" \
    --dpkgopt=force-unsafe-io \
    "${aptopts[@]}" \
    --skip=essential/unlink \
    --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
    --setup-hook="sync-in $cache/debs /var/cache/apt/archives/" \
    --customize-hook="sync-out /var/cache/apt/archives $work/debs" \
    --customize-hook='rm -f "$1"/var/cache/apt/archives/*.deb' \
    --customize-hook="copy-in $here/guest/keyloom-vm-run /usr/local/sbin/" \
    --customize-hook="copy-in $here/guest/keyloom-vm-run.service /etc/systemd/system/" \
    --customize-hook="copy-in $here/guest/setup.sh /tmp/" \
    --customize-hook='chroot "$1" sh /tmp/setup.sh && rm "$1"/tmp/setup.sh' \
    --customize-hook='chroot "$1" dpkg-query -W -f="\${Package} \${Version}\n" >"$1"/root/packages.txt' \
    bookworm "$tree" "${sources[@]}" >&2
log "root file system done in $((SECONDS - t0)) s: $(du -sh "$tree" | cut -f1)"

rm -rf "$cache/debs"
mv "$work/debs" "$cache/debs"
cp "$tree"/root/packages.txt "$work/packages.txt"
# Only this image's packages are kept: the versions that newer ones replaced would pile up build
# after build. A file is NAME_VERSION_ARCH.deb, with the epoch's colon written %3a.
declare -A wanted=()
while read -r name version; do
    wanted["${name}_${version//:/%3a}"]=1
done <"$work/packages.txt"
for deb in "$cache"/debs/*.deb; do
    base=${deb##*/}
    [[ -n "${wanted[${base%_*}]:-}" ]] || rm -f "$deb"
done
kernel=$(ls "$tree"/boot/vmlinuz-* | sort -V | tail -n 1)
initrd="$tree/boot/initrd.img-${kernel##*/vmlinuz-}"
install -m 0644 "$kernel" "$work/vmlinuz"
install -m 0644 "$initrd" "$work/initrd.img"

# Room for what the tests write inside the guest (the disk is used with snapshot=on, so the image
# itself never changes).
tree_mib=$(du -sm "$tree" | cut -f1)
size_mib=$((tree_mib * 5 / 4 + 1024))
t1=$SECONDS
mkfs.ext4 -q -F -L keyloom-root -d "$tree" "$work/disk.img" "${size_mib}M" >&2
remove_tree "$tree"
log "disk image done in $((SECONDS - t1)) s: ${size_mib} MiB, $(du -sh "$work/disk.img" | cut -f1) on disk"

# Readable by anyone, so run.sh needs no root.
chmod -R a+rX "$work"
date -u +%FT%TZ >"$work/complete"
mv "$work" "$image"
trap - EXIT

# Only the two newest images are kept (each is over a gigabyte): another checkout on this
# machine may use the other. A VM still booted from an older one keeps reading it through its
# open file.
ls -1dt "$cache"/images/*/complete 2>/dev/null | tail -n +3 | while read -r old; do
    rm -rf "$(dirname "$old")"
done
log "image built in $((SECONDS - t0)) s"
echo "$image"
