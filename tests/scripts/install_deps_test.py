# SPDX-License-Identifier: MIT
"""scripts/install-deps.sh while another package manager holds a package lock: it says so once,
waits until the lock is free, then installs and succeeds, where it used to fail at once.

The real apt-get, apt-config, dpkg-query and lslocks run, each on a private state of its own
made here: apt through APT_CONFIG (its own empty sources, lists, cache and dpkg status, and none
of the system's configuration), dpkg-query through DPKG_ADMINDIR. Nothing of the system's
package state is read for the install or touched. dpkg-query finds none of the group's packages,
so the script goes on to apt; apt's own status has them installed already, so its install has
nothing to do once it has its locks."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "install-deps.sh")
GROUP = "fuzz"  # a small group
with open(SCRIPT) as f:
    PACKAGES = re.search(r'\[' + GROUP + r'\]="([^"]*)"', f.read()).group(1).split()
HOLD_SECONDS = 4
WAIT_MESSAGE = "Another package manager is running"

# Holds an fcntl lock on a file, as apt and dpkg take theirs, for a while; says when it has it.
HOLDER = """
import fcntl, sys, time
with open(sys.argv[1], "a") as f:
    fcntl.lockf(f, fcntl.LOCK_EX)
    print("locked", flush=True)
    time.sleep(float(sys.argv[2]))
"""


class PrivateApt:
    def __init__(self, root):
        self.root = root
        for d in ("dpkg/updates", "dpkg/info", "dpkg-empty", "lists/partial",
                  "cache/archives/partial", "state", "log", "etc/sources.list.d",
                  "etc/apt.conf.d", "etc/preferences.d", "etc/trusted.gpg.d"):
            os.makedirs(os.path.join(root, d))
        with open(self.path("dpkg/status"), "w") as f:
            for name in PACKAGES:
                f.write(f"Package: {name}\nStatus: install ok installed\nPriority: optional\n"
                        f"Architecture: all\nVersion: 1.0\nMaintainer: Test <test@invalid>\n"
                        f"Description: already there\n\n")
        open(self.path("dpkg-empty/status"), "w").close()
        open(self.path("etc/sources.list"), "w").close()
        settings = {
            "Dir::State::status": "dpkg/status", "Dir::State::Lists": "lists/",
            "Dir::State": "state/", "Dir::Cache": "cache/", "Dir::Log": "log/",
            "Dir::Etc::sourcelist": "etc/sources.list", "Dir::Etc::sourceparts": "etc/sources.list.d",
            "Dir::Etc::parts": "etc/apt.conf.d", "Dir::Etc::main": "etc/apt.conf",
            "Dir::Etc::preferences": "etc/preferences", "Dir::Etc::preferencesparts": "etc/preferences.d",
            "Dir::Etc::trusted": "etc/trusted.gpg", "Dir::Etc::trustedparts": "etc/trusted.gpg.d",
        }
        with open(self.path("apt.conf"), "w") as f:
            for key, value in settings.items():
                f.write(f'{key} "{self.path(value)}";\n')
        self.env = dict(os.environ, APT_CONFIG=self.path("apt.conf"),
                        DPKG_ADMINDIR=self.path("dpkg-empty"), LC_ALL="C")

    def path(self, relative):
        return os.path.join(self.root, relative)


class InstallDepsWaitsForLocksTest(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("the script asks sudo for apt when not root")
        self.tmp = tempfile.TemporaryDirectory(prefix="keyloom-install-deps-")
        self.addCleanup(self.tmp.cleanup)
        self.apt = PrivateApt(self.tmp.name)

    def install_while_held(self, lock):
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, self.apt.path(lock),
                                   str(HOLD_SECONDS)], stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), "locked")
        run = subprocess.run(["bash", SCRIPT, GROUP], env=self.apt.env, capture_output=True,
                             text=True, timeout=60)
        holder_done = holder.poll() is not None
        output = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, output)
        self.assertEqual(output.count(WAIT_MESSAGE), 1, output)
        self.assertIn("Installing: " + " ".join(PACKAGES), output)
        self.assertTrue(holder_done, "the install went on before the lock was free")

    def test_waits_for_the_package_lists_lock(self):
        # apt-get update takes it, and doesn't wait for it by itself.
        self.install_while_held("lists/lock")

    def test_waits_for_the_dpkg_frontend_lock(self):
        self.install_while_held("dpkg/lock-frontend")

    def test_nothing_held_nothing_said(self):
        run = subprocess.run(["bash", SCRIPT, GROUP], env=self.apt.env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn(WAIT_MESSAGE, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
