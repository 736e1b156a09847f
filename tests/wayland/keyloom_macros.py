#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The macro files the Wayland tests replay, made by hand as Keyloom writes them.

    keyloom_macros.py FOLDER   writes FOLDER/replay.json, FOLDER/stop.json and
                               FOLDER/layouts.json, copies
                               FOLDER/x11.json, and writes FOLDER/expected.sh (shell
                               variables) with what the checks look for

The screen (1280x800) is laid out by the test: foot in the left half's top, Keyloom's window
below it (on sway floating over foot's lower part), wev in the right half. Positions here are
screen pixels.
"""

import json
import os
import shlex
import shutil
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

# Typed while the second layout (Russian) is in use: the Latin letters are in the first one only,
# the Cyrillic in the second only, the punctuation and the space in both.
LAYOUTS_LINE = "Keyloom, Привет!"

# What the test types while Keyloom records, on a US international layout with Russian as the
# second: the line, then the dead acute and e, then with Alt+Shift in Russian the key of f, and
# back. RECORDED_KEYS are the presses a recording must hold for it (modifiers aside).
RECORD_LINE = "Hello, World! (1+2=3)?"
RECORD_TYPED = RECORD_LINE + "éа"
RECORDED_KEYS = ([f"'{c}'" if c != " " else "Key.space" for c in RECORD_LINE] +
                 ["<65105>", "'e'", "'а'", "Key.enter"])
# The clicks: the test pointer's on foot, then the mouse's left and right; the wheel: two clicks
# down and one right.
RECORDED_CLICKS = ["Button.left:1", "Button.left:0", "Button.left:1", "Button.left:0",
                   "Button.right:1", "Button.right:0"]
RECORDED_SCROLLS = ["0,-1", "0,-1", "1,0"]

# A recording Keyloom made on X11 (Xvfb, a US layout): a click into a terminal at (182, 54),
# which is foot here, then this line typed, an x, BackSpace and Enter.
X11_RECORDING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures",
                             "x11_typed_line.json")
X11_LINE = "Keyloom on X11, typed (a+b)!"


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


def layouts():
    m = Macro()
    m.click(*FOOT)
    m.wait(0.3)
    m.type(LAYOUTS_LINE)
    m.tap("Key.enter")
    return m.records


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "replay.json"), "w") as f:
        json.dump(replay(), f, indent=2, ensure_ascii=False)
    with open(os.path.join(folder, "stop.json"), "w") as f:
        json.dump(stop(), f, indent=2, ensure_ascii=False)
    with open(os.path.join(folder, "layouts.json"), "w") as f:
        json.dump(layouts(), f, indent=2, ensure_ascii=False)
    shutil.copy(X11_RECORDING, os.path.join(folder, "x11.json"))
    with open(os.path.join(folder, "expected.sh"), "w") as f:
        q = shlex.quote
        f.write(f"line={q(LINE)}\nmissing={q(MISSING)}\nlate={q(LATE.upper())}\n")
        f.write(f"points=({' '.join(q(f'{x} {y}') for x, y in POINTS)})\n")
        f.write(f"late_point={q(f'{LATE_POINT[0]} {LATE_POINT[1]}')}\n")
        f.write(f"foot_point={q(f'{FOOT[0]} {FOOT[1]}')}\n")
        f.write(f"click_point={q(f'{CLICK[0]} {CLICK[1]}')}\n")
        f.write(f"record_line={q(RECORD_LINE)}\nrecord_typed={q(RECORD_TYPED)}\n")
        f.write(f"layouts_line={q(LAYOUTS_LINE)}\n")
        f.write(f"recorded_keys={q(' '.join(RECORDED_KEYS))}\n")
        f.write(f"recorded_clicks={q(' '.join(RECORDED_CLICKS))}\n")
        f.write(f"recorded_scrolls={q(' '.join(RECORDED_SCROLLS))}\n")
        f.write(f"x11_line={q(X11_LINE)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
