# SPDX-License-Identifier: MIT
"""How far apart key events must be for ibus-hangul to turn them into the right text: a Korean
sentence of 42 syllables with Latin words among them is typed as two-set key presses (the
Hangul key switches Hangul mode on and off between them) through XTest, with a fixed gap
between every two key events, into xterm (through ibus's X input method server) and into a
GTK 3 text view (through ibus's GTK module), on a private Xvfb under openbox with ibus on a bus
of its own. A run is exact when the target's text is the sentence, byte for byte.

    /usr/bin/python3 bench/ime_gap.py INJECTOR [RUNS [GAPS_MS [TARGETS]]]

INJECTOR is the built bench/ime_gap_inject.cpp (bench/ime_gap.sh builds it and runs this).
RUNS defaults to 20, GAPS_MS to 0,0.5,1,2,3,4,5,7.5,10, TARGETS to xterm,gtk. A gap stops
after 3 runs that are not exact. Prints a Markdown table and one wrong text of each failing gap.
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402
from test_input_method import (SENTENCE, start_input_method, start_terminal,  # noqa: E402
                               stop_input_method, typing_strokes)

GTK_VIEW = os.path.join(HERE, "ime_gap_gtk_view.py")
FAILURES_TO_STOP = 3


def events_of(strokes):
    lines = []
    for name, shifted in strokes:
        if shifted:
            lines.append("p Shift_L")
        lines += [f"p {name}", f"r {name}"]
        if shifted:
            lines.append("r Shift_L")
    return "\n".join(lines) + "\n"


def start_gtk_view(desktop, title, out_path):
    env = dict(desktop.env, GTK_IM_MODULE="ibus", NO_AT_BRIDGE="1")
    view = subprocess.Popen(["/usr/bin/python3", GTK_VIEW, title, out_path], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.children.append(view)
    wid = harness.wait_for(lambda: desktop.run("xdotool", "search", "--name", f"^{title}$")
                           .stdout.split(), timeout=20, what="the GTK view")[0]
    harness.wait_for(lambda: os.path.exists(out_path), what="the GTK view's file")
    time.sleep(0.5)
    geometry = desktop.run("xdotool", "getwindowgeometry", "--shell", wid).stdout
    g = dict(line.split("=") for line in geometry.split())
    return view, (int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def settled_text(path, expected, timeout=10.0, quiet=1.0):
    """The target's text once it is the expected one, or once it has not changed for `quiet`
    seconds."""
    deadline = time.monotonic() + timeout
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        text = read(path)
        if text == expected:
            return text
        if text != last:
            last, since = text, time.monotonic()
        elif time.monotonic() - since > quiet:
            return text
        time.sleep(0.05)
    return read(path)


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class Bench:
    def __init__(self, injector, targets):
        self.injector, self.targets = injector, targets
        self.desktop = harness.Desktop()
        self.runs = 0
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.desktop.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desktop.children.append(wm)
        time.sleep(1.0)
        self.daemon = None
        self.restart_input_method()

    def restart_input_method(self):
        """A fresh ibus, in Latin mode: after a run that went wrong, the mode is not known."""
        if self.daemon is not None:
            stop_input_method(self.daemon)
            self.desktop.children.remove(self.daemon)
        self.daemon = start_input_method(self.desktop)
        if self.daemon is None:
            raise SystemExit("ibus with ibus-hangul can't start (install ibus ibus-hangul)")

    def run(self, target, gap_ms, events, expected, warming=False):
        """One run; returns (exact, text, shortest and median gap sent in µs)."""
        d = self.desktop
        self.runs += 1
        title = f"ime-gap-{self.runs}"
        out = os.path.join(d.tmp, f"{title}.txt")
        start = start_terminal if target == "xterm" else start_gtk_view
        proc, (x, y) = start(d, title, out)
        d.click(x, y)
        time.sleep(0.3)
        r = subprocess.run([self.injector, str(gap_ms * 1000)], input=events, env=d.env,
                           capture_output=True, text=True, check=True)
        shortest, median = map(float, r.stdout.split())
        text = settled_text(out, expected)
        proc.kill()
        proc.wait()
        d.children.remove(proc)
        if text != expected and not warming:
            self.restart_input_method()
            self.warm_up(events, expected)
        return text == expected, text, shortest, median

    def warm_up(self, events, expected):
        """A run of each target that isn't counted: the first text into a new window of a new
        engine waits for the engine and the module to start."""
        for target in self.targets:
            self.run(target, 10.0, events, expected, warming=True)

    def close(self):
        if self.daemon is not None:
            stop_input_method(self.daemon)
        self.desktop.close()


def main():
    injector = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    gaps = sys.argv[3] if len(sys.argv) > 3 else "0,0.5,1,2,3,4,5,7.5,10"
    gaps = [float(g) for g in gaps.split(",")]
    targets = (sys.argv[4] if len(sys.argv) > 4 else "xterm,gtk").split(",")
    expected = SENTENCE.encode("utf-8")
    events = events_of(typing_strokes(SENTENCE))
    print(f"{events.count(chr(10))} key events, {len(SENTENCE.split())} words; "
          f"{os.cpu_count()} cores, load {load():.2f} at the start", flush=True)

    bench = Bench(injector, targets)
    rows, wrong = [], []
    try:
        bench.warm_up(events, expected)
        for gap in gaps:
            loads = [load()]
            row = {"gap": gap}
            for target in targets:
                exact, done, sent, failed = 0, 0, [], []
                while done < runs and done - exact < FAILURES_TO_STOP:
                    ok, text, shortest, median = bench.run(target, gap, events, expected)
                    done += 1
                    exact += ok
                    sent.append(shortest)
                    if not ok:
                        failed.append(done)
                    if not ok and done - exact == 1:
                        wrong.append((gap, target, text.decode("utf-8", errors="replace")))
                    loads.append(load())
                row[target] = (exact, done, min(sent))
                print(f"gap {gap} ms {target}: {exact}/{done} exact, shortest gap sent "
                      f"{min(sent):.1f} µs" + (f"; runs {failed} not" if failed else ""),
                      flush=True)
            row["load"] = (min(loads), max(loads))
            rows.append(row)
    finally:
        bench.close()

    print()
    print("| Gap between key events | " + " | ".join(f"{t}: runs exact" for t in targets)
          + " | Load average (1 min) |")
    print("|---|" + "---|" * len(targets) + "---|")
    for row in rows:
        cells = [f"{row[t][0]} / {row[t][1]}" for t in targets]
        print(f"| {row['gap']:g} ms | " + " | ".join(cells)
              + f" | {row['load'][0]:.1f} – {row['load'][1]:.1f} |")
    print()
    for gap, target, text in wrong:
        print(f"- {gap:g} ms, {target}: {text!r}")


if __name__ == "__main__":
    main()
