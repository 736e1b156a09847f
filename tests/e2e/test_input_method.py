# SPDX-License-Identifier: MIT
"""Korean typed through an input method (ibus-hangul, switched on with the Hangul key) is
recorded as keys and replayed into a terminal: the text that comes out is the text that was
typed, at the recorded pace and at full speed. The input method handles keys asynchronously, so
keys that arrive microseconds apart can overtake its commits; a replay keeps its key events
apart so that they don't."""
import json
import os
import shutil
import subprocess
import time
import unittest

from Xlib import XK

from harness import KeyloomTestCase, wait_for

XK.load_keysym_group("korean")  # the Hangul key's name

# 42 syllables, with the shifted keys of the tense consonants (ㅆ, ㄲ) among them, and Latin
# words between them, typed with Hangul mode switched off: the mode changes with the keys.
SENTENCE = ("안녕하세요 ok 오늘은 날씨가 정말 좋네요 우리 같이 산책하러 갈까요 Keyloom 만나서 "
            "반갑습니다 커피 한잔 어때요 ok\n")

# The standard two-set (dubeolsik) layout: jamo to the US key that types it; a capital letter
# is that key with Shift.
_INITIALS = "r R s e E f a q Q t T d w W c z x v g".split()
_VOWELS = "k o i O j p u P h hk ho hl y n nj np nl b m ml l".split()
_FINALS = [""] + "r R rt s sw sg e f fr fa fq ft fx fv fg a q qt t T d w c z x v g".split()


def is_syllable(ch):
    return 0xAC00 <= ord(ch) <= 0xD7A3


