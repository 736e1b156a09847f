#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The macro files the Wayland tests replay, made by hand as Keyloom writes them.

    keyloom_macros.py FOLDER   writes FOLDER/replay.json and FOLDER/stop.json, and
                               FOLDER/expected.sh (shell variables) with what the checks
                               look for

The screen (1280x800) is laid out by the test: foot in the left half's top, Keyloom's window
below it (on sway floating over foot's lower part), wev in the right half. Positions here are
screen pixels.
"""

import json
import os
import shlex
import sys

# The four points the pointer visits in wev, then the click and the wheel there.
POINTS = [(700, 100), (1200, 100), (1200, 700), (700, 700)]
CLICK = (960, 400)
FOOT = (300, 100)
LATE_POINT = (1000, 600)
# Capitals, punctuation, characters that need Shift; the last three no US layout has, so only a
# compositor with the virtual keyboard types them (the others skip their records).
LINE = "Hello, Wayland! (1+2=3) @~_\"'?"
MISSING = "é€한"
# The keys that could not reach the compositor after F12 does its work.
LATE = "late"


class Macro:
    def __init__(self):
        self.records = []
        self.t = 0.5

    def wait(self, seconds):
        self.t += seconds

    def add(self, record, gap=0.05):
        self.t += gap
        self.records.append({"time": round(self.t, 6), **record})

    def move(self, x, y):
        self.add({"type": "move", "x": x, "y": y})

    def button(self, pressed, button="Button.left"):
        x, y = self.at
        self.add({"type": "click", "x": x, "y": y, "button": button, "pressed": pressed})

    def click(self, x, y):
        self.move(x, y)
        self.at = (x, y)
        self.button(True)
        self.button(False)

    def scroll(self, dx, dy):
        x, y = self.at
        self.add({"type": "scroll", "x": x, "y": y, "dx": dx, "dy": dy})

    def key(self, text, pressed):
        self.add({"type": "key_press" if pressed else "key_release", "key": text}, gap=0.02)

    def tap(self, text):
        self.key(text, True)
        self.key(text, False)

    def type(self, line):
        for c in line:
            self.tap(f"'{c}'")


def replay():
    m = Macro()
    for x, y in POINTS:
        m.move(x, y)
    m.click(*CLICK)
    m.scroll(0, -1)
    m.scroll(0, -1)
    m.scroll(1, 0)
    # foot takes the keyboard, then gets the line.
    m.click(*FOOT)
    m.wait(0.3)
    m.type(LINE + MISSING)
    m.tap("Key.enter")
    return m.records


def stop():
    m = Macro()
    m.click(*FOOT)
    m.key("Key.shift_l", True)
    m.move(*CLICK)
    m.at = CLICK
    m.button(True)
    # F12 comes during this wait: nothing after it may arrive, and the Shift and the button
    # must not stay down.
    m.wait(4)
    m.move(*LATE_POINT)
    m.click(*FOOT)
    m.type(LATE)
    m.tap("Key.enter")
    m.button(False)
    m.key("Key.shift_l", False)
    return m.records


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "replay.json"), "w") as f:
        json.dump(replay(), f, indent=2, ensure_ascii=False)
    with open(os.path.join(folder, "stop.json"), "w") as f:
        json.dump(stop(), f, indent=2, ensure_ascii=False)
    with open(os.path.join(folder, "expected.sh"), "w") as f:
        q = shlex.quote
        f.write(f"line={q(LINE)}\nmissing={q(MISSING)}\nlate={q(LATE.upper())}\n")
        f.write(f"points=({' '.join(q(f'{x} {y}') for x, y in POINTS)})\n")
        f.write(f"late_point={q(f'{LATE_POINT[0]} {LATE_POINT[1]}')}\n")
        f.write(f"foot_point={q(f'{FOOT[0]} {FOOT[1]}')}\n")
        f.write(f"click_point={q(f'{CLICK[0]} {CLICK[1]}')}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
