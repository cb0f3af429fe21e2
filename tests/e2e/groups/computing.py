"""Computing: long evaluations run beside the window, which keeps answering."""
import os
import struct
import time

from e2e_support import (Case, LINE_HEIGHT, LONG_PRECISION, RESULT_TOP, clipboard_text,
                          offer_clipboard, wait_for)

NEEDS = ("display",)


def sevenths_squared(precision):
    """(1/7)*(1/7) as the calculator prints it: the quotient cut to 1 + precision significant
    digits, then squared exactly."""
    import decimal
    context = decimal.Context(prec=1 + precision, rounding=decimal.ROUND_DOWN)
    q = context.divide(decimal.Decimal(1), decimal.Decimal(7))
    exact = decimal.Context(prec=2 * (1 + precision) + 10).multiply(q, q)
    return format(exact, "f").rstrip("0")


def result_line_levels(screen, x0=0):
    """The brightest grey of the result line's glyphs from column x0 on, and how many pixels
    are lit at all."""
    pixels = [p[0] for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT) for p in screen.row(y, x0)]
    return max(pixels), sum(1 for v in pixels if v > 0x30)


def shows_computing(screen):
    """The computing state: text on the result line, all of it dimmed to at most half white
    (right of where the caret stands when the result field has the focus)."""
    brightest, lit = result_line_levels(screen, 18)
    return lit > 20 and brightest <= 0x80


# A product of two quotients of this many digits: about a second of work, then a result.
SQUARE_PRECISION = 5000000


class Computing(Case):
    """Long evaluations run beside the window: it keeps answering and shows that it computes.
    Each check starts a long evaluation of its own and looks afterwards that it was still
    running, so that the check did not simply wait for its end."""

    def busy(self, app, numerator):
        """Replaces the expression with (numerator/7)/(1/3) (at the long precision) and waits
        until the computing state is on screen; returns that screenshot."""
        app.key("ctrl+a")
        app.type("(%d/7)/(1/3)" % numerator)
        return wait_for("the computing state", lambda: (lambda s: s if shows_computing(s) else None)(app.screen()))

    def still_busy(self, app):
        self.assertTrue(shows_computing(app.screen()), "the long evaluation ended too early to tell")

    def copied(self, app, sentinel):
        """Ctrl+A, Ctrl+C, and the clipboard's text once it is no longer sentinel."""
        app.key("ctrl+a", "ctrl+c")
        return wait_for("the copy", lambda: (lambda t: t if t not in (None, sentinel) else None)(clipboard_text()),
                        timeout=10)

    def set_precision(self, app, precision):
        """Types precision into the precision field and comes back to the expression (wholly
        selected) once a frame has taken it: the field is read only while it has the focus."""
        app.key("Tab", "Tab")
        app.type(str(precision))
        wait_for("precision %s saved" % precision,
                 lambda: (app.state() or b"")[20:24] == struct.pack("<i", int(precision)))
        app.key("Tab")

    def long_precision(self, app):
        self.set_precision(app, LONG_PRECISION)

    def test_the_window_answers_while_it_computes(self):
        app = self.launch()
        self.long_precision(app)

        # Shown dimmed, and redrawn while the work runs (the elapsed time and the digits move).
        first = self.busy(app, 1)
        wait_for("a later frame of the computing state",
                 lambda: (lambda s: shows_computing(s) and s.raw != first.raw)(app.screen()), timeout=10)

        # Copying the expression answers at once; the copy's Ctrl+A does not restart the work.
        sentinel = "(before the copy %f)" % time.monotonic()
        offer_clipboard(sentinel)
        self.busy(app, 2)
        self.assertEqual(self.copied(app, sentinel), "(2/7)/(1/3)")
        self.still_busy(app)

        # Keys edit the expression while it computes.
        sentinel = "(before the copy %f)" % time.monotonic()
        offer_clipboard(sentinel)
        self.busy(app, 3)
        app.key("End")
        app.type("+0")
        self.assertEqual(self.copied(app, sentinel), "(3/7)/(1/3)+0")
        self.still_busy(app)

        # Ctrl+C in the result field never copies an older result: the field is empty.
        app.key("ctrl+a")
        app.type("6*7")
        app.key("Tab")
        self.assertEqual(app.wait_text("42"), "42")
        app.key("shift+Tab")
        sentinel = "(before the copy of the result field)"
        offer_clipboard(sentinel)
        self.busy(app, 4)
        app.key("Tab", "ctrl+a", "ctrl+c")
        self.still_busy(app)
        self.assertEqual(clipboard_text(), sentinel)   # not "42"

        # A quick expression cancels a long one: its result shows, and the CPU goes idle.
        app.key("shift+Tab")
        self.busy(app, 5)
        app.key("ctrl+a")
        app.type("1+1")
        app.key("Tab")
        self.assertEqual(app.wait_text("2"), "2")
        time.sleep(1)          # the cancelled work has long stopped by now
        before = app.cpu_ticks()
        time.sleep(3)          # the measurement window itself, not a wait for a state
        used = app.cpu_ticks() - before
        self.assertLessEqual(used, 2, "idle for 3 s used %.2f s of CPU" % (used / os.sysconf("SC_CLK_TCK")))
        self.assertEqual(app.close(), 0)

    def test_alt_f4_while_computing_exits_with_0(self):
        app = self.launch()
        self.long_precision(app)
        self.busy(app, 1)
        self.assertEqual(app.close(), 0)

    def test_a_long_evaluation_left_to_finish_shows_its_result(self):
        app = self.launch()
        self.set_precision(app, SQUARE_PRECISION)
        app.type("(1/7)*(1/7)")
        wait_for("the computing state", lambda: shows_computing(app.screen()))
        expected = sevenths_squared(SQUARE_PRECISION)
        app.key("Tab")
        self.assertEqual(app.wait_text(expected, timeout=120), expected)
        # Drawn undimmed, like any result.
        self.assertGreaterEqual(result_line_levels(app.screen())[0], 0xE0)
        self.assertEqual(app.close(), 0)
