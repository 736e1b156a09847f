# SPDX-License-Identifier: MIT
"""What the replay timing benchmarks' tables share: the stream of positions every replayer
moves through, and how a row shows its figures."""


def expected(count):
    return [(100 + i % 1000, 100 + (i // 1000) % 2) for i in range(count)]


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def span(values, fmt):
    lo, hi = min(values), max(values)
    return fmt.format(lo) if fmt.format(lo) == fmt.format(hi) else \
        f"{fmt.format(lo)} – {fmt.format(hi)}"
