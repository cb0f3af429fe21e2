"""FirstRun: the window's title, size and place, and the first result."""

from e2e_support import Case, P50, SCREEN_H, SCREEN_W, TITLE, run

NEEDS = ("display",)


class FirstRun(Case):
    def test_window_and_first_result(self):
        app = self.launch()
        self.assertEqual(run("xdotool", "getwindowname", app.wid).strip(), TITLE)
        x, y, w, h = app.geometry()
        self.assertEqual((w, h), (500, 110))
        # Centred by the outer frame: the client's centre sits on the screen's centre
        # horizontally and just below it (the caption is above the client area).
        self.assertLessEqual(abs(x + w // 2 - SCREEN_W // 2), 1, (x, y))
        self.assertTrue(0 <= y + h // 2 - SCREEN_H // 2 <= 40, (x, y))
        self.assertEqual(P50, "2.12765957446808510638297872340425531914893617021276")
        self.assertEqual(app.wait_text("100/(40+7)"), "100/(40+7)")
        app.key("Tab")
        self.assertEqual(app.wait_text(P50), P50)
        # Placing and showing the window saved nothing, nor did edits outside the precision.
        self.assertIsNone(app.state())
        app.key("Tab")
        self.assertEqual(app.wait_text("50"), "50")
