# SPDX-License-Identifier: MIT
"""Playback end to end: the real keyloom replays macro.json with XTest, and an independent
XRecord listener (or a real text field) sees what arrives."""
import errno
import json
import os
import subprocess
import time
import unittest

from harness import Capture, KeyloomTestCase, wait_for

TEXT_WINDOW = os.environ.get("KEYLOOM_TEXT_WINDOW")


def write_macro(path, records):
    with open(path, "w") as f:
        json.dump(records, f, indent=2)


def without_standing_moves(seq, pointer=(1200, 700)):
    """Drops pointer moves to where the pointer already is: whether the server reports those is
    its own affair."""
    out = []
    for item in seq:
        if item[0] == "move":
            if item[1:] == pointer:
                continue
            pointer = item[1:]
        out.append(item)
    return out


class PlaybackTest(KeyloomTestCase):
    def play_and_capture(self, until_status="대기 중", timeout=30):
        capture = Capture(self.desktop)
        try:
            self.app.activate("재생")
            self.app.wait_status(until_status, timeout=timeout)
        finally:
            events = capture.stop()
        return events

    def test_replays_a_recording_in_order_with_repeat_and_speed(self):
        app, d = self.app, self.desktop
        app.activate("기록 시작")
        app.wait_status("기록 중...")
        d.move(700, 100)
        time.sleep(0.1)
        d.move(750, 150)
        d.button(1, True)
        d.button(1, False)
        time.sleep(0.1)
        d.button(3, True)
        d.button(3, False)
        for wheel in (4, 5, 6, 7):
            d.button(wheel, True)
            d.button(wheel, False)
        d.move(800, 200)
        time.sleep(0.1)
        for name in ("a", "b", "Return"):
            d.key(name, True)
            d.key(name, False)
        d.move(820, 220)
        app.activate("기록 중지")
        app.wait_status("저장 완료")
        with open(app.macro_path) as f:
            records = json.load(f)
        recorded = records
        self.assertGreaterEqual(len(recorded), 18)

        app.set_field("반복", "2")
        app.set_field("속도", "2.0")
        d.move(1200, 700)
        time.sleep(0.3)
        events = self.play_and_capture()

        keycodes = {"'a'": d.keycode("a"), "'b'": d.keycode("b"), "Key.enter": d.keycode("Return")}
        expected = []
        for r in recorded + recorded:
            t = r["type"]
            if t in ("move", "click"):
                expected.append(("move", r["x"], r["y"]))
            if t == "click":
                number = {"Button.left": 1, "Button.middle": 2, "Button.right": 3}[r["button"]]
                expected.append(("button", number, r["pressed"]))
            elif t == "scroll":
                wheel = {(0, 1): 4, (0, -1): 5, (-1, 0): 6, (1, 0): 7}[(r["dx"], r["dy"])]
                expected += [("button", wheel, True), ("button", wheel, False)]
            elif t in ("key_press", "key_release"):
                expected.append(("key", keycodes[r["key"]], t == "key_press"))
        got = [Capture.describe(ev) for _, ev in events]
        self.maxDiff = None
        self.assertEqual(without_standing_moves(got), without_standing_moves(expected))

        # Speed 2.0: each repetition takes half as long as the recording did, and the second
        # one starts with half the first record's time.
        span = events[-1][0] - events[0][0]
        recorded_span = recorded[-1]["time"] - recorded[0]["time"]
        expected_span = (2 * recorded_span + recorded[0]["time"]) / 2
        self.assertLess(span, 1.2 * expected_span + 0.1)
        self.assertGreater(span, 0.8 * expected_span)

    @unittest.skipUnless(TEXT_WINDOW, "needs the test's text window")
    def test_types_characters_whatever_the_keyboard_makes(self):
        app, d = self.app, self.desktop
        window = subprocess.Popen([TEXT_WINDOW], env=d.env, stdout=subprocess.PIPE, text=True)
        d.children.append(window)
        wait_for(lambda: d.run("xdotool", "search", "--name", "^keyloom-text-window$").stdout,
                 what="the text window")
        time.sleep(0.5)
        records = [{"type": "move", "time": 0.1, "x": 850, "y": 420},
                   {"type": "click", "time": 0.2, "x": 850, "y": 420, "button": "Button.left",
                    "pressed": True},
                   {"type": "click", "time": 0.25, "x": 850, "y": 420, "button": "Button.left",
                    "pressed": False}]
        t = 0.5
        for ch in ["a", "A", "ö", "한", "€"]:
            for kind in ("key_press", "key_release"):
                records.append({"type": kind, "time": t, "key": f"'{ch}'"})
                t += 0.05
        write_macro(app.macro_path, records)
        app.activate("재생")
        app.wait_status("대기 중", timeout=20)
        time.sleep(0.5)
        window.terminate()
        lines = window.communicate(timeout=10)[0].splitlines()
        self.assertEqual(lines[-1] if lines else "", "aAö한€")

    def test_closing_during_a_wait_exits_at_once_and_lets_go_of_held_keys(self):
        app, d = self.app, self.desktop
        write_macro(app.macro_path, [
            {"type": "key_press", "time": 0.05, "key": "Key.shift_l"},
            {"type": "click", "time": 0.1, "x": 1000, "y": 600, "button": "Button.left",
             "pressed": True},
            {"type": "move", "time": 60.0, "x": 1100, "y": 650},
        ])
        capture = Capture(d)
        try:
            app.activate("재생")
            app.wait_status("재생 중...")
            wait_for(lambda: any(Capture.describe(ev) == ("button", 1, True)
                                 for _, ev in capture.events), what="the replayed press")
            closed = time.monotonic()
            app.close_window()
            self.assertEqual(app.wait_exit(10), 0)
            self.assertLess(time.monotonic() - closed, 5)
            d.x.sync()
            time.sleep(0.2)
        finally:
            events = capture.stop()
        got = [Capture.describe(ev) for _, ev in events]
        shift = d.keycode("Shift_L")
        # Released in reverse order: the button first, then Shift.
        self.assertEqual([g for g in got if g[0] != "move"],
                         [("key", shift, True), ("button", 1, True), ("button", 1, False),
                          ("key", shift, False)])

    def test_f12_stops_a_replay_inside_one_long_scroll_record(self):
        app, d = self.app, self.desktop
        # One record asks for far more wheel clicks than any wheel turns (held at 10,000).
        write_macro(app.macro_path, [
            {"type": "move", "time": 0.0, "x": 1200, "y": 700},
            {"type": "scroll", "time": 0.05, "dx": 0, "dy": 1e308},
            {"type": "move", "time": 0.1, "x": 1100, "y": 650},
        ])
        d.move(1200, 700)
        capture = Capture(d)
        try:
            app.activate("재생")
            wait_for(lambda: any(Capture.describe(ev) == ("button", 4, True)
                                 for _, ev in capture.events), what="the first wheel click")
            time.sleep(0.05)
            d.tap("F12")
            app.wait_status("대기 중", timeout=10)
            time.sleep(0.3)
        finally:
            events = capture.stop()
        f12 = d.keycode("F12")
        at = next(i for i, (_, ev) in enumerate(events)
                  if Capture.describe(ev) == ("key", f12, True))
        pressed_at = events[at][0]
        late = [t - pressed_at for t, ev in events[at:]
                if Capture.describe(ev)[:2] == ("button", 4) and t > pressed_at + 0.02]
        self.assertEqual(late, [])
        clicks = sum(1 for _, ev in events if Capture.describe(ev) == ("button", 4, True))
        self.assertLess(clicks, 10000)
        # The record after the scroll never came.
        self.assertNotIn(("move", 1100, 650), [Capture.describe(ev) for _, ev in events])

    def test_missing_file_shows_the_error_box_and_keeps_the_status(self):
        app = self.app
        app.activate("재생")
        alert = wait_for(lambda: app.widget("alert"), timeout=10, interval=0.2,
                         what="the error box")
        self.assertEqual(alert["name"], "오류")
        texts = [n["name"] for n in app.tree() if n["role"] == "label"]
        self.assertIn("macro.json 없음", texts)
        self.assertEqual(app.status(), "대기 중")

    def test_a_fifo_at_macro_json_shows_the_error_box_at_once_and_holds_no_worker(self):
        app = self.app
        os.mkfifo(app.macro_path)
        for _ in range(2):
            app.activate("재생")
            # With nothing writing to the FIFO, a worker that opened it would wait for ever.
            alert = wait_for(lambda: app.widget("alert"), timeout=10, interval=0.1,
                             what="the error box")
            self.assertEqual(alert["name"], "오류")
            tree = app.tree()
            self.assertIn("macro.json 없음", [n["name"] for n in tree if n["role"] == "label"])
            ok = next(n["name"] for n in tree if n["role"] == "push button" and "OK" in n["name"])
            app.activate(ok)
            wait_for(lambda: app.widget("alert") is None, timeout=10, what="the box closed")
        # No worker is left waiting on the FIFO: opening it for writing finds no reader.
        with self.assertRaises(OSError) as raised:
            os.open(app.macro_path, os.O_WRONLY | os.O_NONBLOCK)
        self.assertEqual(raised.exception.errno, errno.ENXIO)
        self.assertEqual(app.status(), "대기 중")
        closed = time.monotonic()
        app.close_window()
        self.assertEqual(app.wait_exit(10), 0)
        self.assertLess(time.monotonic() - closed, 5)

    def test_bad_repeat_text_changes_nothing(self):
        app, d = self.app, self.desktop
        write_macro(app.macro_path, [{"type": "move", "time": 0.05, "x": 901, "y": 333}])
        app.set_field("반복", "1.5")
        d.move(1100, 700)
        time.sleep(0.2)
        capture = Capture(d)
        try:
            app.activate("재생")
            time.sleep(1.0)
        finally:
            events = capture.stop()
        self.assertEqual(events, [])
        self.assertEqual(app.status(), "대기 중")


if __name__ == "__main__":
    unittest.main()
