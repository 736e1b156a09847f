# SPDX-License-Identifier: MIT
"""A GTK 3 window with one text view, as an editor has it: the text the input method commits
into it is written to OUT after every change (whole, by rename, so a reader never sees half).

    /usr/bin/python3 ime_gap_gtk_view.py TITLE OUT
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    title, out = sys.argv[1], sys.argv[2]
    window = Gtk.Window(title=title)
    window.set_default_size(500, 200)
    view = Gtk.TextView()
    window.add(view)
    buffer = view.get_buffer()

    def save(_buffer):
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        with open(out + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(out + ".new", out)

    buffer.connect("changed", save)
    save(buffer)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
