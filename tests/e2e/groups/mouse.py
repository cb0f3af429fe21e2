"""Mouse: clicks, drags, the pointer's shape and undo, at 96 and 144 DPI."""
import os
import time

import e2e_support as e2e
from e2e_support import (App, Case, EXPRESSION_TOP, PRECISION_TOP, RESULT_TOP, SCALED,
                          clipboard_text, dpi_environment, drop_dpi_environment,
                          offer_clipboard, pointer_shape, run, wait_for)

NEEDS = ("display",)


class Mouse(Case):
    """The mouse in the fields and undo, as a user works them with xdotool, at 96 and 144 DPI:
    clicks, drags both ways, Shift+click, double and triple clicks, Ctrl+Z and Ctrl+Y, the
    pointer's shape, and pastes of text with CR LF line ends from another program through
    xclip."""

    ADVANCE = {96: 8, 144: 12}   # the font's advance at each scale

    @classmethod
    def setUpClass(cls):
        cls.env144 = dpi_environment(e2e.EXE, 144)

    @classmethod
    def tearDownClass(cls):
        drop_dpi_environment(cls.env144)

    def start(self, dpi):
        k = SCALED[dpi]
        folder = os.path.join(self.folder, str(dpi))
        os.mkdir(folder)
        app = App(folder, env=self.env144 if dpi == 144 else None, separator_row=k["band"])
        self.apps.append(app)
        app.start()
        return app, k

    def screen_point(self, app, x, y):
        left, top, _, _ = app.geometry()
        return str(left + x), str(top + y)

    def click(self, app, x, y, repeat=1):
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, x, y))
        run("xdotool", "click", "--repeat", str(repeat), "--delay", "60", "1")

    def drag(self, app, start, end):
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, *start))
        run("xdotool", "mousedown", "1")
        # Through a point between, as a hand moves: the program follows the motion.
        middle = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
        for point in (middle, end):
            time.sleep(0.05)
            run("xdotool", "mousemove", "--sync", *self.screen_point(app, *point))
        run("xdotool", "mouseup", "1")

    def copied(self, app, keys):
        """What the clipboard holds after keys (a copy of the focused field's selection)."""
        sentinel = "(before the copy %f)" % time.monotonic()
        offer_clipboard(sentinel)
        app.key(*keys)
        return wait_for("the copy", lambda: (lambda t: t if t not in (None, sentinel) else None)(clipboard_text()))

    def walk(self, dpi):
        app, k = self.start(dpi)
        advance, margin = self.ADVANCE[dpi], k["margin"]
        ey = k["expression_top"] + k["line"] // 2
        ry = k["result_top"] + k["line"] // 2

        def at(offset, dx=1):
            """A column just right of the boundary before offset."""
            return margin + advance * offset + dx

        # A click puts the caret at the boundary nearest the pointer; typing inserts there.
        self.click(app, at(3), ey)
        app.type("9")
        self.assertEqual(app.wait_text("1009/(40+7)"), "1009/(40+7)")
        app.key("ctrl+z")
        self.assertEqual(app.wait_text("100/(40+7)"), "100/(40+7)")
        app.key("ctrl+y")
        self.assertEqual(app.wait_text("1009/(40+7)"), "1009/(40+7)")
        app.key("alt+BackSpace")
        self.assertEqual(app.wait_text("100/(40+7)"), "100/(40+7)")
        app.key("ctrl+shift+z")
        self.assertEqual(app.wait_text("1009/(40+7)"), "1009/(40+7)")
        # A drag leftwards from the end selects "(40+7)"; a double click the word "1009".
        self.drag(app, (at(11), ey), (at(5, dx=-2), ey))
        app.type("7")
        self.assertEqual(app.wait_text("1009/7"), "1009/7")
        self.click(app, at(1, dx=advance // 2), ey, repeat=2)
        app.type("63")
        self.assertEqual(app.wait_text("63/7"), "63/7")
        # A triple click selects the line; undo brings back what the typing replaced.
        self.click(app, at(2), ey, repeat=3)
        app.type("1/8")
        self.assertEqual(app.wait_text("1/8"), "1/8")
        app.key("ctrl+z")
        self.assertEqual(app.wait_text("63/7"), "63/7")
        app.key("ctrl+y")
        self.assertEqual(app.wait_text("1/8"), "1/8")
        # The result takes a double click: its digits after the point, copied.
        self.click(app, at(3, dx=advance // 2), ry, repeat=2)
        self.assertEqual(self.copied(app, ["ctrl+c"]), "125")
        # A drag rightwards selects "1/"; Shift+click extends from the caret to the pointer.
        self.drag(app, (at(0), ey), (at(2, dx=-2), ey))
        app.type("3")
        self.assertEqual(app.wait_text("38"), "38")
        self.click(app, at(1), ey)
        run("xdotool", "keydown", "shift")
        self.click(app, at(2), ey)
        run("xdotool", "keyup", "shift")
        app.type("58")
        self.assertEqual(app.wait_text("358"), "358")
        # A press between the lines changes nothing: the caret stays where the keys put it.
        app.key("Home", "Right")
        self.click(app, at(1), k["band"] + 2)
        app.type("0")
        self.assertEqual(app.wait_text("3058"), "3058")
        app.key("Tab")
        self.assertEqual(app.wait_text("3058"), "3058")
        app.kill()

    def test_mouse_and_undo_at_96_dpi(self):
        self.walk(96)

    def test_mouse_and_undo_at_144_dpi(self):
        self.walk(144)

    def test_the_pointer_is_the_i_beam_over_the_lines(self):
        app, k = self.start(96)
        spots = [("the expression", 100, EXPRESSION_TOP + 10, "xterm"), ("the band below it", 100, 32, "left_ptr"),
                 ("the result", 400, RESULT_TOP + 10, "xterm"), ("the label", 20, PRECISION_TOP + 10, "left_ptr"),
                 ("the precision", 200, PRECISION_TOP + 10, "xterm")]
        for what, x, y, shape in spots:
            run("xdotool", "mousemove", "--sync", *self.screen_point(app, x, y))
            self.assertEqual(wait_for("the pointer over %s" % what,
                                      lambda: (lambda n: n if n == shape else None)(pointer_shape()), timeout=10),
                             shape, what)
        # During a drag the I-beam stays, also off the lines.
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, 100, EXPRESSION_TOP + 10))
        run("xdotool", "mousedown", "1")
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, 100, 40))
        time.sleep(0.3)
        self.assertEqual(pointer_shape(), "xterm")
        run("xdotool", "mouseup", "1")
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, 101, 40))
        wait_for("the arrow after the drag", lambda: pointer_shape() == "left_ptr", timeout=10)

    def test_a_spreadsheet_cell_with_cr_lf_pastes_as_its_number(self):
        app, _ = self.start(96)
        offer_clipboard("123\r\n")
        app.key("ctrl+a", "ctrl+v")
        app.key("Tab")
        self.assertEqual(app.wait_text("123"), "123")
        # A lone CR stays, and is still no character of an expression.
        app.key("shift+Tab")
        offer_clipboard("1\r2")
        app.key("ctrl+a", "ctrl+v")
        app.key("Tab")
        self.assertEqual(app.wait_text("Invalid character."), "Invalid character.")
        app.key("shift+Tab", "ctrl+z", "Tab")
        self.assertEqual(app.wait_text("123"), "123")
