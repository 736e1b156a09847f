#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine for ctest and for the cross build's test discovery.
# WINEPREFIX and DISPLAY come from the caller (scripts/win32-test.sh sets both up).
WINEDEBUG=${WINEDEBUG:--all}
export WINEDEBUG
exec wine "$@"
