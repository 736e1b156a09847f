# SPDX-License-Identifier: MIT
"""Summarises the witness files of bench/replay_timing.sh as Markdown tables and draws the
gap-lateness distributions.

  replay_timing_stats.py WORK ROUNDS PLOT.png NAME...

Per replayer and stream: the span ratio (first to last arrival, divided by the recorded span;
the median and range over the rounds), the lateness of each gap against the recorded gap
(p50/p90/p99 over all rounds, and the range of the rounds' p90), bursts (gaps under a quarter
of the recorded one: events that arrived together), the replayer's CPU (% of one core, median
over the rounds) and lost or extra events. Then the same for the key stream, and how far the
witness's arrival times trail the server's own time stamps.
"""

import re
import statistics
import sys
from pathlib import Path

from timing_stats import expected, percentile, span

STREAMS = ((5000, 1), (300, 10))
KEY_GAP = 0.025
LABELS = {"keyloom": "Keyloom (worker)", "floor": "floor sender"}


def load(path):
    rows = []
    for line in path.read_text().splitlines():
        t, a, b, ms = line.split()
        rows.append((float(t), int(a), int(b), int(ms)))
    return rows


def trail(rows):
    """Arrival minus server time, less its smallest value: how late the witness heard of an
    event, to the server's millisecond. Milliseconds (p50, p99)."""
    off = [t * 1000 - ms for t, _, _, ms in rows]
    low = min(off)
    return [o - low for o in off]


def cpu_of(work, name, gap_ms, r):
    driver = work / f"driver_{name}_{gap_ms}_{r}.txt"
    if driver.exists():
        m = re.search(r"cpu ([0-9.]+)%", driver.read_text())
        if m:
            return float(m.group(1))
    return float((work / f"cpu_{name}_{gap_ms}_{r}.txt").read_text())


def timing(times, gap):
    gaps = [b - a for a, b in zip(times, times[1:])]
    ratio = (times[-1] - times[0]) / ((len(times) - 1) * gap)
    return ratio, [(g - gap) * 1e6 for g in gaps], sum(1 for g in gaps if g < gap / 4)


def main():
    work, rounds, plot, names = Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    curves = {}
    trails = []
    print("| Replayer | Stream | Span ratio (median; range) | Gap lateness p50 / p90 / p99 | "
          "p90 per round | Bursts | CPU, % of a core | Positions |")
    print("|---|---|---|---|---|---|---|---|")
    for count, gap_ms in STREAMS:
        for name in names:
            gap = gap_ms / 1000
            ratios, lateness, p90s, bursts, wrong, cpus = [], [], [], 0, 0, []
            for r in range(1, rounds + 1):
                seen = load(work / f"seen_{name}_{gap_ms}_{r}.txt")
                cpus.append(cpu_of(work, name, gap_ms, r))
                # Positions in the stream's order; a replayer's own extra moves are dropped.
                want = expected(count)
                positions = [(x, y) for _, x, y, _ in seen]
                first = positions.index(want[0]) if want[0] in positions else 0
                seen = seen[first:first + count]
                wrong += sum(1 for (_, x, y, _), w in zip(seen, want) if (x, y) != w)
                wrong += abs(count - len(seen))
                if len(seen) < 2:
                    continue
                trails += trail(seen)
                ratio, late, burst = timing([t for t, _, _, _ in seen], gap)
                ratios.append(ratio)
                lateness += late
                p90s.append(percentile(late, 0.9))
                bursts += burst
            label = LABELS.get(name, name)
            if not ratios:
                print(f"| {label} | {count:,} × {gap_ms} ms | no events | | | | | |")
                continue
            curves[(name, gap_ms)] = lateness
            p = [percentile(lateness, q) for q in (0.5, 0.9, 0.99)]
            print(f"| {label} | {count:,} × {gap_ms} ms | {statistics.median(ratios):.4f}; "
                  f"{span(ratios, '{:.4f}')} | {p[0]:,.0f} / {p[1]:,.0f} / {p[2]:,.0f} µs | "
                  f"{span(p90s, '{:,.0f}')} µs | {bursts} | {statistics.median(cpus):.1f} "
                  f"({span(cpus, '{:.1f}')}) | "
                  f"{'all' if wrong == 0 else f'{wrong} wrong or missing'} |")

    print()
    print("| Keys, 120 records 25 ms apart into xterm | Span ratio | Gap lateness p50 / p90 / "
          "p99 | Bursts | Key events seen | CPU, % of a core | Load |")
    print("|---|---|---|---|---|---|---|")
    key_late = []
    for r in range(1, rounds + 1):
        seen = load(work / f"keys_seen_{r}.txt")
        driver = (work / f"keys_driver_{r}.txt").read_text()
        cpu = re.search(r"cpu ([0-9.]+)%", driver)
        ratio, late, burst = timing([t for t, _, _, _ in seen], KEY_GAP)
        key_late += late
        trails += trail(seen)
        p = [percentile(late, q) for q in (0.5, 0.9, 0.99)]
        print(f"| round {r} | {ratio:.5f} | {p[0]:,.0f} / {p[1]:,.0f} / {p[2]:,.0f} µs | {burst} "
              f"| {len(seen)} | {cpu.group(1) if cpu else '?'} | "
              f"{(work / f'keys_load_{r}.txt').read_text().strip()} |")
    curves[("keyloom", 25)] = key_late

    print()
    print(f"Witness: arrival after the server's time stamp (less the smallest), p50 "
          f"{percentile(trails, 0.5):.2f} ms, p99 {percentile(trails, 0.99):.2f} ms, max "
          f"{max(trails):.2f} ms (the server stamps whole milliseconds).")
    loads = [float(p.read_text()) for p in work.glob("load_*.txt")]
    print(f"Load average (1 min) after each run: {min(loads):.2f} – {max(loads):.2f}.")
    draw(curves, names, plot)


def draw(curves, names, plot):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    colours = {"keyloom": "tab:blue", "floor": "black", "xmacroplay": "tab:orange",
               "xdotool": "tab:green", "cnee": "tab:purple"}
    panels = [(1, "5,000 moves 1 ms apart"), (10, "300 moves 10 ms apart"),
              (25, "120 key records 25 ms apart, into xterm")]
    fig, axes = plt.subplots(1, 3, figsize=(15, 4.8), sharey=True)
    for ax, (gap_ms, title) in zip(axes, panels):
        for name in names:
            values = curves.get((name, gap_ms))
            if not values:
                continue
            values = sorted(values)
            n = len(values)
            ax.step(values, [(i + 1) / n for i in range(n)], where="post",
                    color=colours.get(name), linewidth=1.6 if name in LABELS else 1.1,
                    label=LABELS.get(name, name))
        ax.set_xscale("symlog", linthresh=10)
        ax.set_xlim(-2000, 20000)
        ax.axvline(0, color="grey", linewidth=0.6)
        ax.set_title(title)
        ax.set_xlabel("gap lateness at the witness, µs (arrival gap − recorded gap)")
        ax.grid(True, which="major", alpha=0.3)
        ax.legend(loc="lower right", fontsize=8)
    axes[0].set_ylabel("fraction of gaps")
    fig.suptitle("Replay gap lateness on X11 (Xvfb, XRecord witness): cumulative distribution")
    fig.tight_layout()
    fig.savefig(plot, dpi=110)


if __name__ == "__main__":
    main()
