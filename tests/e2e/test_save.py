# SPDX-License-Identifier: MIT
"""Saves that fail, end to end: the real keyloom's error box and status, the old macro.json kept
byte for byte, no temporary file; then the cause removed, and the next press of "기록 중지" saves
the recording that stayed in memory. Also what a save as root keeps of another user's file."""
import fcntl
import json
import os
import shutil
import subprocess
import unittest

from harness import Desktop, Keyloom

OLD = b'[\n  {\n    "type": "move",\n    "time": 0.5,\n    "x": 1,\n    "y": 2\n  }\n]'


def mount(*args):
    """Runs mount; returns its error text, or None when it worked."""
    r = subprocess.run(["mount", *args], capture_output=True, text=True)
    return None if r.returncode == 0 else (r.stderr.strip() or f"mount exited {r.returncode}")


class FailedSaveTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.work = self.desktop.workdir
        self.macro = os.path.join(self.work, "macro.json")

    def mount_over_work(self, *args):
        error = mount(*args)
        if error:
            self.skipTest(f"can't mount here ({error}); this case needs mount rights")
        # Runs before the desktop's clean-up; lazy, since keyloom may still be in the folder.
        self.addCleanup(subprocess.run, ["umount", "-l", self.work], capture_output=True)

    def temporaries(self):
        if not os.path.isdir(self.work):
            return []
        return [n for n in os.listdir(self.work) if n.startswith(".macro.json.")]

    def record(self):
        """Starts keyloom, records a few moves and keys away from its window; returns them."""
        self.app = app = Keyloom(self.desktop)
        d = self.desktop
        app.activate("기록 시작")
        app.wait_status("기록 중...")
        expected = []
        for x, y in ((700, 100), (800, 200), (810, 210)):
            d.move(x, y)
            expected.append({"type": "move", "x": x, "y": y})
        d.tap("b")
        expected += [{"type": "key_press", "key": "'b'"}, {"type": "key_release", "key": "'b'"}]
        return expected

    def stop_fails(self, check_old):
        app = self.app
        # Through accessibility: no click of the test's own joins the recording.
        app.activate("기록 중지")
        title, labels = app.error_box()
        self.assertEqual(title, "오류")
        self.assertIn("macro.json 저장 실패", labels)
        self.assertEqual(app.status(), "대기 중")
        check_old()
        self.assertEqual(self.temporaries(), [])
        app.close_error_box()
        self.assertEqual(app.status(), "대기 중")

    def stop_saves(self, expected):
        self.stop_saves_leaving([], expected)

    def stop_saves_leaving(self, temporaries, expected):
        app = self.app
        app.activate("기록 중지")
        app.wait_status("저장 완료")
        with open(self.macro, "rb") as f:
            records = json.loads(f.read())
        got = [{k: v for k, v in r.items() if k != "time"} for r in records]
        self.assertEqual(got, expected)
        self.assertEqual(self.temporaries(), temporaries)

    def old_file_kept(self):
        with open(self.macro, "rb") as f:
            self.assertEqual(f.read(), OLD)

    def test_macro_json_is_a_folder(self):
        os.mkdir(self.macro)
        with open(os.path.join(self.macro, "inside"), "wb") as f:
            f.write(b"x")
        expected = self.record()

        def folder_kept():
            self.assertEqual(os.listdir(self.macro), ["inside"])
        self.stop_fails(folder_kept)
        shutil.rmtree(self.macro)
        self.stop_saves(expected)

    def test_read_only_folder(self):
        # The tests run as root, which ignores permission bits: a read-only bind mount is read
        # only for root too.
        with open(self.macro, "wb") as f:
            f.write(OLD)
        self.mount_over_work("--bind", self.work, self.work)
        error = mount("-o", "remount,bind,ro", self.work)
        if error:
            self.skipTest(f"can't remount read-only here ({error})")
        expected = self.record()
        self.stop_fails(self.old_file_kept)
        self.assertIsNone(mount("-o", "remount,bind,rw", self.work))
        self.stop_saves(expected)

    def test_full_disk(self):
        self.mount_over_work("-t", "tmpfs", "-o", "size=256k", "tmpfs", self.work)
        with open(self.macro, "wb") as f:
            f.write(OLD)
        filler = os.path.join(self.work, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        expected = self.record()
        self.stop_fails(self.old_file_kept)
        os.remove(filler)
        self.stop_saves(expected)

    def test_save_clears_away_what_killed_saves_left(self):
        # One left by a save that was killed, one that a save elsewhere still writes and holds.
        stale = os.path.join(self.work, ".macro.json.Kx81qZ")
        held = os.path.join(self.work, ".macro.json.Held01")
        for path in (stale, held):
            with open(path, "wb") as f:
                f.write(b'[\n  {\n    "type": "mo')
        with open(held, "rb") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            expected = self.record()
            self.stop_saves_leaving([os.path.basename(held)], expected)
        self.assertFalse(os.path.exists(stale))

    def test_save_as_root_keeps_the_owner(self):
        # The tests run as root: another user's macro.json, readable by its group only, must
        # stay theirs, not become a root-owned file they can no longer read.
        if os.geteuid() != 0:
            self.skipTest("needs root")
        with open(self.macro, "wb") as f:
            f.write(OLD)
        os.chown(self.macro, 12345, 12345)
        os.chmod(self.macro, 0o640)
        expected = self.record()
        self.stop_saves(expected)
        st = os.stat(self.macro)
        self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), (12345, 12345, 0o640))

    def test_folder_deleted(self):
        with open(self.macro, "wb") as f:
            f.write(OLD)
        expected = self.record()
        shutil.rmtree(self.work)
        self.stop_fails(lambda: self.assertFalse(os.path.exists(self.work)))
        # A folder made again at the same place is where the recording goes.
        os.mkdir(self.work)
        self.stop_saves(expected)


if __name__ == "__main__":
    unittest.main()
