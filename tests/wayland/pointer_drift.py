#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares where Keyloom's pointer source put the pointer with where wev saw it.

    pointer_drift.py PROBE_OUTPUT WEV_OUTPUT ORIGIN_X ORIGIN_Y LIMIT

PROBE_OUTPUT is keyloom-pointer-probe's ("FRAME MS X Y KIND ..." a frame), WEV_OUTPUT wev's, with
its surface's top left at ORIGIN on the screen. Frames and wev's motions are paired by the
compositor's millisecond stamps (the last of each millisecond on both sides), or in order where
the stamps share nothing. Only the relative frames after the last absolute one count: the
absolute device puts the pointer where it is known. Prints the figures; exits 0 if the largest
error is at most LIMIT pixels.
"""

import re
import sys

MOTION = re.compile(r"\] motion: time: (\d+); x, y: (-?[\d.]+), (-?[\d.]+)")


def main():
    probe_path, wev_path, ox, oy, limit = sys.argv[1:6]
    ox, oy, limit = float(ox), float(oy), float(limit)
    frames = []
    with open(probe_path, errors="replace") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[0] == "FRAME":
                frames.append((int(parts[1]), float(parts[2]), float(parts[3]), parts[4]))
    last_abs = max((i for i, fr in enumerate(frames) if fr[3] == "abs"), default=-1)
    relative = [fr for fr in frames[last_abs + 1:] if fr[3] == "rel"]
    motions = []
    with open(wev_path, errors="replace") as f:
        for line in f:
            m = MOTION.search(line)
            if m:
                motions.append((int(m[1]), float(m[2]) + ox, float(m[3]) + oy))
    if not relative or not motions:
        print(f"nothing to compare: {len(relative)} relative frames, {len(motions)} motions in wev")
        return 1
    probe_by_ms = {ms: (x, y) for ms, x, y, _ in relative}
    wev_by_ms = {ms: (x, y) for ms, x, y in motions}
    shared = sorted(set(probe_by_ms) & set(wev_by_ms))
    if len(shared) >= len(relative) // 2:
        pairs = [(ms, probe_by_ms[ms], wev_by_ms[ms]) for ms in shared]
        how = "by time stamp"
    else:
        tail = motions[-len(relative):]
        pairs = [(fr[0], (fr[1], fr[2]), (m[1], m[2])) for fr, m in zip(relative, tail)]
        how = "in order"
    errors = [((px - wx) ** 2 + (py - wy) ** 2) ** 0.5 for _, (px, py), (wx, wy) in pairs]
    worst = max(range(len(errors)), key=errors.__getitem__)
    off = sum(1 for _, (px, py), (wx, wy) in pairs
              if int(px // 1) != int(wx // 1) or int(py // 1) != int(wy // 1))
    ms, (px, py), (wx, wy) = pairs[worst]
    print(f"{len(pairs)} of {len(relative)} frames compared {how}: largest error "
          f"{errors[worst]:.2f} px (Keyloom {px:.2f},{py:.2f}, wev {wx:.2f},{wy:.2f} at {ms} ms), "
          f"mean {sum(errors) / len(errors):.2f} px, final {errors[-1]:.2f} px, "
          f"{off} in another pixel")
    return 0 if errors[worst] <= limit else 1


if __name__ == "__main__":
    sys.exit(main())
