"""Kept: the kept calculations on the real programs. Enter keeps, Up and Down bring
calculations back with the draft kept, history.txt keeps them across a restart, the list in a
tall window shows them and takes clicks (its Clear button empties it and history.txt), and
portable mode keeps them for the run only."""
import os

import e2e_support as e2e
from e2e_support import App, Case, run, wait_for, is_glyph_white

NEEDS = ("display",)

LIST_TOP = 110        # the list's separator row at 96 DPI: just below the default window
FIRST_ROW = 116       # the first row's top
ROW = 21
GLYPH = 8             # the compiled-in font's advance at 96 DPI
CLEAR_W = 5 * GLYPH + 12   # the Clear button at the separator's right end, a margin from the edge


def history_path(app):
    """Where the program keeps history.txt: beside remember.state."""
    return os.path.join(os.path.dirname(e2e.state_path(app.folder, app.program)), "history.txt")


def history(app):
    path = history_path(app)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def records(data):
    """The history file's records as (precision, expression, result) tuples, oldest first."""
    lines = data.decode("utf-8").split("\n")
    return [tuple(line.split("\t")[:3]) for line in lines[1:] if line]


class Kept(Case):
    def keep(self, app, expression):
        app.type(expression)
        app.key("Return")

    def expression(self, app, expected):
        self.assertEqual(app.wait_text(expected), expected)

    def test_enter_keeps_up_and_down_recall_and_a_restart_keeps_them(self):
        app = self.launch()
        self.keep(app, "6*7")
        self.keep(app, "1+")            # a message: nothing kept
        app.key("ctrl+a")
        self.keep(app, "1/4")
        app.type("9+")                  # after Enter the whole expression was selected: a draft
        wait_for("both records in history.txt",
                 lambda: history(app) and records(history(app)) == [("50", "6*7", "42"), ("50", "1/4", "0.25")])
        for keys, expected in ((("Up",), "1/4"), (("Up",), "6*7"), (("Up",), "6*7"), (("Down",), "1/4"),
                               (("Down",), "9+"), (("Up", "ctrl+z"), "9+")):
            app.key(*keys)
            self.expression(app, expected)
        # Up and Down in the precision step it, saved as typing would be.
        app.key("shift+Tab", "Up", "Up", "Down")
        wait_for("precision 51 saved", lambda: app.state() and e2e.record(app.state())[5] == 51)
        self.assertEqual(app.close(), 0)

        again = self.launch()
        again.key("Up")
        self.expression(again, "1/4")
        self.assertEqual(records(history(again)), [("50", "6*7", "42"), ("50", "1/4", "0.25")])

    def test_the_list_in_a_tall_window_takes_clicks(self):
        app = self.launch()
        self.keep(app, "6*7")
        app.key("ctrl+a")
        self.keep(app, "1/4")
        run("xdotool", "windowsize", "--sync", app.wid, "500", "200")

        def listed():
            s = app.screen()
            if s.h != 200 or s.at(s.w - 1, LIST_TOP) != e2e.BAND:
                return None
            # Text on both rows: newest first.
            rows = [any(is_glyph_white(s.at(x, y)) for x in range(14, 100) for y in range(top, top + ROW))
                    for top in (FIRST_ROW, FIRST_ROW + ROW)]
            return all(rows) and s
        wait_for("the list under the three lines", listed)
        x, y, _, _ = app.geometry()
        # The arrow over the list, the I-beam over a line.
        for spot_y, shape in ((FIRST_ROW + 10, "left_ptr"), (e2e.EXPRESSION_TOP + 10, "xterm"),
                              (FIRST_ROW + ROW + 10, "left_ptr")):
            run("xdotool", "mousemove", "--sync", str(x + 30), str(y + spot_y))
            wait_for("the pointer %s at row %d" % (shape, spot_y),
                     lambda: e2e.pointer_shape() == shape, timeout=10)
        # The wheel over a list that fits scrolls nothing away: the rows stay where they are.
        run("xdotool", "mousemove", "--sync", str(x + 30), str(y + FIRST_ROW + 10), "click", "5")
        # The second row's expression brings "6*7" back; the first row's result ("1/4 = 0.25",
        # its digits from the seventh character on) goes in at the caret, once for a double
        # click too, which one Ctrl+Z takes back.
        run("xdotool", "mousemove", "--sync", str(x + 20), str(y + FIRST_ROW + ROW + 10), "click", "1")
        self.expression(app, "6*7")
        app.key("End")
        run("xdotool", "mousemove", "--sync", str(x + 14 + 7 * GLYPH), str(y + FIRST_ROW + 10),
            "click", "--repeat", "2", "--delay", "60", "1")
        self.expression(app, "6*70.25")
        app.key("ctrl+z")
        self.expression(app, "6*7")
        # The Clear button empties the list and history.txt; the three lines stay as they are.
        run("xdotool", "mousemove", "--sync", str(x + 500 - 14 - CLEAR_W // 2), str(y + LIST_TOP + 13), "click", "1")
        wait_for("the list gone", lambda: (lambda s: s.h == 200 and s.at(s.w - 1, LIST_TOP) != e2e.BAND)(app.screen()))
        wait_for("history.txt without records", lambda: history(app) is not None and records(history(app)) == [])
        self.expression(app, "6*7")
        self.assertEqual(app.close(), 0)

        # After a restart it stays empty: one new calculation is all Up finds.
        again = self.launch()
        self.keep(again, "2+3")
        again.type("1")
        again.key("Up", "Up", "Down")
        self.expression(again, "1")
        wait_for("the new record alone", lambda: records(history(again)) == [("50", "2+3", "5")])
        self.assertEqual(again.close(), 0)

    def test_portable_mode_keeps_them_for_the_run_only(self):
        app = self.launch(portable=True)
        self.keep(app, "6*7")
        app.type("1")
        app.key("Up")
        self.expression(app, "6*7")
        self.assertEqual(app.close(), 0)
        self.assertIsNone(history(app))
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if n.endswith(".txt") and n != "stdout.txt"), [])
        again = self.launch(portable=True)
        again.key("End", "Up")
        self.expression(again, "100/(40+7)")

    def test_a_directory_named_history_txt_stays_and_stops_nothing(self):
        probe = App(self.folder)
        os.makedirs(history_path(probe))
        app = self.launch()
        self.keep(app, "6*7")
        app.type("1")
        app.key("Up")
        self.expression(app, "6*7")
        self.assertEqual(app.close(), 0)
        self.assertTrue(os.path.isdir(history_path(probe)))
        self.assertEqual(os.listdir(history_path(probe)), [])
