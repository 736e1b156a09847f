#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Looks in wev's output for one pointer or keyboard event; prints the line and exits 0 if found.

    wev_log.py FILE at X Y             the pointer entered or moved to X, Y (surface pixels)
    wev_log.py FILE motion X Y         a motion event to X, Y
    wev_log.py FILE button CODE STATE  a button event (CODE 272 is the left button; STATE
                                       pressed or released)
    wev_log.py FILE keyboard-focus     the surface has the keyboard (an enter not left again)

Positions match to within 0.01 px: wev prints the protocol's fixed-point values.
"""

import re
import sys

# [id:  interface] event: details, as wev writes each event.
LINE = re.compile(r"^\[\s*\d+:\s*(?P<interface>\w+)\] (?P<event>\w+): (?P<details>.*)$")
POSITION = re.compile(r"x, y: (-?[\d.]+), (-?[\d.]+)")
BUTTON = re.compile(r"button: (\d+) \([^)]*\), state: \d+ \((\w+)\)")


def events(path):
    with open(path, errors="replace") as f:
        for raw in f:
            m = LINE.match(raw.strip())
            if m:
                yield m["interface"], m["event"], m["details"], raw.strip()


def near(details, x, y):
    m = POSITION.search(details)
    return bool(m) and abs(float(m[1]) - x) < 0.01 and abs(float(m[2]) - y) < 0.01


def find(path, what, args):
    focused = None
    for interface, event, details, line in events(path):
        if interface != "wl_pointer" and interface != "wl_keyboard":
            continue
        if what == "keyboard-focus" and interface == "wl_keyboard":
            if event == "enter":
                focused = line
            elif event == "leave":
                focused = None
        elif interface == "wl_pointer":
            if what in ("at", "motion") and event in (("enter", "motion") if what == "at"
                                                      else ("motion",)):
                if near(details, float(args[0]), float(args[1])):
                    return line
            elif what == "button" and event == "button":
                m = BUTTON.search(details)
                if m and m[1] == args[0] and m[2] == args[1]:
                    return line
    return focused


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    line = find(sys.argv[1], sys.argv[2], sys.argv[3:])
    if line is None:
        return 1
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
