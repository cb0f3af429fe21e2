"""Pixels: the band, the separator, the glyphs and the focus marks, pixel by pixel."""
import struct

from e2e_support import (Case, BAND, BLACK, EXPRESSION_TOP, LINE_HEIGHT, PRECISION_TOP,
                          RESULT_TOP, SEPARATOR, is_glyph_white, run, wait_for)

NEEDS = ("display",)


class Pixels(Case):
    def test_band_separator_glyphs_and_focus_marks(self):
        app = self.launch()
        s = app.wait_frame()
        self.assertEqual((s.w, s.h), (500, 110))
        # The band over rows 0 to 36 (right of the text), the separator on row 37, black below.
        for y in range(0, 37):
            self.assertEqual(set(s.row(y, 200)), {BAND}, "band row %d" % y)
        self.assertEqual(set(s.row(37)), {SEPARATOR})
        for y in (38, 46, 109):
            self.assertEqual(set(s.row(y)), {BLACK}, "background row %d" % y)
        # White glyphs where the texts are, grey levels only (white text, white selection).
        for top in (RESULT_TOP, PRECISION_TOP):
            pixels = [p for y in range(top, top + LINE_HEIGHT) for p in s.row(y)]
            self.assertGreater(sum(map(is_glyph_white, pixels)), 20, "glyphs at row %d" % top)
            self.assertTrue(all(p[0] == p[1] == p[2] for p in pixels))
        self.assertGreater(sum(is_glyph_white(p) for y in range(8, 29) for p in s.row(y, 14, 100)), 20)
        # The selection (and no other mark) only in the focused field.
        marks = lambda s: (s.has_selection(EXPRESSION_TOP, BAND), s.has_selection(RESULT_TOP, BLACK),
                           s.has_selection(PRECISION_TOP, BLACK), s.has_caret(EXPRESSION_TOP),
                           s.has_caret(RESULT_TOP), s.has_caret(PRECISION_TOP))
        self.assertEqual(marks(s), (True, False, False, False, False, False))
        app.key("Tab")
        wait_for("the selection in the result field",
                 lambda: marks(app.screen()) == (False, True, False, False, False, False))
        app.key("Tab")
        wait_for("the selection in the precision field",
                 lambda: marks(app.screen()) == (False, False, True, False, False, False))
        app.key("End")
        wait_for("the caret in the precision field",
                 lambda: marks(app.screen()) == (False, False, False, False, False, True))
        app.key("Tab", "End")
        wait_for("the caret in the expression field",
                 lambda: marks(app.screen()) == (False, False, False, True, False, False))
        # A resize keeps the layout and stretches the band and separator.
        run("xdotool", "windowsize", "--sync", app.wid, "700", "140")
        s = wait_for("the resized frame", lambda: (lambda s: s if (s.w, s.h) == (700, 140)
                     and s.at(699, 0) == BAND and s.at(699, 37) == SEPARATOR else None)(app.screen()))
        self.assertEqual(set(s.row(37)), {SEPARATOR})
        self.assertTrue(s.has_caret(EXPRESSION_TOP))
        wait_for("the new size to be saved",
                 lambda: (app.state() or b"")[12:20] == struct.pack("<2i", 700, 140))
