# SPDX-License-Identifier: MIT
"""How Keyloom ends when it is not closed through its window: a signal from the system or the
terminal, or the X server going away underneath it."""
import json
import os
import signal
import time
import unittest

from Xlib import X

from harness import Desktop, Keyloom, wait_for

# Pressed early, released only after a wait no test sits through.
HELD_MACRO = [
    {"type": "key_press", "time": 0.05, "key": "'a'"},
    {"type": "key_press", "time": 0.1, "key": "Key.shift_l"},
    # Not on the US layout: typed through a borrowed keycode.
    {"type": "key_press", "time": 0.15, "key": "'中'"},
    {"type": "click", "time": 0.2, "x": 1000, "y": 600, "button": "Button.left", "pressed": True},
    {"type": "key_release", "time": 600.0, "key": "'中'"},
    {"type": "key_release", "time": 600.0, "key": "Key.shift_l"},
    {"type": "key_release", "time": 600.0, "key": "'a'"},
    {"type": "click", "time": 600.0, "x": 1000, "y": 600, "button": "Button.left",
     "pressed": False},
]

BUTTONS = X.Button1Mask | X.Button2Mask | X.Button3Mask | X.Button4Mask | X.Button5Mask


def keymap(desktop):
    return desktop.run("xmodmap", "-pke", check=True).stdout


def held(desktop):
    """The keycodes the server has down, and its pointer buttons that are down."""
    desktop.x.sync()
    down = {i * 8 + bit for i, byte in enumerate(desktop.x.query_keymap()) for bit in range(8)
            if byte >> bit & 1}
    return down, desktop.x.screen().root.query_pointer().mask & BUTTONS


def new_log_lines(app, offset):
    app.log.flush()
    with open(app.log.name, encoding="utf-8", errors="replace") as f:
        f.seek(offset)
        return f.read().splitlines()


class EndingTest(unittest.TestCase):
    def start(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        return desktop, Keyloom(desktop)

    def start_holding(self):
        """Keyloom replaying HELD_MACRO, stopped in its long wait with everything down."""
        d, app = self.start()
        before = keymap(d)
        with open(app.macro_path, "w") as f:
            json.dump(HELD_MACRO, f)
        app.activate("재생")
        a, shift = d.keycode("a"), d.keycode("Shift_L")
        # a, Shift and the borrowed keycode down, and the left button.
        wait_for(lambda: (lambda keys, mask: {a, shift} < keys and len(keys) == 3
                          and mask == X.Button1Mask)(*held(d)),
                 what="the replay to hold its keys and button")
        self.assertNotEqual(keymap(d), before)
        return d, app, before

    def test_signals_end_it_as_closing_the_window_does(self):
        cases = [
            ("SIGTERM", signal.SIGTERM, 0),
            ("SIGHUP", signal.SIGHUP, 0),
            ("SIGINT (the terminal's Ctrl+C)", signal.SIGINT, 128 + signal.SIGINT),
            ("SIGQUIT (the terminal's Ctrl+\\)", signal.SIGQUIT, 128 + signal.SIGQUIT),
        ]
        for name, sig, status in cases:
            with self.subTest(name):
                d, app, before = self.start_holding()
                sent = time.monotonic()
                app.proc.send_signal(sig)
                self.assertEqual(app.wait_exit(10), status)
                self.assertLess(time.monotonic() - sent, 1.0)
                self.assertEqual(held(d), (set(), 0))
                self.assertEqual(keymap(d), before)

    def test_the_x_server_going_away_ends_it_with_status_1_and_one_line(self):
        def recording(app):
            app.activate("기록 시작")
            app.wait_status("기록 중...")

        def replaying(app):
            # Busy: a pointer move every millisecond, so the server goes while Keyloom writes.
            with open(app.macro_path, "w") as f:
                json.dump([{"type": "move", "time": i / 1000, "x": 100 + i % 1000, "y": 300}
                           for i in range(1, 30000)], f)
            app.activate("재생")
            app.wait_status("재생 중...")

        for name, begin in [("recording", recording), ("replaying", replaying)]:
            with self.subTest(name):
                d, app = self.start()
                begin(app)
                # Whatever the window and the accessibility bridge said at start-up is no
                # part of the ending.
                time.sleep(0.5)
                app.log.flush()
                offset = os.path.getsize(app.log.name)
                d.xvfb.kill()
                d.xvfb.wait(5)
                gone = time.monotonic()
                code = app.wait_exit(10)
                took = time.monotonic() - gone
                lines = new_log_lines(app, offset)
                self.assertEqual(code, 1, lines)
                self.assertLess(took, 1.0)
                self.assertEqual(len(lines), 1, lines)


if __name__ == "__main__":
    unittest.main()
