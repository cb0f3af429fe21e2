"""HugeWindow: a window made larger from outside than any framebuffer (23,171 x 23,171 pixels,
just past 2^31 bytes) is drawn up to the bound, and the program lives on (natively the
sanitized build, where SDL asked for a negative surface size)."""
import e2e_support as e2e
from e2e_support import Case, BAND, EXPRESSION_TOP, run, wait_for

NEEDS = ("display",)


class HugeWindow(Case):
    def test_a_window_past_the_framebuffer_bound_is_drawn_up_to_it(self):
        app = self.launch()
        x, y, w, h = app.geometry()
        # 23,171 squared pixels are just past 2^31 bytes.
        run("xdotool", "windowsize", app.wid, "23171", "23171")
        wait_for("the huge window", lambda: app.geometry()[2:] == (23171, 23171), timeout=30)
        app.key("End")
        app.type("+1")
        # The part on the screen is drawn, from the window's top-left corner.
        wait_for("a frame of the huge window", lambda: (lambda s: s.at(s.w - 1, 0) == BAND and
                                                        s.has_caret(EXPRESSION_TOP))(app.screen()),
                 timeout=60)
        self.assertIsNone(app.process.poll(), "the program ended")
        run("xdotool", "windowsize", app.wid, str(w), str(h))
        wait_for("the first size", lambda: app.geometry()[2:] == (w, h), timeout=30)
        app.wait_frame()
        app.key("Tab")
        expected = e2e.quotient(147, 47, 50)   # 100/(40+7)+1
        self.assertEqual(app.wait_text(expected), expected)
        self.assertEqual(app.close(), 0)
