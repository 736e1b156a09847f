"""Summarises the witness files of bench/replay_timing.sh as a Markdown table.

Per replayer and stream: the span ratio (first to last arrival, divided by the recorded span;
the median over the rounds), the lateness of each gap against the recorded gap (p50/p90/p99
over all rounds), bursts (gaps under a quarter of the recorded one: events that arrived
together) and lost or extra events.
"""

import statistics
import sys
from pathlib import Path

STREAMS = ((2000, 1), (200, 10))


def load(path):
    rows = []
    for line in path.read_text().splitlines():
        t, x, y, _ = line.split()
        rows.append((float(t), int(x), int(y)))
    return rows


def expected(count):
    return [(100 + i % 1000, 100 + (i // 1000) % 2) for i in range(count)]


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def main():
    work, rounds, names = Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    print("| replayer | stream | span ratio | gap lateness p50 / p90 / p99 | bursts | "
          "positions |")
    print("|---|---|---|---|---|---|")
    for name in names:
        for count, gap_ms in STREAMS:
            gap = gap_ms / 1000
            ratios, lateness, bursts, wrong = [], [], 0, 0
            for r in range(1, rounds + 1):
                seen = load(work / f"seen_{name}_{gap_ms}_{r}.txt")
                # Positions in the stream's order; a replayer's own extra moves are dropped.
                want = expected(count)
                positions = [(x, y) for _, x, y in seen]
                first = positions.index(want[0]) if want[0] in positions else 0
                seen = seen[first:first + count]
                wrong += sum(1 for (t, x, y), w in zip(seen, want) if (x, y) != w)
                wrong += abs(count - len(seen))
                times = [t for t, _, _ in seen]
                if len(times) < 2:
                    continue
                ratios.append((times[-1] - times[0]) / ((len(times) - 1) * gap))
                gaps = [b - a for a, b in zip(times, times[1:])]
                lateness += [(g - gap) * 1e6 for g in gaps]
                bursts += sum(1 for g in gaps if g < gap / 4)
            if not ratios:
                print(f"| {name} | {count} × {gap_ms} ms | no events | | | |")
                continue
            p = [percentile(lateness, q) for q in (0.5, 0.9, 0.99)]
            print(f"| {name} | {count} × {gap_ms} ms | {statistics.median(ratios):.4f} | "
                  f"{p[0]:.0f} / {p[1]:.0f} / {p[2]:.0f} µs | {bursts} | "
                  f"{'all right' if wrong == 0 else f'{wrong} wrong or missing'} |")


if __name__ == "__main__":
    main()
