#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows program with mingw-w64 and runs its tests under Wine: the logic's unit
# and concurrency tests, and the tests of platform/win32 and of the real keyloom.exe. Everything
# runs on an Xvfb and in a Wine prefix of this script's own, both removed at the end.
#
#   scripts/win32-test.sh            build into build-win32 and test; exit code = test result
#   KEYLOOM_WIN32_RUN='wine build-win32/app/keyloom.exe' scripts/win32-test.sh
#                                    set up the same, then run that command instead of ctest
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KEYLOOM_WIN32_BUILD:-$root/build-win32}
jobs=$(nproc)

# --- packages ---------------------------------------------------------------------------
"$root/scripts/install-deps.sh" win32

# --- simdjson for the cross build -------------------------------------------------------
simdjson_dir=$build/_simdjson
"$root/scripts/fetch-simdjson.sh" "$simdjson_dir"

# --- build ------------------------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKEYLOOM_WERROR=ON -DKEYLOOM_BUILD_APP=ON -DKEYLOOM_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

# --- display, Wine prefix, wineserver ---------------------------------------------------
work=$(mktemp -d /tmp/keyloom-win32.XXXXXX)
export WINEPREFIX=$work/prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
cleanup() {
    wineserver -k 2>/dev/null || true
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the tests inject input, and Wine without a display silently uses a
# driver on which no input arrives.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

wineboot -i >/dev/null 2>&1
wineserver -w

# Hangul faces for the Korean texts, no window manager (windows then close at once and have no
# caption frames from it), and no crash dialog, which would hang a test.
link_hex=$(printf 'NanumGothic.ttf,NanumGothic\0\0' | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
           tr -s ' \n' ',' | sed 's/^,//; s/,$//')
cat > "$work/settings.txt" <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"맑은 고딕"="NanumGothic"
"Malgun Gothic"="NanumGothic"
"굴림"="NanumGothic"
"Gulim"="NanumGothic"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]
"MS Shell Dlg"="NanumGothic"
"MS Shell Dlg 2"="NanumGothic"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=hex(7):$link_hex

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000
EOF
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/settings.txt"; } > "$work/settings.reg"
wine regedit /S "$(winepath -w "$work/settings.reg")"
# Caption-button and dialog faces; tahomabd.ttf is left out, it breaks the Hangul link of bold.
cp /usr/share/wine/fonts/marlett.ttf /usr/share/wine/fonts/tahoma.ttf \
    "$WINEPREFIX/drive_c/windows/Fonts/"
wineserver -w

# One persistent server for the whole run: cold, every test would pay Wine's start-up.
wineserver -p
wine cmd /c exit >/dev/null 2>&1

if [[ -n ${KEYLOOM_WIN32_RUN:-} ]]; then
    bash -c "$KEYLOOM_WIN32_RUN"
    exit
fi

status=0
# The logic's tests are independent of the desktop and may run side by side; the tests that
# inject input run one at a time.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE win32 || status=1
# A Wine process now and then fails to start at all (the test ends within milliseconds, with no
# output); such a test gets one more try.
ctest --test-dir "$build" --output-on-failure -L win32 --repeat until-pass:2 || status=1
exit $status
