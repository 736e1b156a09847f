#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks of what users install: the Debian package and the Windows release.

    KEYLOOM_DEB=path/keyloom_VERSION_amd64.deb KEYLOOM_WIN32_BUILD=build-win32 \\
        /usr/bin/python3 tests/package/test_package.py

The Windows checks need the cross build (scripts/package.sh win64); with KEYLOOM_SKIP_WIN32 set
they are skipped. Starting the unpacked program uses a private Xvfb of the test's own.
"""
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from private_desktop import PrivateDesktop, wait_for  # noqa: E402

ICON_SIZES = (16, 32, 48, 64, 128, 256)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(keyloom VERSION ([0-9.]+)", f.read()).group(1)


VERSION = project_version()


def run(*argv, **kw):
    return subprocess.run(list(argv), capture_output=True, text=True, **kw)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def is_record_red(argb):
    r, g, b = (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF
    return r > 180 and g < 100 and b < 100


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = os.environ.get("KEYLOOM_DEB") or os.path.join(
            ROOT, "build-package", f"keyloom_{VERSION}_amd64.deb")
        if not os.path.isfile(cls.deb):
            raise AssertionError(f"no package at {cls.deb}: build it with scripts/package.sh deb")
        cls.tmp = tempfile.TemporaryDirectory(prefix="keyloom-deb-")
        cls.root = cls.tmp.name
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name, check=True).stdout.strip()

    def test_file_name_and_control_fields(self):
        self.assertEqual(os.path.basename(self.deb), f"keyloom_{VERSION}_amd64.deb")
        info = run("dpkg-deb", "--info", self.deb, check=True).stdout
        expected = {"Package": "keyloom", "Version": VERSION, "Architecture": "amd64",
                    "Section": "utils", "Priority": "optional"}
        for name, value in expected.items():
            self.assertEqual(self.field(name), value, name)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        summary, _, long = self.field("Description").partition("\n")
        self.assertRegex(summary, r"^\S.{9,79}$", "a short description")
        self.assertGreater(len(long.split("\n")), 2, "and a long one")
        self.assertIn("Depends:", info)

    def test_depends_come_from_the_binary_and_name_the_fonts(self):
        depends = {re.match(r"\s*([^\s(]+)\s*(\(.*\))?", d).group(1): d.strip()
                   for d in self.field("Depends").split(",")}
        for lib in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libxtst6", "libx11-6",
                    "libxkbcommon0", "libsimdjson14", "libc6", "libstdc++6", "libevdev2",
                    "libwayland-client0"):
            self.assertIn(lib, depends)
        # dpkg-shlibdeps gives the versions the binary needs.
        self.assertRegex(depends["libqt6widgets6"], r"\(>= 6\.")
        self.assertRegex(depends["libc6"], r"\(>= 2\.")
        self.assertIn("fonts-nanum", depends)
        self.assertIn("qt6-wayland", depends)

    def test_contents(self):
        listing = run("dpkg-deb", "--contents", self.deb, check=True).stdout
        paths = {line.split()[-1] for line in listing.splitlines()}
        wanted = ["./usr/bin/keyloom", "./usr/share/applications/keyloom.desktop",
                  "./usr/share/icons/hicolor/scalable/apps/keyloom.svg",
                  "./usr/share/doc/keyloom/copyright", "./usr/share/doc/keyloom/changelog.gz",
                  "./usr/share/man/man1/keyloom.1.gz",
                  "./usr/lib/udev/rules.d/70-keyloom-uinput.rules",
                  "./usr/lib/modules-load.d/keyloom.conf",
                  "./usr/share/gnome-shell/extensions/keyloom-pointer@keyloom/metadata.json",
                  "./usr/share/gnome-shell/extensions/keyloom-pointer@keyloom/extension.js"]
        wanted += [f"./usr/share/icons/hicolor/{n}x{n}/apps/keyloom.png" for n in ICON_SIZES]
        for path in wanted:
            self.assertIn(path, paths)
        self.assertTrue([p for p in paths if re.fullmatch(
            r"\./usr/share/metainfo/[a-z0-9]+(\.[A-Za-z0-9_]+){2,}\.metainfo\.xml", p)])
        for n in ICON_SIZES:
            png = f"{self.usr}/share/icons/hicolor/{n}x{n}/apps/keyloom.png"
            self.assertEqual(png_size(png), (n, n), png)
        self.assertTrue(os.access(f"{self.usr}/bin/keyloom", os.X_OK))

    def test_lintian_reports_no_errors_or_warnings(self):
        r = run("lintian", "--no-tag-display-limit", self.deb)
        tags = [line for line in r.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(tags, [], r.stdout)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_desktop_entry_validates_and_names_the_installed_icon(self):
        entry = f"{self.usr}/share/applications/keyloom.desktop"
        r = run("desktop-file-validate", entry)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        with open(entry) as f:
            keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(keys["Icon"], "keyloom")
        self.assertEqual(keys["Exec"], "keyloom")
        self.assertTrue(os.path.exists(f"{self.usr}/bin/{keys['Exec']}"))

    def test_metainfo_validates_and_carries_the_release(self):
        (metainfo,) = glob.glob(f"{self.usr}/share/metainfo/*.metainfo.xml")
        r = run("appstreamcli", "validate", "--no-net", "--explain", metainfo)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotRegex(r.stdout, r"(?m)^[EW]:", r.stdout)
        with open(metainfo) as f:
            text = f.read()
        app_id = re.search(r"<id>([^<]+)</id>", text).group(1)
        self.assertEqual(os.path.basename(metainfo), app_id + ".metainfo.xml")
        self.assertRegex(text, rf'<release version="{re.escape(VERSION)}" '
                               r'date="\d{4}-\d\d-\d\d"')
        self.assertIn("<project_license>MIT</project_license>", text)
        self.assertIn('<p xml:lang="ko">', text)
        self.assertIn("<content_rating", text)
        self.assertIn("<screenshot", text)
        self.assertIn("<launchable type=\"desktop-id\">keyloom.desktop</launchable>", text)

    def test_copyright_is_machine_readable_and_mit(self):
        with open(f"{self.usr}/share/doc/keyloom/copyright") as f:
            text = f.read()
        self.assertTrue(text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(text, r"(?m)^Files: \*\nCopyright: 2026 The Keyloom developers\n"
                               r"License: Expat$")
        self.assertIn("Permission is hereby granted, free of charge", text)

    def test_unpacked_program_shows_its_window_with_the_icon(self):
        from Xlib import X, display as xdisplay

        with PrivateDesktop() as desktop, tempfile.TemporaryDirectory() as work:
            # Nowhere an icon theme would find keyloom's icon: it must come from the package.
            desktop.env["XDG_DATA_DIRS"] = os.path.join(desktop.tmp, "no-data")
            proc = desktop.start([f"{self.usr}/bin/keyloom"], cwd=work)
            window = desktop.find_window("^Keyloom$", timeout=20)
            self.assertIsNotNone(window, "the Keyloom window did not appear")
            self.assertIsNone(proc.poll())

            x = xdisplay.Display(desktop.env["DISPLAY"])
            try:
                atom = x.intern_atom("_NET_WM_ICON")
                w = x.create_resource_object("window", window)
                prop = wait_for(lambda: w.get_full_property(atom, X.AnyPropertyType), 5)
                self.assertIsNotNone(prop, "the window has no icon")
                data = list(prop.value)
            finally:
                x.close()
            # One or more images, each width, height, then ARGB pixels row by row; the record
            # dot sits a little above the middle of each.
            sizes = []
            while data:
                width, height = data[0], data[1]
                pixels = data[2:2 + width * height]
                self.assertEqual(len(pixels), width * height)
                self.assertTrue(is_record_red(pixels[(height * 116 // 256) * width + width // 2]),
                                f"{width}x{height} icon is not Keyloom's")
                sizes.append((width, height))
                data = data[2 + width * height:]
            self.assertTrue(sizes)


class WindowsRelease(unittest.TestCase):
    """The release zip, and the keyloom.exe in it as users get it."""

    @classmethod
    def setUpClass(cls):
        if os.environ.get("KEYLOOM_SKIP_WIN32"):
            raise unittest.SkipTest("KEYLOOM_SKIP_WIN32 is set")
        build = os.environ.get("KEYLOOM_WIN32_BUILD") or os.path.join(ROOT, "build-win32")
        cls.zip = os.path.join(build, f"keyloom-{VERSION}-win64.zip")
        if not os.path.isfile(cls.zip):
            raise AssertionError(f"no {cls.zip}: build it with scripts/package.sh win64")
        cls.tmp = tempfile.TemporaryDirectory(prefix="keyloom-zip-")
        with zipfile.ZipFile(cls.zip) as z:
            cls.names = set(z.namelist())
            z.extractall(cls.tmp.name)
        cls.top = os.path.join(cls.tmp.name, f"keyloom-{VERSION}-win64")
        cls.exe = os.path.join(cls.top, "keyloom.exe")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def read(self, name):
        with open(os.path.join(self.top, name), encoding="utf-8") as f:
            return f.read()

    def test_zip_holds_the_program_its_licences_and_a_readme(self):
        top = f"keyloom-{VERSION}-win64/"
        self.assertEqual(self.names, {top + n for n in (
            "keyloom.exe", "LICENSE.txt", "THIRD-PARTY.txt", "README.txt")})
        self.assertIn(f"Keyloom {VERSION}", self.read("README.txt"))
        notice = self.read("THIRD-PARTY.txt")
        for part in ("simdjson", "MinGW-w64", "winpthreads", "GCC RUNTIME LIBRARY EXCEPTION",
                     "Apache License"):
            self.assertIn(part, notice)
        self.assertIn("Copyright (c) 2026 The Keyloom developers", self.read("LICENSE.txt"))

    def test_exe_carries_icon_manifest_and_version_resources(self):
        dump = run("x86_64-w64-mingw32-objdump", "-p", self.exe, check=True).stdout
        # The resource directory's first level, one entry per type.
        types = {int(n, 16) for n in re.findall(r"(?m)^[0-9a-f]+   Entry: ID: 0x([0-9a-f]+),", dump)}
        rt_icon, rt_group_icon, rt_version, rt_manifest = 3, 14, 16, 24
        self.assertEqual(types, {rt_icon, rt_group_icon, rt_version, rt_manifest}, dump[-3000:])

        with open(self.exe, "rb") as f:
            image = f.read()

        def utf16(text):
            return text.encode("utf-16-le")

        for key, value in (("ProductName", "Keyloom"), ("ProductVersion", VERSION),
                           ("FileVersion", VERSION), ("OriginalFilename", "keyloom.exe"),
                           ("CompanyName", "The Keyloom developers")):
            self.assertRegex(image, re.escape(utf16(key)) + b"(\x00\x00)+" +
                             re.escape(utf16(value)) + b"\x00\x00", key)
        major, minor, patch = (int(n) for n in VERSION.split("."))
        fixed = struct.pack("<IIIIII", 0xFEEF04BD, 0x00010000, (major << 16) | minor,
                            patch << 16, (major << 16) | minor, patch << 16)
        self.assertIn(fixed, image, "VS_FIXEDFILEINFO with the project's version")

    def test_icon_holds_every_size_of_keyloom_s_drawing(self):
        with tempfile.TemporaryDirectory() as tmp:
            ico = os.path.join(tmp, "keyloom.ico")
            subprocess.run(["wrestool", "-x", "-t", "14", "-o", ico, self.exe], check=True)
            listing = run("icotool", "-l", ico, check=True).stdout
            sizes = sorted(int(w) for w in re.findall(r"--width=(\d+)", listing))
            self.assertEqual(sizes, list(ICON_SIZES), listing)
            subprocess.run(["icotool", "-x", "-w", "32", "-o", tmp, ico], check=True)
            (png,) = glob.glob(os.path.join(tmp, "*32x32*.png"))
            self.assertEqual(png_size(png), (32, 32))


if __name__ == "__main__":
    unittest.main(verbosity=2)
