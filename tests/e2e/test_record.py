# SPDX-License-Identifier: MIT
"""Recording end to end: real clicks on the real window, real input injected with XTest, the
real macro.json read back."""
import json
import os
import time
import unittest

from harness import KeyloomTestCase, wait_for

LEFT, MIDDLE, RIGHT = 1, 2, 3


class RecordTest(KeyloomTestCase):
    def inject_stream(self):
        """Injects a known stream away from Keyloom's window; returns the records it must make."""
        d = self.desktop
        expected = []

        def move(x, y):
            d.move(x, y)
            expected.append({"type": "move", "x": x, "y": y})

        def click(button, text, x, y):
            for pressed in (True, False):
                d.button(button, pressed)
                expected.append({"type": "click", "x": x, "y": y, "button": text,
                                 "pressed": pressed})

        def wheel(button, dx, dy):
            d.button(button, True)
            d.button(button, False)
            expected.append({"type": "scroll", "dx": dx, "dy": dy})

        def keys(*steps):
            for name, pressed, text in steps:
                d.key(name, pressed)
                expected.append({"type": "key_press" if pressed else "key_release",
                                 "key": text})

        move(700, 100)
        move(800, 200)
        click(LEFT, "Button.left", 800, 200)
        click(RIGHT, "Button.right", 800, 200)
        click(MIDDLE, "Button.middle", 800, 200)
        wheel(4, 0, 1)
        wheel(5, 0, -1)
        wheel(6, -1, 0)
        wheel(7, 1, 0)
        keys(("a", True, "'a'"), ("a", False, "'a'"))
        keys(("Shift_L", True, "Key.shift_l"), ("a", True, "'A'"), ("a", False, "'A'"),
             ("Shift_L", False, "Key.shift_l"))
        keys(("Control_L", True, "Key.ctrl_l"), ("c", True, "'c'"), ("c", False, "'c'"),
             ("Control_L", False, "Key.ctrl_l"))
        keys(("Return", True, "Key.enter"), ("Return", False, "Key.enter"))
        return expected

    def test_records_every_injected_event_once_in_order(self):
        app, d = self.app, self.desktop
        app.press("기록 시작")
        app.wait_status("기록 중...")

        expected = self.inject_stream()

        d.key("F12", True)
        app.wait_status("재생 중지(F12)")
        d.key("F12", False)
        expected.append({"type": "key_release", "key": "Key.f12"})

        # A character of a second layout: the key left of the apostrophe key types "ö" in German.
        d.setxkbmap("de")
        keycode = 47
        from Xlib import X
        from Xlib.ext import xtest
        for pressed in (True, False):
            xtest.fake_input(d.x, X.KeyPress if pressed else X.KeyRelease, keycode)
            d.x.sync()
            expected.append({"type": "key_press" if pressed else "key_release", "key": "'ö'"})
        d.setxkbmap("us")

        app.press("기록 중지")
        app.wait_status("저장 완료")

        with open(app.macro_path, "rb") as f:
            raw = f.read()
        # The Windows build's tests replay a file recorded here; this refreshes that fixture.
        if os.environ.get("KEYLOOM_SAVE_FIXTURE"):
            with open(os.environ["KEYLOOM_SAVE_FIXTURE"], "wb") as f:
                f.write(raw)
        raw.decode("ascii")  # everything outside printable ASCII is escaped
        records = json.loads(raw)

        got = [{k: v for k, v in r.items() if k != "time"} for r in records[:len(expected)]]
        self.assertEqual(got, expected)
        # What follows is only the pointer going to "기록 중지": its click is left out.
        tail = records[len(expected):]
        self.assertTrue(all(r["type"] == "move" for r in tail), tail)

        times = [r["time"] for r in records]
        self.assertTrue(all(isinstance(t, float) for t in times))
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[0], 0.0)
        for r in records:
            self.assertEqual(list(r)[:2], ["type", "time"])
        self.assertNotIn({"type": "key_press", "key": "Key.f12"},
                         [{"type": r["type"], "key": r.get("key")} for r in records])
        self.assertFalse([n for n in os.listdir(d.workdir) if n != "macro.json"])

    def window_box(self):
        geometry = self.desktop.run("xwininfo", "-id", str(self.app.window)).stdout
        value = {line.split(":")[0].strip(): line.split(":")[1].strip()
                 for line in geometry.splitlines() if ":" in line}
        return (int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"]),
                int(value["Width"]), int(value["Height"]))

    def test_real_clicks_on_both_buttons_leave_no_click_inside_the_window(self):
        app, d = self.app, self.desktop
        x0, y0, w, h = self.window_box()
        app.press("기록 시작")
        app.wait_status("기록 중...")
        d.click(900, 600)  # the user's own click, outside the window
        app.press("기록 중지")
        app.wait_status("저장 완료")
        with open(app.macro_path) as f:
            records = json.load(f)
        clicks = [(r["x"], r["y"], r["pressed"]) for r in records if r["type"] == "click"]
        self.assertEqual(clicks, [(900, 600, True), (900, 600, False)])
        inside = [r for r in records
                  if r["type"] == "click" and x0 <= r["x"] < x0 + w and y0 <= r["y"] < y0 + h]
        self.assertEqual(inside, [])

    def test_space_on_the_focused_stop_button_is_left_out(self):
        app, d = self.app, self.desktop
        # Keys go to the window under the pointer; the status line is no button.
        x, y, w, h = app.widget("label", description="status")["extents"]
        d.move(x + w // 2, y + h // 2)
        app.focus("기록 중지")
        app.activate("기록 시작")
        app.wait_status("기록 중...")
        d.tap("a")
        d.key("space", True)
        time.sleep(0.8)  # held long enough to repeat
        d.key("space", False)
        app.wait_status("저장 완료")
        with open(app.macro_path) as f:
            records = json.load(f)
        keys = [(r["type"], r["key"]) for r in records if r["type"].startswith("key")]
        self.assertEqual(keys, [("key_press", "'a'"), ("key_release", "'a'")])

    def test_stop_with_nothing_unsaved_leaves_the_file_byte_for_byte(self):
        app, d = self.app, self.desktop
        app.activate("기록 시작")
        app.wait_status("기록 중...")
        d.move(700, 100)
        app.activate("기록 중지")
        app.wait_status("저장 완료")
        # The user's macro now clicks "기록 중지" itself.
        x, y, w, h = app.widget("push button", "기록 중지")["extents"]
        cx, cy = x + w // 2, y + h // 2
        text = json.dumps([
            {"type": "move", "time": 0.05, "x": cx, "y": cy},
            {"type": "click", "time": 0.1, "x": cx, "y": cy, "button": "Button.left",
             "pressed": True},
            {"type": "click", "time": 0.15, "x": cx, "y": cy, "button": "Button.left",
             "pressed": False},
            {"type": "move", "time": 0.2, "x": 700, "y": 100},
        ], indent=2).encode()
        with open(app.macro_path, "wb") as f:
            f.write(text)
        app.activate("재생")
        root = d.x.screen().root
        wait_for(lambda: (lambda p: (p.root_x, p.root_y))(root.query_pointer()) == (700, 100),
                 what="the replay's last move")
        app.wait_status("대기 중")
        app.press("기록 중지")  # and a real click of the user's
        time.sleep(0.5)
        self.assertEqual(app.status(), "대기 중")
        with open(app.macro_path, "rb") as f:
            self.assertEqual(f.read(), text)

    def test_close_during_recording_exits_cleanly_and_keeps_the_file(self):
        app = self.app
        with open(app.macro_path, "w") as f:
            f.write("[]")
        app.press("기록 시작")
        app.wait_status("기록 중...")
        self.desktop.move(900, 500)
        app.close_window()
        self.assertEqual(app.wait_exit(10), 0)
        with open(app.macro_path) as f:
            self.assertEqual(f.read(), "[]")


class WindowTest(KeyloomTestCase):
    def test_window_shows_every_widget_with_its_starting_texts(self):
        app, d = self.app, self.desktop
        geometry = d.run("xwininfo", "-id", str(app.window)).stdout
        self.assertIn("Width: 500", geometry)
        self.assertIn("Height: 400", geometry)
        hints = d.run("xprop", "-id", str(app.window), "WM_NORMAL_HINTS").stdout
        self.assertIn("minimum size: 500 by 400", hints)
        self.assertIn("maximum size: 500 by 400", hints)

        tree = app.tree()
        labels = [n["name"] for n in tree if n["role"] == "label"]
        self.assertEqual(labels, ["Keyloom", "반복", "속도", "저장된 매크로", "대기 중"])
        buttons = [n["name"] for n in tree if n["role"] == "push button"]
        self.assertEqual(buttons, ["기록 시작", "기록 중지", "재생"])
        fields = {n["name"]: n["text"] for n in tree if n["role"] == "text"}
        self.assertEqual(fields, {"반복": "1", "속도": "1.0"})
        rows = [n["name"] for n in tree if n["role"] == "list item"]
        self.assertEqual(rows, ["macro.json"])

        # Top to bottom in the order of the layout, the list nearly as wide as the window.
        def top(role, name):
            return app.widget(role, name, tree=tree)["extents"][1]
        order = [top("label", "Keyloom"), top("push button", "기록 시작"), top("label", "반복"),
                 top("label", "저장된 매크로"), top("list", None), top("label", "대기 중")]
        self.assertEqual(order, sorted(order))
        self.assertEqual(app.widget("list", None, tree=tree)["extents"][2], 460)

    def test_list_keeps_one_row_after_saves_and_a_deleted_file(self):
        app = self.app
        for _ in range(2):
            app.press("기록 시작")
            app.wait_status("기록 중...")
            app.press("기록 중지")
            app.wait_status("저장 완료")
        os.remove(app.macro_path)
        rows = [n["name"] for n in app.tree() if n["role"] == "list item"]
        self.assertEqual(rows, ["macro.json"])

    def test_stop_before_any_recording_keeps_the_saved_macro(self):
        app = self.app
        with open(app.macro_path, "w") as f:
            f.write('[{"type": "move", "time": 0.5, "x": 1, "y": 2}]')
        app.press("기록 중지")
        time.sleep(0.5)
        self.assertEqual(app.status(), "대기 중")
        with open(app.macro_path) as f:
            self.assertIn('"x": 1', f.read())


if __name__ == "__main__":
    unittest.main()
