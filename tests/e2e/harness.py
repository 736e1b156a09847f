# SPDX-License-Identifier: MIT
"""A private X display, D-Bus session and accessibility bus for one test, and the real keyloom on it.

Everything started here is ended by PID when the test ends; nothing touches a display the test
did not start.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

HERE = os.path.dirname(os.path.abspath(__file__))
KEYLOOM = os.environ.get("KEYLOOM_BIN", os.path.join(HERE, "..", "..", "build", "app", "keyloom"))


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Desktop:
    """Xvfb + D-Bus session + a temporary home and working folder."""

    def __init__(self, screen="1280x800x24"):
        self.tmp = tempfile.mkdtemp(prefix="keyloom-e2e-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.workdir = os.path.join(self.tmp, "work")
        os.mkdir(self.workdir)
        self.children = []  # Popen objects started on this desktop, ended on close
        self.files = []
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display_name = ":" + number
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.tmp,
            "DISPLAY": self.display_name,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "NO_AT_BRIDGE": "0",
        }
        out = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.dbus_pid = int(out[1])
        subprocess.run(
            ["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply",
             "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
             "string:IsEnabled", "variant:boolean:true"],
            env=self.env, capture_output=True)
        self.x = xdisplay.Display(self.display_name)

    def run(self, *args, **kw):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, **kw)

    def setxkbmap(self, layout):
        self.run("setxkbmap", "-display", self.display_name, layout, check=True)
        self.x.sync()
        time.sleep(0.2)

    # --- real input through XTest, on this display only ---
    def move(self, x, y):
        xtest.fake_input(self.x, X.MotionNotify, x=x, y=y)
        self.x.sync()

    def button(self, number, pressed):
        xtest.fake_input(self.x, X.ButtonPress if pressed else X.ButtonRelease, number)
        self.x.sync()

    def click(self, x, y, number=1):
        self.move(x, y)
        time.sleep(0.03)
        self.button(number, True)
        time.sleep(0.03)
        self.button(number, False)

    def keycode(self, keysym_name):
        code = self.x.keysym_to_keycode(XK.string_to_keysym(keysym_name))
        if not code:
            raise AssertionError(f"no keycode for {keysym_name}")
        return code

    def key(self, keysym_name, pressed):
        kind = X.KeyPress if pressed else X.KeyRelease
        xtest.fake_input(self.x, kind, self.keycode(keysym_name))
        self.x.sync()

    def tap(self, keysym_name):
        self.key(keysym_name, True)
        time.sleep(0.02)
        self.key(keysym_name, False)

    def start_window_manager(self, window):
        """Openbox, so focus follows clicks as on a desktop; returns once it manages `window`
        (an X window id). Started after that window is mapped, it takes it over as a window
        manager starting on a session does: a window mapped while openbox was still starting
        up was, now and then, never managed."""
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(wm)
        wait_for(lambda: f"{window:#x}" in self.run("xprop", "-root", "_NET_CLIENT_LIST").stdout,
                 what="openbox to manage the window")

    def start_cat_terminal(self, title, out_path, geometry="80x12+600+420", env=None):
        """An xterm running `cat > out_path` with echo off; returns the process and the middle
        of its window once the window is mapped and cat has opened the file. `env` adds to the
        display's environment (an input method's variables)."""
        term = subprocess.Popen(
            ["xterm", "-u8", "-T", title, "-geometry", geometry, "-e", "sh", "-c",
             f"stty -echo -icanon; exec cat > '{out_path}'"],
            env=dict(self.env, LC_ALL="C.UTF-8", **(env or {})),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(term)
        wid = wait_for(lambda: self.run("xdotool", "search", "--name", f"^{title}$").stdout
                       .split(), timeout=20, what="the terminal")[0]
        wait_for(lambda: os.path.exists(out_path), what="the terminal's cat")
        # xterm opens its input context once it is mapped; keys typed before that pass it by.
        time.sleep(0.5)
        geometry = self.run("xdotool", "getwindowgeometry", "--shell", wid).stdout
        g = dict(line.split("=") for line in geometry.split())
        return term, (int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2)

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.kill()
            child.wait()
        for f in self.files:
            f.close()
        if getattr(self, "dbus_pid", None):
            try:
                os.kill(self.dbus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        # The accessibility bus launcher and its bus run inside our session bus's life; end
        # whatever is left that the session started.
        subprocess.run(["pkill", "-f", f"--address={self.runtime}"], capture_output=True)
        if getattr(self, "x", None) is not None:
            try:
                self.x.close()
            except Exception:
                pass
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Keyloom:
    """The real program, started in the desktop's working folder."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.log = open(os.path.join(desktop.tmp, "keyloom.log"), "w")
        desktop.files.append(self.log)
        self.proc = subprocess.Popen([KEYLOOM], cwd=desktop.workdir, env=desktop.env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        desktop.children.append(self.proc)
        self.window = wait_for(self._find_window, timeout=20, what="the Keyloom window")
        wait_for(lambda: self.widget("push button", "기록 시작"), timeout=30,
                 interval=0.3, what="the window's accessible tree")

    def _find_window(self):
        r = self.desktop.run("xdotool", "search", "--onlyvisible", "--name", "^Keyloom$")
        ids = r.stdout.split()
        return int(ids[0]) if ids else None

    def tree(self):
        r = self.desktop.run("/usr/bin/python3", os.path.join(HERE, "atspi_dump.py"), timeout=30)
        try:
            return json.loads(r.stdout or "[]")
        except json.JSONDecodeError:
            return []

    def widget(self, role, name=None, description=None, tree=None):
        for node in tree if tree is not None else self.tree():
            if node["role"] != role:
                continue
            if name is not None and node["name"] != name:
                continue
            if description is not None and node["description"] != description:
                continue
            return node
        return None

    def status(self):
        node = self.widget("label", description="status")
        return node["name"] if node else None

    def wait_status(self, text, timeout=10):
        return wait_for(lambda: self.status() == text, timeout=timeout, interval=0.1,
                        what=f"status {text!r} (last {self.status()!r})")

    def press(self, name):
        """Clicks a button of the window with real pointer input."""
        node = self.widget("push button", name)
        if node is None:
            raise AssertionError(f"no button {name!r}")
        x, y, w, h = node["extents"]
        self.desktop.click(x + w // 2, y + h // 2)

    def activate(self, name):
        """Presses a button through accessibility, so no input event shows up in a capture."""
        r = self.desktop.run("/usr/bin/python3", os.path.join(HERE, "atspi_press.py"), name,
                             timeout=30)
        if r.returncode != 0:
            raise AssertionError(f"could not press {name!r}: {r.stderr}")

    def focus(self, name):
        """Gives a button the keyboard focus through accessibility."""
        r = self.desktop.run("/usr/bin/python3", os.path.join(HERE, "atspi_press.py"), name,
                             "focus", timeout=30)
        if r.returncode != 0:
            raise AssertionError(f"could not focus {name!r}: {r.stderr}")

    def error_box(self, timeout=10):
        """Waits for the error box; returns its title and the texts of its labels."""
        alert = wait_for(lambda: self.widget("alert"), timeout=timeout, interval=0.2,
                         what="the error box")
        return alert["name"], [n["name"] for n in self.tree() if n["role"] == "label"]

    def close_error_box(self):
        """Presses the error box's only button and waits until the box is gone."""
        tree = self.tree()
        alert = self.widget("alert", tree=tree)
        buttons = [n["name"] for n in tree[tree.index(alert):] if n["role"] == "push button"]
        self.activate(buttons[0])
        wait_for(lambda: self.widget("alert") is None, what="the error box to close")

    def set_field(self, name, text):
        node = self.widget("text", name)
        x, y, w, h = node["extents"]
        self.desktop.click(x + w // 2, y + h // 2)
        self.desktop.run("xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace", check=True)
        if text:
            self.desktop.run("xdotool", "type", "--delay", "30", text, check=True)
        wait_for(lambda: (self.widget("text", name) or {}).get("text") == text,
                 what=f"field {name} = {text!r}")

    def watch_status(self):
        """Starts a watcher of the status line; returns a function giving the changes seen so
        far as (monotonic time, text) pairs."""
        log_path = os.path.join(self.desktop.tmp, f"status-{len(self.desktop.children)}.log")
        out = open(log_path, "w")
        self.desktop.files.append(out)
        proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "atspi_watch.py")],
                                env=self.desktop.env, stdout=out, stderr=subprocess.DEVNULL)
        self.desktop.children.append(proc)

        def changes():
            with open(log_path) as f:
                return [(d["t"], d["status"]) for d in map(json.loads, f.read().splitlines())]

        wait_for(changes, timeout=20, what="the status watcher")
        return changes

    def close_window(self):
        """Asks the window to close, as a window manager's close button does."""
        from Xlib.protocol import event
        d = self.desktop.x
        win = d.create_resource_object("window", self.window)
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        ev = event.ClientMessage(window=win, client_type=protocols,
                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(ev)
        d.sync()

    def wait_exit(self, timeout=10):
        return self.proc.wait(timeout)

    @property
    def macro_path(self):
        return os.path.join(self.desktop.workdir, "macro.json")


class KeyloomTestCase(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.app = Keyloom(self.desktop)


class Capture:
    """An independent XRecord listener on its own connections: every device event that reaches
    the server, with the local time it arrived."""

    def __init__(self, desktop):
        import threading
        from Xlib.ext import record
        self.events = []
        self.control = xdisplay.Display(desktop.display_name)
        self.data = xdisplay.Display(desktop.display_name)
        self.context = self.control.record_create_context(
            0, [record.AllClients],
            [{"core_requests": (0, 0), "core_replies": (0, 0),
              "ext_requests": (0, 0, 0, 0), "ext_replies": (0, 0, 0, 0),
              "delivered_events": (0, 0), "device_events": (X.KeyPress, X.MotionNotify),
              "errors": (0, 0), "client_started": False, "client_died": False}])
        self.control.sync()
        self.started = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        self.started.wait(5)
        # The server sends recorded data only when it flushes output to some client; a round
        # trip every 2 ms on a connection of our own makes it flush, so arrival times are the
        # times the events happened (to about a millisecond) even when nothing else runs.
        self.ping = xdisplay.Display(desktop.display_name)
        self.pinging = True
        self.ping_thread = threading.Thread(target=self._ping, daemon=True)
        self.ping_thread.start()
        # A round trip on the data connection is needed before the first event can be trusted.
        time.sleep(0.2)

    def _run(self):
        from Xlib.protocol import rq
        from Xlib.ext import record

        def on_reply(reply):
            if reply.category == record.StartOfData:
                self.started.set()
                return
            if reply.category != record.FromServer or reply.client_swapped:
                return
            data = reply.data
            while data:
                ev, data = rq.EventField(None).parse_binary_value(
                    data, self.data.display, None, None)
                self.events.append((time.monotonic(), ev))

        self.data.record_enable_context(self.context, on_reply)
        self.data.record_free_context(self.context)

    def _ping(self):
        while self.pinging:
            self.ping.sync()
            time.sleep(0.002)

    def stop(self):
        self.pinging = False
        self.ping_thread.join(5)
        self.ping.close()
        self.control.record_disable_context(self.context)
        self.control.flush()
        self.thread.join(5)
        self.control.close()
        self.data.close()
        return self.events

    @staticmethod
    def describe(ev, keysym_of=None):
        """A comparable tuple for one event."""
        if ev.type == X.MotionNotify:
            return ("move", ev.root_x, ev.root_y)
        if ev.type in (X.ButtonPress, X.ButtonRelease):
            return ("button", ev.detail, ev.type == X.ButtonPress)
        if ev.type in (X.KeyPress, X.KeyRelease):
            return ("key", ev.detail, ev.type == X.KeyPress)
        return ("other", ev.type)
