#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The gap between key events that ibus-hangul needs to give the right text, into xterm and into
# a GTK 3 text view, on a private Xvfb (see bench/ime_gap.py). Builds the XTest injector first.
#
#   bench/ime_gap.sh [RUNS [GAPS_MS [TARGETS]]]   (defaults: 20 0,0.5,1,2,3,4,5,7.5,10 xterm,gtk)
#
# Needs g++, libx11-dev, libxtst-dev and scripts/install-deps.sh test (xvfb, openbox, xterm,
# ibus, ibus-hangul, ibus-gtk3, gir1.2-gtk-3.0, python3-xlib). Prints a Markdown table.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra "$here/ime_gap_inject.cpp" -o "$work/ime_gap_inject" -lX11 -lXtst
unset DISPLAY
/usr/bin/python3 "$here/ime_gap.py" "$work/ime_gap_inject" "$@"
