# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by build-image.sh and run.sh: where the guest image is cached, and its cache key.

vm_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# One cache per machine where the user may write there (the CI runs as root), else per user.
# KEYLOOM_VM_CACHE overrides both.
vm_cache_dir() {
    if [[ -n "${KEYLOOM_VM_CACHE:-}" ]]; then
        echo "$KEYLOOM_VM_CACHE"
    elif [[ -w /var/cache || -w /var/cache/keyloom-wayland-vm ]]; then
        echo /var/cache/keyloom-wayland-vm
    else
        echo "${XDG_CACHE_HOME:-$HOME/.cache}/keyloom-wayland-vm"
    fi
}

# The image depends on the package list, the build script and the files it puts into the guest;
# nothing else (the tests are copied in at run time, so changing them reuses the image).
vm_image_key() {
    (cd "$vm_dir" && cat build-image.sh packages.txt common.sh guest/*) | sha256sum | cut -c1-16
}

vm_image_dir() {
    echo "$(vm_cache_dir)/images/$(vm_image_key)"
}

# The packages, one a line, without comments.
vm_packages() {
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$vm_dir/packages.txt"
}
