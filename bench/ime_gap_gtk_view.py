# SPDX-License-Identifier: MIT
"""A GTK 3 window with one text view, as an editor has it: the text the input method commits
into it is written to OUT once it has not changed for 200 ms (whole, by rename, so a reader
never sees half). Writing while keys still come would stall the window whenever the disk is
busy, and a stalled window lets keys overtake the text it is yet to take in.

    /usr/bin/python3 ime_gap_gtk_view.py TITLE OUT
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    title, out = sys.argv[1], sys.argv[2]
    window = Gtk.Window(title=title)
    window.set_default_size(500, 200)
    # A line of Latin text above the view, as an editor's menu bar has: the window has drawn
    # Latin letters before the first one is typed, as in an editor.
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(Gtk.Label(label="File Edit View"), False, False, 0)
    view = Gtk.TextView()
    box.pack_start(view, True, True, 0)
    window.add(box)
    buffer = view.get_buffer()

    pending = []

    def save():
        pending.clear()
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        with open(out + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(out + ".new", out)
        return GLib.SOURCE_REMOVE

    def changed(_buffer):
        if pending:
            GLib.source_remove(pending.pop())
        pending.append(GLib.timeout_add(200, save))

    buffer.connect("changed", changed)
    save()
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
