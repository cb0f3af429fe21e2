"""Portable: portable mode writes nothing; a missing font.otf still draws."""
import os

import e2e_support as e2e
from e2e_support import (Case, BAND, LINE_HEIGHT, RESULT_TOP, SEPARATOR, is_glyph_white,
                          program_name, quotient, run, wait_for)

NEEDS = ("display",)


class Portable(Case):
    def test_no_state_file_and_the_compiled_in_font(self):
        # No font.otf in the folder: glyphs can only come from the compiled-in font.
        app = self.launch(portable=True, font=False)
        screen = app.wait_frame()
        self.assertGreater(sum(is_glyph_white(p) for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT)
                               for p in screen.row(y)), 20, "no glyphs in the result line")
        run("xdotool", "windowmove", "--sync", app.wid, "400", "300")
        wait_for("the window to move", lambda: app.geometry()[:2] == (400, 300))
        app.key("Tab", "Tab")
        app.type("9")
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text(quotient(100, 47, 9)), quotient(100, 47, 9))
        self.assertEqual(app.close(), 0)
        # Nothing written: no state file beside the exe, no state directory made.
        self.assertEqual(sorted(os.listdir(self.folder)), sorted([program_name(e2e.EXE, portable=True), "stdout.txt"]))

    def test_missing_font_file_still_draws_and_answers(self):
        app = self.launch(font=False)
        screen = app.wait_frame()
        self.assertEqual(screen.at(0, 0), BAND)
        self.assertEqual(screen.at(499, 37), SEPARATOR)
        app.type("2*21")
        app.key("Tab")
        self.assertEqual(app.wait_text("42"), "42")
