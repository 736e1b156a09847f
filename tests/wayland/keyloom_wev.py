#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads wev's output from a given line on, for the Keyloom tests; exits 0 if the check holds.

    keyloom_wev.py FILE FROM axis vertical|horizontal   a wheel turn on the axis, and every
                                                        one on it is positive (down or right)
    keyloom_wev.py FILE FROM motion X Y                 a motion to X, Y (surface pixels)
    keyloom_wev.py FILE FROM at X Y                     the pointer entered or moved to X, Y
    keyloom_wev.py FILE FROM no-motion X Y              no motion to X, Y
    keyloom_wev.py FILE FROM button CODE STATE          a button event (272 is the left)
    keyloom_wev.py FILE FROM position                   prints where the pointer last entered
                                                        or moved to
    keyloom_wev.py FILE FROM stop-gap                   prints the compositor's time from the
                                                        F12 press to the next left button
                                                        release
    keyloom_wev.py FILE lines                           prints how many lines FILE has

FROM is a line count: the lines before it are left out. Positions match to within 0.01 px.
"""

import re
import sys

LINE = re.compile(r"^\[\s*\d+:\s*(?P<interface>\w+)\] (?P<event>\w+): (?P<details>.*)$")
POSITION = re.compile(r"x, y: (-?[\d.]+), (-?[\d.]+)")
BUTTON = re.compile(r"button: (\d+) \([^)]*\), state: \d+ \((\w+)\)")
TIME = re.compile(r"time: (\d+);")
AXIS = re.compile(r"\((vertical|horizontal)\), value: (-?[\d.]+)")


def pointer_events(path, start):
    with open(path, errors="replace") as f:
        for number, raw in enumerate(f):
            m = LINE.match(raw.strip())
            if number >= start and m and m["interface"] == "wl_pointer":
                yield m["event"], m["details"], raw.strip()


def near(details, x, y):
    m = POSITION.search(details)
    return bool(m) and abs(float(m[1]) - x) < 0.01 and abs(float(m[2]) - y) < 0.01


def stop_gap(path, start):
    """The times the compositor gave the F12 press and the release after it, in ms."""
    with open(path, errors="replace") as f:
        lines = f.readlines()[start:]
    pressed = released = None
    for i, raw in enumerate(lines):
        m = LINE.match(raw.strip())
        if not m:
            continue
        t = TIME.search(m["details"])
        if (pressed is None and m["interface"] == "wl_keyboard" and m["event"] == "key" and
                "(pressed)" in m["details"] and i + 1 < len(lines) and "sym: F12 " in lines[i + 1]):
            pressed = int(t[1])
        elif pressed is not None and m["interface"] == "wl_pointer" and m["event"] == "button":
            b = BUTTON.search(m["details"])
            if b and b[1] == "272" and b[2] == "released":
                released = int(t[1])
                break
    if pressed is None or released is None:
        return 1
    print(f"{released - pressed} ms from the F12 press to the button's release")
    return 0


def main():
    path, what = sys.argv[1], sys.argv[2]
    if what == "lines":
        with open(path, errors="replace") as f:
            print(sum(1 for _ in f))
        return 0
    start, what, args = int(what), sys.argv[3], sys.argv[4:]
    if what == "stop-gap":
        return stop_gap(path, start)
    events = list(pointer_events(path, start))
    if what == "axis":
        values = [float(m[2]) for e, d, _ in events if e == "axis"
                  for m in [AXIS.search(d)] if m and m[1] == args[0]]
        print(f"{args[0]} axis values: {values}")
        return 0 if values and all(v > 0 for v in values) else 1
    if what in ("motion", "no-motion", "at"):
        x, y = float(args[0]), float(args[1])
        kinds = ("enter", "motion") if what == "at" else ("motion",)
        found = [line for e, d, line in events if e in kinds and near(d, x, y)]
        if found:
            print(found[0])
        return 0 if bool(found) == (what != "no-motion") else 1
    if what == "position":
        for e, d, _ in reversed(events):
            m = POSITION.search(d) if e in ("enter", "motion") else None
            if m:
                print(m[1], m[2])
                return 0
        return 1
    if what == "button":
        for e, d, line in events:
            m = BUTTON.search(d) if e == "button" else None
            if m and m[1] == args[0] and m[2] == args[1]:
                print(line)
                return 0
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
