# SPDX-License-Identifier: MIT
"""Summarises the results of bench/wayland_capture_bench.sh as Markdown tables.

  wayland_capture_stats.py RESULTS ROUNDS RATE:COUNT[:BATCH]...

Per way (no compositor, sway) and run: frames the mouse wrote, frames the witness kept (and
its overflows), frames the plain reader kept (the same program at the listener's priority),
moves Keyloom's listener handed on and the share kept; the error of each
recorded gap against the kernel's gap to the frame before (a move whose frame the listener lost
makes the next gap too long); how long after its kernel time stamp each move was handed on; the
CPU of the listener's threads, of the plain reader and of sway, in % of one vCPU over the mouse's wall time. Then
the same per round.
"""

import re
import statistics
import sys
from pathlib import Path

MODES = {"bare": "no compositor", "sway": "sway 1.7"}
# Losses within this long of the first frame are counted apart: the listener's first frame of
# a device is slow.
START_US = 200_000


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))] if ordered else float("nan")


def spread(values, fmt):
    if not values:
        return "–"
    mid = fmt.format(statistics.median(values))
    lo, hi = fmt.format(min(values)), fmt.format(max(values))
    return mid if lo == hi else f"{mid} ({lo} – {hi})"


def micros(path):
    return [round(float(line.split()[0]) * 1e6) for line in path.read_text().split("\n") if line]


def run_name(run):
    rate, _, *batch = run.split(":")
    return rate + (f"x{batch[0]}" if batch and int(batch[0]) > 1 else "")


def run_label(run):
    rate, _, *batch = run.split(":")
    label = f"{int(rate) / 1000:g} kHz"
    return label + (f", {batch[0]} a write" if batch and int(batch[0]) > 1 else "")


def one_round(results, mode, run, r):
    name = f"{mode}_{run_name(run)}_{r}"
    info = (results / f"{name}.info").read_text()
    field = lambda pattern: re.search(pattern, info, re.M)
    wall = float(field(r"over ([0-9.]+) s").group(1))
    kernel = micros(results / f"{name}.witness")
    rows = [line.split() for line in (results / f"{name}.moves").read_text().split("\n") if line]
    whens = [round(float(w) * 1e6) for w, _ in rows]
    delays = [(float(h) - float(w)) * 1e3 for w, h in rows]
    # Each move's frame among the kernel's, in order.
    index, at = [], 0
    for w in whens:
        while at < len(kernel) and kernel[at] < w:
            at += 1
        index.append(at if at < len(kernel) and kernel[at] == w else None)
    errors = []
    for i in range(1, len(whens)):
        j = index[i]
        if j is not None and j > 0 and index[i - 1] is not None:
            errors.append((whens[i] - whens[i - 1]) - (kernel[j] - kernel[j - 1]))
    ticks, hz = map(int, field(r"compositor_ticks (\d+) (\d+)").groups())
    handed = set(whens)
    lost = [k for k in kernel if k not in handed]
    return {
        "lost_start": sum(1 for k in lost if k - kernel[0] < START_US),
        "lost_later": sum(1 for k in lost if k - kernel[0] >= START_US),
        "first": delays[0] if delays else float("nan"),
        "written": int(field(r"written (\d+)").group(1)),
        "witness": len(kernel),
        "overflows": int(field(r"^frames \d+ overflows (\d+)").group(1)),
        "plain": int(field(r"plain_frames (\d+)").group(1)),
        "plain_overflows": int(field(r"plain_frames \d+ overflows (\d+)").group(1)),
        "plain_cpu": 100 * float(field(r"plain_frames .* cpu_s ([0-9.]+)").group(1)) / wall,
        "moves": len(whens) + int(field(r"beyond (\d+)").group(1)),
        "unmatched": index.count(None),
        "errors": errors,
        "delays": delays,
        "listener": 100 * int(field(r"listener_cpu_ns (\d+)").group(1)) * 1e-9 / wall,
        "compositor": 100 * ticks / hz / wall,
        "late": tuple(float(v) for v in field(r"p50 ([0-9.]+) p99 ([0-9.]+) max ([0-9.]+)").groups()),
        "writer": float(field(r"cpu ([0-9.]+)%").group(1)),
        "load": field(r"load (\S+)").group(1),
    }


def main():
    results, rounds, runs = Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    table = {}
    for mode in MODES:
        for run in runs:
            table[mode, run] = [one_round(results, mode, run, r) for r in range(1, rounds + 1)]

    print("| Compositor | Mouse | Written | Witness kept (overflows) | Plain reader kept "
          "(overflows) | Keyloom's moves | Kept | Lost in the first 0.2 s / later | Gap error median / p99 / max | Handed on after "
          "the stamp: median / p99 / max | Listener CPU, % of a vCPU | Plain reader CPU | "
          "sway CPU |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for (mode, run), rs in table.items():
        written = sum(x["written"] for x in rs)
        moves = sum(x["moves"] for x in rs)
        errors = [e for x in rs for e in x["errors"]]
        delays = [d for x in rs for d in x["delays"]]
        print(f"| {MODES[mode]} | {run_label(run)} | {written:,} | "
              f"{sum(x['witness'] for x in rs):,} ({sum(x['overflows'] for x in rs)}) | "
              f"{sum(x['plain'] for x in rs):,} ({sum(x['plain_overflows'] for x in rs)}) | "
              f"{moves:,} | {100 * moves / written:.2f} % | "
              f"{sum(x['lost_start'] for x in rs):,} / {sum(x['lost_later'] for x in rs):,} | "
              f"{statistics.median(errors):.0f} / {percentile(errors, 0.99):,.0f} / "
              f"{max(errors):,} µs | "
              f"{statistics.median(delays):.2f} / {percentile(delays, 0.99):.2f} / "
              f"{max(delays):.1f} ms | "
              f"{spread([x['listener'] for x in rs], '{:.1f}')} | "
              f"{spread([x['plain_cpu'] for x in rs], '{:.1f}')} | "
              + (spread([x['compositor'] for x in rs], '{:.1f}') if mode == "sway" else "–")
              + " |")
    print()
    print("| Compositor | Mouse | Round | Written | Witness (overflows) | Plain reader "
          "(overflows) | Keyloom's moves | Lost in the first 0.2 s / later | First move handed "
          "on after | Not among the kernel's stamps | Mouse wake-up late p50 / p99 / max | "
          "Mouse CPU | Guest load |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for (mode, run), rs in table.items():
        for r, x in enumerate(rs, 1):
            late = " / ".join(f"{v:,.0f}" for v in x["late"])
            print(f"| {MODES[mode]} | {run_label(run)} | {r} | {x['written']:,} | "
                  f"{x['witness']:,} ({x['overflows']}) | "
                  f"{x['plain']:,} ({x['plain_overflows']}) | {x['moves']:,} | "
                  f"{x['lost_start']:,} / {x['lost_later']:,} | {x['first']:.1f} ms | {x['unmatched']} | "
                  f"{late} µs | {x['writer']:.1f} % | {x['load']} |")


if __name__ == "__main__":
    main()
