# SPDX-License-Identifier: MIT
"""Summarises the witness files of bench/wayland_replay_timing.sh as Markdown tables.

  wayland_replay_timing_stats.py RESULTS ROUNDS COUNT GAP_MS

Per way of running (sway taking the pointers in, or leaving them alone), replayer (Keyloom,
the floor writer) and round: the span ratio (first to last kernel time
stamp, divided by the recorded span between the same two moves), the gap error (stamp gap −
recorded gap) at the median, p99 and max, bursts (gaps under a quarter of the recorded one),
moves lost (expected positions the witness never saw, in order), frames the witness itself lost
to an overflow, and the replayer's CPU. Then both over all rounds, and how long after its
deadline the kernel stamped each of the floor's moves.
"""

import re
import statistics
import sys
from pathlib import Path

from timing_stats import expected, percentile, span

LABELS = {"keyloom": "Keyloom", "floor": "floor writer"}
LOOK_AHEAD = 50
MODES = {"taken": "sway reads the pointer", "ignored": "only the witness reads it"}


def matched(path, count):
    """(stamp, index in the stream) of each frame at the next expected position, in order."""
    want = expected(count)
    out, j, extra = [], 0, 0
    for line in path.read_text().splitlines():
        t, x, y = line.split()
        pos = (int(x), int(y))
        k = j
        # A lost move shows as a later position of the stream, looked for only a little ahead
        # (positions come again every 2,000 moves); anything else is extra.
        while k < count and want[k] != pos and k - j < LOOK_AHEAD:
            k += 1
        if k < count and want[k] == pos:
            out.append((float(t), k))
            j = k + 1
        else:
            extra += 1
    return out, extra


def info(path):
    """A search in the round's .info file."""
    text = path.read_text()
    return lambda pattern: re.search(pattern, text)


def main():
    results, rounds, count, gap_ms = Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), \
        float(sys.argv[4])
    gap = gap_ms / 1000
    per_round, totals, floor_after, floor_own = [], {}, {}, []
    for mode in MODES:
        floor_after[mode] = []
        for name in LABELS:
            t = totals[(mode, name)] = {"ratios": [], "errors": [], "bursts": 0, "lost": 0,
                                        "extra": 0, "overflows": 0, "cpu": []}
            for r in range(1, rounds + 1):
                row = f"| {MODES[mode]} | {LABELS[name]} | {r} |"
                seen, extra = matched(results / f"{mode}_{name}_{r}.txt", count)
                get = info(results / f"{mode}_{name}_{r}.info")
                overflows = int(get(r"overflows (\d+)").group(1))
                load = get(r"load (\S+)").group(1)
                lost = count - len(seen)
                if len(seen) < 2:
                    per_round.append(f"{row} no events | | | {lost} | | | |")
                    continue
                (t_first, j_first), (t_last, j_last) = seen[0], seen[-1]
                elapsed = t_last - t_first
                ratio = elapsed / ((j_last - j_first) * gap)
                pairs = list(zip(seen, seen[1:]))
                errors = [((tb - ta) - (jb - ja) * gap) * 1e6 for (ta, ja), (tb, jb) in pairs]
                bursts = sum(1 for (ta, ja), (tb, jb) in pairs if tb - ta < (jb - ja) * gap / 4)
                if name == "keyloom":
                    ticks, hz = get(r"cpu_ticks (\d+) (\d+)").groups()
                    cpu = 100 * int(ticks) / int(hz) / elapsed
                else:
                    cpu = float(get(r"cpu ([0-9.]+)%").group(1))
                    t0 = float(get(r"t0 ([0-9.]+)").group(1))
                    floor_after[mode] += [(s - (t0 + j * gap)) * 1e6 for s, j in seen]
                    own = get(r"wake-up lateness us: (.*)")
                    if own:
                        floor_own.append(f"    {mode}, round {r}: {own.group(1)}")
                t["ratios"].append(ratio)
                t["errors"] += errors
                t["bursts"] += bursts
                t["lost"] += lost
                t["extra"] += extra
                t["overflows"] += overflows
                t["cpu"].append(cpu)
                per_round.append(
                    f"{row} {ratio:.4f} | {percentile(errors, 0.5):,.0f} / "
                    f"{percentile(errors, 0.99):,.0f} / {max(errors):,.0f} µs | {bursts} | "
                    f"{lost} | {overflows} | {cpu:.1f} | {load} |")

    print(f"| Pointer | Replayer | Span ratio: median (range of {rounds}) | Gap error median / "
          f"p99 / max | Bursts | Moves lost | Witness overflows | CPU, % of a vCPU |")
    print("|---|---|---|---|---|---|---|---|")
    for (mode, name), t in totals.items():
        if not t["ratios"]:
            print(f"| {MODES[mode]} | {LABELS[name]} | no events | | | | | |")
            continue
        e = t["errors"]
        print(f"| {MODES[mode]} | {LABELS[name]} | {statistics.median(t['ratios']):.4f} "
              f"({span(t['ratios'], '{:.4f}')}) | {percentile(e, 0.5):,.0f} / "
              f"{percentile(e, 0.99):,.0f} / {max(e):,.0f} µs | {t['bursts']} | {t['lost']} "
              f"| {t['overflows']} | {statistics.median(t['cpu']):.1f} "
              f"({span(t['cpu'], '{:.1f}')}) |")
    print()
    print("| Pointer | Replayer | Round | Span ratio | Gap error median / p99 / max | Bursts "
          "| Moves lost | Witness overflows | CPU, % of a vCPU | Guest load (1 min) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for row in per_round:
        print(row)
    extras = {key: t["extra"] for key, t in totals.items() if t["extra"]}
    if extras:
        print(f"\nFrames at no expected position: {extras}.")
    print()
    for mode, after in floor_after.items():
        if after:
            print(f"Floor writer, {MODES[mode]}: kernel stamp after the deadline, p50 "
                  f"{percentile(after, 0.5):,.0f} µs, p99 {percentile(after, 0.99):,.0f} µs, "
                  f"max {max(after):,.0f} µs.")
    print("The floor writer's own wake-ups against its deadlines, µs:")
    print("\n".join(floor_own))


if __name__ == "__main__":
    main()
