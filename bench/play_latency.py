# SPDX-License-Identifier: MIT
"""Time from the press of 재생 to the first injected event, and the program's peak memory growth
while it reads and plays, for macros of 10 to 1,000,000 records: the real keyloom on a private
Xvfb, a fresh process for every press, clicked with real input, watched by an independent
XRecord listener that stamps the button release and the first replayed move on arrival.

    /usr/bin/python3 bench/play_latency.py [BUILD_DIR] [RUNS] [COUNTS]   (COUNTS: 10,1000000)
"""
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
os.environ.setdefault("KEYLOOM_BIN", os.path.abspath(os.path.join(build, "app", "keyloom")))

import harness  # noqa: E402
from Xlib import X  # noqa: E402


def write_macro(path, count):
    with open(path, "w") as f:
        f.write("[\n")
        for i in range(count):
            x, y = 1000 + i % 200, 600 + i % 100
            f.write(f'  {{\n    "type": "move",\n    "time": {i * 0.001:.3f},\n    "x": {x},\n'
                    f'    "y": {y}\n  }}{"," if i + 1 < count else ""}\n')
        f.write("]")


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def measure(app, desktop):
    """Press to first event in seconds, and the growth of the resident size from just before
    the press to its peak until the replay is stopped, in bytes."""
    node = app.widget("push button", "재생")
    x, y, w, h = node["extents"]
    desktop.move(x + w // 2, y + h // 2)
    time.sleep(0.2)
    capture = harness.Capture(desktop)
    pid = app.proc.pid
    # Resets the peak resident size to the present one.
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")
    before = status_kib(pid, "VmRSS")
    desktop.button(1, True)
    desktop.button(1, False)
    harness.wait_for(lambda: any(ev.type == X.MotionNotify and ev.root_x >= 1000
                                 for _, ev in capture.events), timeout=60, what="first move")
    events = capture.stop()
    release = next(t for t, ev in events if ev.type == X.ButtonRelease)
    first = next(t for t, ev in events if ev.type == X.MotionNotify and ev.root_x >= 1000)
    # Stop a replay still running before the next run.
    try:
        app.wait_status("대기 중", timeout=2)
    except AssertionError:
        desktop.tap("F12")
        app.wait_status("대기 중", timeout=60)
    peak = status_kib(pid, "VmHWM")
    return first - release, (peak - before) * 1024


def main():
    counts = [int(c) for c in (sys.argv[3] if len(sys.argv) > 3 else
                               "10,10000,100000,1000000").split(",")]
    desktop = harness.Desktop()
    try:
        results = {}
        path = os.path.join(desktop.workdir, "macro.json")
        for count in counts:
            write_macro(path, count)
            size = os.path.getsize(path)
            samples, growths = [], []
            for _ in range(runs):
                app = harness.Keyloom(desktop)
                latency, growth = measure(app, desktop)
                samples.append(latency)
                growths.append(growth)
                app.close_window()
                app.wait_exit(30)
            results[count] = {"size": size, "seconds": samples, "growth_bytes": growths}
            print(f"{count:>9} records ({size / 1e6:.1f} MB): press to first event "
                  f"median {statistics.median(samples) * 1e3:.1f} ms, "
                  f"min {min(samples) * 1e3:.1f} ms, max {max(samples) * 1e3:.1f} ms; "
                  f"peak growth {min(growths) / 2**20:.1f} - {max(growths) / 2**20:.1f} MiB "
                  f"({min(growths) / size:.2f} - {max(growths) / size:.2f} x the file)",
                  flush=True)
        print(json.dumps({str(k): v for k, v in results.items()}))
    finally:
        desktop.close()


main()