def typing_strokes(text):
    """The strokes that type `text` in ibus-hangul, as (keysym name, shifted) pairs: Hangul
    syllables on the two-set layout, Latin letters, spaces and newlines, with the Hangul key
    before the first syllable of a run and before the first letter after one. The input method
    starts in Latin mode and is left in it."""
    strokes, hangul = [], False
    for ch in text:
        if ch == " ":
            strokes.append(("space", False))
            continue
        if ch == "\n":
            strokes.append(("Return", False))
            continue
        if is_syllable(ch) != hangul:
            strokes.append(("Hangul", False))
            hangul = not hangul
        if hangul:
            index = ord(ch) - 0xAC00
            keys = _INITIALS[index // 588] + _VOWELS[index % 588 // 28] + _FINALS[index % 28]
        elif ch.isascii() and ch.isalpha():
            keys = ch
        else:
            raise ValueError(f"no strokes for {ch!r}")
        strokes += [(k.lower(), k.isupper()) for k in keys]
    if hangul:
        strokes.append(("Hangul", False))
    return strokes


def start_input_method(desktop):
    """Starts ibus on the desktop, on a bus of its own (the desktop's home holds its address),
    with ibus-hangul as the engine of every window and X input method clients served; returns
    the daemon, or None when ibus or ibus-hangul is missing or doesn't come up. Without a panel
    ibus leaves the keyboard layout alone. The engine starts in Latin mode; the Hangul key
    switches it, and the mode follows the focus from window to window."""
    if not shutil.which("ibus-daemon") or not os.path.exists(
            "/usr/share/ibus/component/hangul.xml"):
        return None
    log = open(os.path.join(desktop.tmp, "ibus.log"), "w")
    desktop.files.append(log)
    daemon = subprocess.Popen(["ibus-daemon", "--xim", "--panel=disable", "--replace"],
                              env=desktop.env, stdout=log, stderr=subprocess.STDOUT)
    desktop.children.append(daemon)

    def engine_set():
        desktop.run("ibus", "engine", "hangul", timeout=10)
        return desktop.run("ibus", "engine", timeout=10).stdout.strip() == "hangul"

    try:
        wait_for(engine_set, timeout=30, interval=0.3, what="ibus with ibus-hangul")
        wait_for(lambda: "@server=ibus" in desktop.run("xprop", "-root", "XIM_SERVERS").stdout,
                 timeout=30, what="ibus's X input method server")
    except AssertionError:
        return None
    return daemon


def stop_input_method(daemon):
    """Ends the daemon gently, so that it ends its engine and its X input method server too."""
    if daemon.poll() is None:
        daemon.terminate()
        try:
            daemon.wait(5)
        except subprocess.TimeoutExpired:
            daemon.kill()
            daemon.wait()


def start_terminal(desktop, title, out_path):
    """An xterm that reads through the input method and writes what it gets to `out_path`."""
    return desktop.start_cat_terminal(title, out_path, env={"XMODIFIERS": "@im=ibus"})


def read_text(path):
    with open(path, "rb") as f:
        return f.read()


def loose_key(text):
    """A key text as the listeners of several versions name it: the Hangul key as its keysym
    number or by name, Shift by either side, a character without its quotes."""
    if text in ("<65329>", "Key.hangul"):
        return "Hangul"
    if text in ("Key.shift", "Key.shift_l", "Key.shift_r"):
        return "Shift"
    if text == "Key.space":
        return "space"
    if text == "Key.enter":
        return "Return"
    if len(text) == 3 and text[0] == text[-1] == "'":
        return text[1].lower()
    return text


class InputMethodReplayTest(KeyloomTestCase):
    """Openbox manages the desktop and ibus-hangul serves every window, as on a Korean desktop."""

    def setUp(self):
        super().setUp()
        d = self.desktop
        d.start_window_manager(self.app.window)
        daemon = start_input_method(d)
        if daemon is None:
            self.skipTest("ibus with ibus-hangul can't start here")
        self.addCleanup(stop_input_method, daemon)

    def type_strokes(self, strokes):
        """Types as a person does, a key at a time: Shift is held around its letter."""
        d = self.desktop
        for name, shifted in strokes:
            if shifted:
                d.key("Shift_L", True)
                time.sleep(0.02)
            d.tap(name)
            if shifted:
                time.sleep(0.02)
                d.key("Shift_L", False)
            time.sleep(0.03)

    def test_korean_typed_through_ibus_hangul_replays_to_the_same_text_at_any_speed(self):
        app, d = self.app, self.desktop
        expected = SENTENCE.encode("utf-8")
        strokes = typing_strokes(SENTENCE)

        # The recording: the terminal has the focus from a click made before it starts, and
        # the buttons are pressed through accessibility, so only the typing is recorded.
        recorded_out = os.path.join(d.tmp, "recorded.txt")
        term, (x, y) = start_terminal(d, "keyloom-recorded", recorded_out)
        d.click(x, y)
        time.sleep(0.5)
        app.activate("기록 시작")
        app.wait_status("기록 중...")
        self.type_strokes(strokes)
        time.sleep(0.3)
        app.activate("기록 중지")
        app.wait_status("저장 완료")
        wait_for(lambda: read_text(recorded_out) == expected, timeout=5,
                 what=f"the typed text (got {read_text(recorded_out).decode(errors='replace')!r})")
        term.kill()
        term.wait()

        with open(app.macro_path) as f:
            records = json.load(f)
        presses = [loose_key(r["key"]) for r in records if r["type"] == "key_press"]
        typed = []
        for name, shifted in strokes:
            typed += ["Shift", name] if shifted else [name]
        self.assertEqual(presses, typed)

        # Each replay types into a new terminal; the recording toggled Hangul mode on and off
        # again, so the input method is in Latin mode as it was when the recording started.
        for run, speed in enumerate(["1", "inf", "inf"]):
            with self.subTest(speed=speed, run=run):
                out = os.path.join(d.tmp, f"replayed-{run}.txt")
                term, (x, y) = start_terminal(d, f"keyloom-replay-{run}", out)
                app.set_field("속도", speed)
                d.click(x, y)
                time.sleep(0.5)
                app.activate("재생")
                app.wait_status("대기 중", timeout=60)
                try:
                    wait_for(lambda: read_text(out) == expected, timeout=5,
                             what="the replayed text")
                except AssertionError:
                    self.assertEqual(read_text(out).decode("utf-8", errors="replace"), SENTENCE)
                term.kill()
                term.wait()


if __name__ == "__main__":
    unittest.main()
