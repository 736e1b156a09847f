#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks a macro file Keyloom recorded on Wayland against the input the test gave.

    keyloom_records.py MACRO KEYS CLICKS SCROLLS MIN_MOVES

KEYS are the texts of the key presses expected, in order, Shift, Alt and Control left out
(space-separated, as keyloom_macros.py writes them); CLICKS "button:1/0 ..." the clicks
expected, in order and nothing more (the press of the button that stopped the recording is not
one); SCROLLS "dx,dy ..." the wheel's clicks; MIN_MOVES the fewest moves. Times must never go
back, every release must follow a press of its key, and a click must be at the place of the
move before it. Prints a summary, or what differs and exits 1.
"""

import json
import sys

MODIFIERS = {"Key.shift_l", "Key.shift_r", "Key.alt_l", "Key.alt_r", "Key.ctrl_l",
             "Key.ctrl_r", "Key.alt_gr"}


def check(records, keys, clicks, scrolls, min_moves):
    problems = []
    times = [r["time"] for r in records]
    if times != sorted(times):
        problems.append("the times go back")
    presses = [r["key"] for r in records if r["type"] == "key_press"]
    got_keys = [k for k in presses if k not in MODIFIERS]
    if got_keys != keys:
        problems.append(f"key presses {got_keys}, not {keys}")
    held = {}
    for r in records:
        if r["type"] == "key_press":
            held[r["key"]] = held.get(r["key"], 0) + 1
        elif r["type"] == "key_release":
            if held.get(r["key"], 0) == 0:
                problems.append(f"a release of {r['key']} without its press")
            else:
                held[r["key"]] = 0
    got_clicks = [f"{r['button']}:{int(r['pressed'])}" for r in records if r["type"] == "click"]
    if got_clicks != clicks:
        problems.append(f"clicks {got_clicks}, not {clicks}")
    got_scrolls = [f"{r['dx']},{r['dy']}" for r in records if r["type"] == "scroll"]
    if got_scrolls != scrolls:
        problems.append(f"scrolls {got_scrolls}, not {scrolls}")
    moves = [r for r in records if r["type"] == "move"]
    if len(moves) < min_moves:
        problems.append(f"{len(moves)} moves, fewer than {min_moves}")
    at = None
    for r in records:
        if r["type"] == "move":
            at = (r["x"], r["y"])
        elif r["type"] == "click" and at is not None and (r["x"], r["y"]) != at:
            problems.append(f"a click at ({r['x']}, {r['y']}), the pointer at {at}")
            break
    if "<65105>" in presses and "Key.alt_l" not in presses:
        problems.append("no Alt of the layout switch")
    return problems, len(moves)


def main():
    path, keys, clicks, scrolls, min_moves = sys.argv[1:6]
    with open(path, encoding="utf-8") as f:
        records = json.load(f)
    problems, moves = check(records, keys.split(), clicks.split(), scrolls.split(),
                            int(min_moves))
    if problems:
        print("; ".join(problems))
        return 1
    print(f"{len(records)} records: the keys, clicks {clicks}, scrolls {scrolls}, {moves} moves,"
          " in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
