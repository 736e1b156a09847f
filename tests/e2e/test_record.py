"""Recording end to end: real clicks on the real window, real input injected with XTest, the
real macro.json read back."""
import json
import os
import time
import unittest

from harness import KeyloomTestCase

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
        # What follows is only the pointer going to "기록 중지" and clicking it.
        tail = records[len(expected):]
        self.assertTrue(all(r["type"] in ("move", "click") for r in tail), tail)
        self.assertEqual([r["pressed"] for r in tail if r["type"] == "click"], [True, False])

        times = [r["time"] for r in records]
        self.assertTrue(all(isinstance(t, float) for t in times))
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[0], 0.0)
        for r in records:
            self.assertEqual(list(r)[:2], ["type", "time"])
        self.assertNotIn({"type": "key_press", "key": "Key.f12"},
                         [{"type": r["type"], "key": r.get("key")} for r in records])
        self.assertFalse([n for n in os.listdir(d.workdir) if n != "macro.json"])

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
