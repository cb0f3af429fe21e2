"""Precision: the typed precision, saved and restored with the window's place."""
import os
import struct

from e2e_support import Case, quotient, record, run, state_path, wait_for

NEEDS = ("display",)


class Precision(Case):
    def test_typed_precision_changes_the_quotient_and_is_saved(self):
        app = self.launch()
        app.key("Tab", "Tab")
        app.type("5")
        x, y, w, h = app.geometry()
        data = wait_for("remember.state with precision 5",
                        lambda: (lambda d: d if d and len(d) == 24 and record(d)[5] == 5 else None)(app.state()))
        self.assertEqual(record(data), (1, x, y, w, h, 5))
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text("2.12765"), "2.12765")
        # Not a number: the digits count, the rest is skipped; a leading '-' gives 0.
        app.key("Tab")
        app.type("1x2")
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text(quotient(100, 47, 12)), quotient(100, 47, 12))
        app.key("Tab")
        app.type("-3")
        wait_for("precision 0 saved", lambda: (app.state() or b"")[20:24] == struct.pack("<i", 0))
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text("2"), "2")

    def test_restart_restores_position_and_precision(self):
        app = self.launch()
        run("xdotool", "windowmove", "--sync", app.wid, "300", "200")
        wait_for("the move to be saved",
                 lambda: (app.state() or b"")[4:12] == struct.pack("<2i", 300, 200))
        app.key("Tab", "Tab")
        app.type("7")
        wait_for("precision 7 saved", lambda: (app.state() or b"")[20:24] == struct.pack("<i", 7))
        self.assertEqual(app.close(), 0)

        again = self.launch()
        self.assertEqual(again.geometry(), (300, 200, 500, 110))
        again.key("Tab", "Tab")
        self.assertEqual(again.wait_text("7"), "7")
        again.key("Tab", "Tab")
        self.assertEqual(again.wait_text("2.1276595"), "2.1276595")

    def test_saved_settings_and_a_longer_file(self):
        path = state_path(self.folder)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(struct.pack("<6i", 1, 200, 150, 320, 100, 8) + b"TRAILING")
        app = self.launch()
        # NOTE: not 100 x 100: the system widens a window below its minimum tracking width.
        self.assertEqual(app.geometry(), (200, 150, 320, 100))
        app.key("Tab")
        self.assertEqual(app.wait_text("2.12765957"), "2.12765957")
        app.key("Tab")
        app.type("3")
        wait_for("precision 3 saved", lambda: (app.state() or b"")[20:24] == struct.pack("<i", 3))
        self.assertEqual(app.state(), struct.pack("<6i", 1, 200, 150, 320, 100, 3) + b"TRAILING")
