"""Dpi: the window, glyphs and rows at 150 % and 200 %."""
import os
import sys
import time

import e2e_support as e2e
from e2e_support import (App, Case, BAND, BLACK, SCALED, SCREEN_W, SEPARATOR, dpi_environment,
                          drop_dpi_environment, wait_for)

NEEDS = ("display",)


class Dpi(Case):
    """The program on displays of 150 % and 200 %, each a Wine prefix of its own."""

    @classmethod
    def setUpClass(cls):
        cls.envs = {}
        started = time.monotonic()
        for dpi in (144, 192):
            cls.envs[dpi] = dpi_environment(e2e.EXE, dpi)
        cls.prefix_seconds = time.monotonic() - started

    @classmethod
    def tearDownClass(cls):
        for env in cls.envs.values():
            drop_dpi_environment(env)

    def measure(self, dpi):
        """Starts the program at dpi in a fresh folder and measures its first frame."""
        k = SCALED[dpi]
        folder = os.path.join(self.folder, str(dpi))
        os.mkdir(folder)
        app = App(folder, env=self.envs.get(dpi), separator_row=k["band"])
        self.apps.append(app)
        app.start()
        x, y, w, h = app.geometry()
        self.assertEqual((w, h), k["client"], "client size at %d DPI" % dpi)
        self.assertLessEqual(abs(x + w // 2 - SCREEN_W // 2), 1, (dpi, x, y))
        app.key("Tab")   # the expression loses its selection: only its glyphs are left
        s = wait_for("the result's selection at %d DPI" % dpi,
                     lambda: (lambda s: s if s.has_selection(k["result_top"], BLACK)
                              else None)(app.screen()))
        # The band, the separator just below it, black below that.
        for row in (0, k["band"] - 1):
            self.assertEqual(set(s.row(row, w // 2)), {BAND}, "band row %d at %d DPI" % (row, dpi))
        self.assertEqual(set(s.row(k["band"])), {SEPARATOR}, "separator at %d DPI" % dpi)
        self.assertEqual(set(s.row(k["band"] + 1)), {BLACK})
        self.assertEqual(set(s.row(h - 1)), {BLACK})
        ink = s.ink_rows(0, k["band"], k["margin"], BAND)
        self.assertTrue(ink, "no glyphs in the expression at %d DPI" % dpi)
        columns = [x for x in range(w) if any(s.at(x, y) != BAND for y in ink)]
        return app, s, dict(top=ink[0], height=ink[-1] - ink[0] + 1, left=columns[0],
                            width=columns[-1] - columns[0] + 1)

    def test_client_size_glyphs_and_rows_scale(self):
        app, _, base = self.measure(96)
        app.kill()
        for dpi, factor in ((144, 1.5), (192, 2.0)):
            app, s, got = self.measure(dpi)
            k = SCALED[dpi]
            # Glyph boxes are rounded outwards to whole pixels at either size: up to a pixel at
            # each edge of the scaled box and of the 96-DPI one times the factor.
            slack = 1 + factor
            self.assertLessEqual(abs(got["height"] - factor * base["height"]), slack, (dpi, got, base))
            self.assertLessEqual(abs(got["top"] - factor * base["top"]), slack, (dpi, got, base))
            self.assertLessEqual(abs(got["left"] - factor * base["left"]), slack, (dpi, got, base))
            # Advances are whole pixels of the scaled font (12 and 17 where 8 x 1.5 and 8 x 2
            # would be 12 and 16).
            self.assertLessEqual(abs(got["width"] / base["width"] - factor), 0.15, (dpi, got, base))
            # The caret at the expression's end: as tall as a line, as wide as scaled.
            app.key("shift+Tab", "End")
            wait_for("the caret at %d DPI" % dpi,
                     lambda: app.screen().carets(k["expression_top"], k["line"], k["caret"]))
            app.kill()
        print("\nDpi: the two prefixes took %.2f s to make" % self.prefix_seconds, file=sys.stderr)
