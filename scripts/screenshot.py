#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Refreshes docs/screenshot.png: the real keyloom's window, as it opens, on a private Xvfb.

    scripts/screenshot.py [KEYLOOM_BINARY]     (default: build/app/keyloom, built if missing)

The README and the AppStream data show this file; run this again when the window changes.
"""
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "package"))
from private_desktop import PrivateDesktop  # noqa: E402


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "app", "keyloom")
    if not os.path.exists(binary):
        subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "build", "run",
                        "package"], check=True)
        build = os.path.join(ROOT, "build")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DKEYLOOM_BUILD_TESTS=OFF"], check=True)
        subprocess.run(["cmake", "--build", build, "--target", "keyloom"], check=True)
    out = os.path.join(ROOT, "docs", "screenshot.png")
    with PrivateDesktop() as desktop, tempfile.TemporaryDirectory() as work:
        # An empty folder: the list shows macro.json as a new user sees it, before recording.
        desktop.start([os.path.abspath(binary)], cwd=work)
        window = desktop.find_window("^Keyloom$")
        if window is None:
            sys.exit("the Keyloom window did not appear")
        time.sleep(1.5)  # the first paint, and the fonts' first use
        # -strip: no time stamps in the file, so an unchanged window gives an unchanged file.
        subprocess.run(["import", "-window", str(window), "-strip", "png:" + out],
                       env=desktop.env, check=True)
    print(out)


if __name__ == "__main__":
    main()
