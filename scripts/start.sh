#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Keyloom and starts it on the current desktop. The macro file
# is read and written in the folder this is started from.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Checked first: without a desktop, installing and building would be for nothing.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No DISPLAY or WAYLAND_DISPLAY: Keyloom needs an X11 or Wayland desktop. Run this" \
        "from a terminal of the desktop (or set DISPLAY, e.g. DISPLAY=:0)." >&2
    exit 1
fi
"$here/scripts/install-deps.sh" build run
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEYLOOM_BUILD_TESTS=OFF
cmake --build "$here/build" --target keyloom
exec "$here/build/app/keyloom"
