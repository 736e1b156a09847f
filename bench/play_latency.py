"""Time from the press of 재생 to the first injected event, for a small and a 1,000,000-record
macro: the real keyloom on a private Xvfb, clicked with real input, watched by an independent
XRecord listener that stamps the button release and the first replayed move on arrival.

    /usr/bin/python3 bench/play_latency.py [BUILD_DIR] [RUNS]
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


def measure(app, desktop):
    node = app.widget("push button", "재생")
    x, y, w, h = node["extents"]
    desktop.move(x + w // 2, y + h // 2)
    time.sleep(0.2)
    capture = harness.Capture(desktop)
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
    return first - release


def main():
    desktop = harness.Desktop()
    try:
        app = harness.Keyloom(desktop)
        results = {}
        for count in (10, 1_000_000):
            write_macro(app.macro_path, count)
            size = os.path.getsize(app.macro_path)
            samples = [measure(app, desktop) for _ in range(runs)]
            results[count] = samples
            print(f"{count:>9} records ({size / 1e6:.1f} MB): press to first event "
                  f"median {statistics.median(samples) * 1e3:.1f} ms, "
                  f"min {min(samples) * 1e3:.1f} ms, max {max(samples) * 1e3:.1f} ms")
        print(json.dumps({str(k): v for k, v in results.items()}))
    finally:
        desktop.close()


main()
