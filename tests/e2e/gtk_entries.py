#!/usr/bin/python3
"""The control for the Orca group (tests/e2e/groups/orca.py): a GTK window with three
labelled entries, as a toolkit's own fields, for the same steps a screen reader user takes in
Tallywick. The first holds EXPRESSION (wholly selected, as Tallywick starts), the second, read
only, RESULT, the third 50.
Prints the first entry's text as a line of its own each time it changes.

Usage: gtk_entries.py TITLE EXPRESSION RESULT
Needs Debian's python3 with python3-gi and gir1.2-gtk-3.0.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main(title, expression, result):
    window = Gtk.Window(title=title)
    window.connect("destroy", Gtk.main_quit)
    grid = Gtk.Grid(column_spacing=6, row_spacing=6)
    window.add(grid)
    for row, (name, text, editable) in enumerate((("Expression", expression, True), ("Result", result, False),
                                                   ("Precision", "50", True))):
        label = Gtk.Label(label=name)
        entry = Gtk.Entry(text=text, editable=editable, width_chars=30)
        label.set_mnemonic_widget(entry)
        if row == 0:
            entry.connect("changed", lambda e: print(e.get_text(), flush=True))
        grid.attach(label, 0, row, 1, 1)
        grid.attach(entry, 1, row, 1, 1)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(*sys.argv[1:4])
