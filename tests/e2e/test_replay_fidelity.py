# SPDX-License-Identifier: MIT
"""Replays that do what the recording did: typing into a real terminal under a window manager,
every mouse button, and F12 that stops a replay at once. An independent XRecord listener is the
witness of what was injected; the status line is watched as it changes."""
import json
import os
import re
import time
import unittest

from harness import Capture, KeyloomTestCase, wait_for


def write_macro(path, records):
    with open(path, "w") as f:
        json.dump(records, f, indent=2)


def read_utf8(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def keymap(desktop):
    return desktop.run("xmodmap", "-pke", check=True).stdout


def keys_pressed_twice(events):
    """Keycodes pressed again while the witness still saw them down."""
    down, twice = set(), []
    for _, ev in events:
        kind, *rest = Capture.describe(ev)
        if kind != "key":
            continue
        code, pressed = rest
        if pressed and code in down:
            twice.append(code)
        (down.add if pressed else down.discard)(code)
    return twice


# Shifted characters as a user types them: Shift goes down, the key goes down, Shift comes up
# first, then the key. The listener names the key's release as it named its press.
SHIFTED = set('~!@#$%^&*()_+{}|:"<>?') | set("ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def typing(text, start=0.5, gap=0.025, old_releases=None):
    """Key records that type `text`. `old_releases` maps a character to the text an older
    recording gave its release (the unshifted key, as "'9'" for "(")."""
    records, t = [], start

    def add(kind, key):
        nonlocal t
        records.append({"type": kind, "time": round(t, 3), "key": key})
        t += gap

    for ch in text:
        key = "Key.enter" if ch == "\n" else "Key.space" if ch == " " else f"'{ch}'"
        release = (old_releases or {}).get(ch, key)
        if ch in SHIFTED:
            add("key_press", "Key.shift_l")
            add("key_press", key)
            add("key_release", "Key.shift_l")
            add("key_release", release)
        else:
            add("key_press", key)
            add("key_release", release)
    return records


class DesktopWithWindowManager(KeyloomTestCase):
    """Openbox manages the desktop, so focus follows clicks as on a desktop."""

    def setUp(self):
        super().setUp()
        self.desktop.start_window_manager(self.app.window)

    def start_terminal(self, out_path):
        return self.desktop.start_cat_terminal("keyloom-target", out_path)[1]

    def test_types_exactly_what_was_recorded_into_a_terminal(self):
        app, d = self.app, self.desktop
        out = os.path.join(d.tmp, "typed.txt")
        x, y = self.start_terminal(out)
        text = "It's 'quoted' \"twice\" (and (this)) -- add ''' ee \u00e9\u00e9 \u00e9 \ud55c\ud55c!\n"
        click = [{"type": "move", "time": 0.1, "x": x, "y": y},
                 {"type": "click", "time": 0.2, "x": x, "y": y, "button": "Button.left",
                  "pressed": True},
                 {"type": "click", "time": 0.25, "x": x, "y": y, "button": "Button.left",
                  "pressed": False}]
        # The second "(" was recorded by an older listener that named its release "'9'".
        records = click + typing(text[:20]) + typing(
            text[20:], start=0.5 + 0.1 * 20, old_releases={"(": "'9'"})
        records.sort(key=lambda r: r["time"])
        write_macro(app.macro_path, records)
        before = keymap(d)

        capture = Capture(d)
        try:
            app.activate("재생")
            app.wait_status("재생 중...")
            app.wait_status("대기 중", timeout=60)
            time.sleep(0.5)
        finally:
            events = capture.stop()
        try:
            wait_for(lambda: read_utf8(out) == text, timeout=5, what="the terminal's file")
        except AssertionError:
            self.assertEqual(read_utf8(out), text)
        self.assertEqual(keys_pressed_twice(events), [])
        time.sleep(3.0)
        self.assertEqual(keymap(d), before, "borrowed keycodes were not given back")

    def test_more_distinct_syllables_than_spare_keycodes_at_full_speed_come_out_exactly(self):
        app, d = self.app, self.desktop
        out = os.path.join(d.tmp, "typed.txt")
        x, y = self.start_terminal(out)
        # 55 distinct syllables; the keymap has 19 spare keycodes, so each is borrowed again
        # and again while the terminal may still be reading keys typed on it before.
        text = ("안녕하세요 오늘은 날씨가 정말 좋네요 우리 같이 산책하러 갈까요 배가 고파서 "
                "밥을 먹고 싶어요 만나서 반갑습니다 커피 한잔 어때요 토요일에 동생과 영화를 "
                "봤어요\n")
        write_macro(app.macro_path, typing(text))
        app.set_field("속도", "inf")
        # The terminal gets the focus from a real click; pressing 재생 through the
        # accessibility action leaves the focus where it is.
        d.click(x, y)
        time.sleep(0.5)
        app.activate("재생")
        app.wait_status("대기 중", timeout=60)

        try:
            wait_for(lambda: read_utf8(out) == text, timeout=5, what="the terminal's file")
        except AssertionError:
            self.assertEqual(read_utf8(out), text)

    def test_closing_during_a_replay_gives_borrowed_keycodes_back(self):
        app, d = self.app, self.desktop
        write_macro(app.macro_path, [
            {"type": "key_press", "time": 0.05, "key": "'\u00e9'"},
            {"type": "key_release", "time": 0.1, "key": "'\u00e9'"},
            {"type": "key_press", "time": 0.15, "key": "'\ud55c'"},
            {"type": "move", "time": 60.0, "x": 1100, "y": 650},
        ])
        before = keymap(d)
        app.activate("재생")
        wait_for(lambda: keymap(d) != before, timeout=10, what="a borrowed keycode")
        app.close_window()
        self.assertEqual(app.wait_exit(10), 0)
        self.assertEqual(keymap(d), before)

    def test_recordings_made_on_x11_and_on_wayland_type_their_lines(self):
        """Files the real program recorded: on Xvfb with a US layout, and on sway (a dead key,
        then a layout switch to Russian with Alt+Shift, whose keys X11 doesn't switch). Only
        their keys are replayed: their clicks were on windows of those desktops."""
        app, d = self.app, self.desktop
        fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
        cases = [("x11_typed_line.json", "Keyloom on X11, typed (a+b)!\n"),
                 ("wayland_typed_line.json", "Hello, World! (1+2=3)?\u00e9\u0430\n")]
        for i, (name, line) in enumerate(cases):
            with self.subTest(name):
                out = os.path.join(d.tmp, f"typed-{i}.txt")
                _, (x, y) = d.start_cat_terminal(f"keyloom-fixture-{i}", out)
                with open(os.path.join(fixtures, name), encoding="utf-8") as f:
                    records = [r for r in json.load(f) if r["type"].startswith("key_")]
                write_macro(app.macro_path, records)
                d.click(x, y)
                time.sleep(0.5)
                app.activate("재생")
                app.wait_status("대기 중", timeout=60)

                def typed():
                    # The terminal reads without line editing: a backspace arrives as itself.
                    return re.sub(r".[\x08\x7f]", "", read_utf8(out))

                try:
                    wait_for(lambda: typed() == line, timeout=5, what="the terminal's file")
                except AssertionError:
                    self.assertEqual(typed(), line)


class ButtonsAndStopTest(KeyloomTestCase):
    def test_every_button_replays_as_itself(self):
        app, d = self.app, self.desktop
        texts = [("Button.middle", 2), ("Button.x1", 8), ("Button.x2", 9),
                 ("Button.right", 3), ("Button.left", 1), ("Button.button10", 10),
                 ("Button.unknown", 3)]
        records, t = [], 0.05
        for text, _ in texts:
            for pressed in (True, False):
                records.append({"type": "click", "time": t, "x": 1000, "y": 700,
                                "button": text, "pressed": pressed})
                t += 0.02
        write_macro(app.macro_path, records)
        d.move(1000, 700)
        time.sleep(0.2)
        capture = Capture(d)
        try:
            app.activate("재생")
            wait_for(lambda: len([e for _, e in capture.events if e.type in (4, 5)]) >= 14,
                     what="the replayed buttons")
            time.sleep(0.2)
        finally:
            events = capture.stop()
        got = [Capture.describe(ev) for _, ev in events]
        expected = [("button", n, p) for _, n in texts for p in (True, False)]
        self.assertEqual([g for g in got if g[0] == "button"], expected)

    def test_f12_during_a_wait_stops_at_once_and_lets_go(self):
        app, d = self.app, self.desktop
        write_macro(app.macro_path, [
            {"type": "key_press", "time": 0.05, "key": "Key.shift_l"},
            {"type": "click", "time": 0.1, "x": 1000, "y": 600, "button": "Button.left",
             "pressed": True},
            {"type": "move", "time": 4.1, "x": 1100, "y": 650},
            {"type": "move", "time": 4.2, "x": 1150, "y": 660},
        ])
        statuses = app.watch_status()
        capture = Capture(d)
        try:
            app.activate("재생")
            wait_for(lambda: any(Capture.describe(ev) == ("button", 1, True)
                                 for _, ev in capture.events), what="the replayed press")
            time.sleep(0.5)
            pressed_f12 = time.monotonic()
            d.tap("F12")
            time.sleep(5.0)  # past the end of the recorded wait
        finally:
            events = capture.stop()
        after = [(t, Capture.describe(ev)) for t, ev in events if t > pressed_f12]
        self.assertNotIn(("move", 1100, 650), [e for _, e in after])
        self.assertNotIn(("move", 1150, 660), [e for _, e in after])
        shift = d.keycode("Shift_L")
        released = {e: t for t, e in after if e in (("button", 1, False), ("key", shift, False))}
        self.assertEqual(len(released), 2, f"not let go: {after}")
        for e, t in released.items():
            self.assertLess(t - pressed_f12, 0.1, e)
        idle = [t for t, s in statuses() if s == "대기 중" and t > pressed_f12]
        self.assertTrue(idle, statuses())
        self.assertLess(idle[0] - pressed_f12, 0.1)

    def test_f12_during_a_wait_then_play_again_plays_only_the_new_replay(self):
        app, d = self.app, self.desktop
        write_macro(app.macro_path, [
            {"type": "move", "time": 0.1, "x": 901, "y": 101},
            {"type": "move", "time": 3.0, "x": 902, "y": 202},
        ])
        capture = Capture(d)
        try:
            app.activate("재생")
            wait_for(lambda: ("move", 901, 101) in [Capture.describe(e) for _, e in
                                                    capture.events], what="the first move")
            d.tap("F12")
            app.wait_status("대기 중")
            replayed = time.monotonic()
            app.activate("재생")
            app.wait_status("재생 중...")
            app.wait_status("대기 중", timeout=10)
            time.sleep(0.3)
        finally:
            events = capture.stop()
        moves = [(t, Capture.describe(e)) for t, e in events if Capture.describe(e)[0] == "move"]
        self.assertEqual([m for _, m in moves],
                         [("move", 901, 101), ("move", 901, 101), ("move", 902, 202)])
        self.assertGreater(moves[-1][0] - replayed, 2.5)

    def test_f12_while_a_big_file_is_read_plays_nothing_of_it(self):
        app, d = self.app, self.desktop
        record = '  {\n    "type": "move",\n    "time": %s,\n    "x": 1234,\n    "y": 567\n  }'
        with open(app.macro_path, "w") as f:
            f.write("[\n" + ",\n".join(record % (i * 0.001) for i in range(2_000_000)) + "\n]")
        statuses = app.watch_status()
        capture = Capture(d)
        try:
            app.press("재생")  # a real click: the press is handled within a few milliseconds
            time.sleep(0.06)
            pressed_f12 = time.monotonic()
            d.tap("F12")
            wait_for(lambda: [s for t, s in statuses() if t > pressed_f12 and s == "대기 중"],
                     timeout=60, what="the stopped replay to end")
            time.sleep(0.3)
        finally:
            events = capture.stop()
        playing = [t for t, s in statuses() if s == "재생 중..."]
        if playing and playing[0] < pressed_f12:
            self.skipTest("the file was read before F12 came")
        self.assertNotIn(("move", 1234, 567), [Capture.describe(e) for _, e in events])


if __name__ == "__main__":
    unittest.main()
