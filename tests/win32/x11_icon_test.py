#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The real keyloom.exe under Wine shows Keyloom's icon: Wine hands the window's icons to the X
server as _NET_WM_ICON, which is what task bars and window lists draw.

    x11_icon_test.py KEYLOOM_EXE    (in scripts/win32-test.sh's Wine prefix and private display)
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from Xlib import X, display as xdisplay

EXE = sys.argv.pop(1) if len(sys.argv) > 1 else None


def is_record_red(argb):
    r, g, b = (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF
    return r > 180 and g < 100 and b < 100


class KeyloomExeIcon(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
            self.fail("run from scripts/win32-test.sh: it provides the display and Wine prefix")
        self.work = tempfile.TemporaryDirectory(prefix="keyloom-x11-icon-")
        self.proc = subprocess.Popen(["wine", EXE], cwd=self.work.name,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.x = xdisplay.Display()

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.x.close()
        self.work.cleanup()

    def icons(self):
        """The images of _NET_WM_ICON of the window titled Keyloom, once it has them."""
        r = subprocess.run(["timeout", "30", "xdotool", "search", "--sync", "--name",
                            "^Keyloom$"], capture_output=True, text=True)
        self.assertTrue(r.stdout.split(), "the Keyloom window did not appear")
        atom = self.x.intern_atom("_NET_WM_ICON")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            for wid in r.stdout.split():
                prop = self.x.create_resource_object("window", int(wid)).get_full_property(
                    atom, X.AnyPropertyType)
                if prop is not None and len(prop.value) > 2:
                    data, images = list(prop.value), []
                    while len(data) > 2:
                        w, h = data[0], data[1]
                        images.append((w, h, data[2:2 + w * h]))
                        data = data[2 + w * h:]
                    return images
            time.sleep(0.2)
        self.fail("the window has no icon")

    def test_window_shows_keyloom_s_icon(self):
        images = self.icons()
        sizes = sorted(w for w, h, _ in images)
        self.assertIn(16, sizes)
        self.assertIn(32, sizes)
        for w, h, pixels in images:
            self.assertEqual(len(pixels), w * h)
            self.assertTrue(is_record_red(pixels[(h * 116 // 256) * w + w // 2]),
                            f"the {w}x{h} icon is not Keyloom's")


if __name__ == "__main__":
    unittest.main(verbosity=2)
