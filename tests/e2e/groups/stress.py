"""Stress: a 1 MB paste, 100,000 nested parentheses, and long chains of products."""

import sys

from e2e_support import Case, BAND, EXPRESSION_TOP, offer_clipboard, wait_for

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)   # the chains' results have thousands of digits

NEEDS = ("display",)


class Stress(Case):
    def paste(self, app):
        """Ctrl+V into the wholly selected expression, then waits until the paste is done (the
        caret after the pasted text, no selection left): the clipboard must not change while
        a slow machine still has the key waiting."""
        app.key("ctrl+v")
        wait_for("the paste", lambda: (lambda s: not s.has_selection(EXPRESSION_TOP, BAND)
                                       and s.has_caret(EXPRESSION_TOP))(app.screen()), timeout=60)

    def test_huge_paste_and_deep_parentheses(self):
        app = self.launch()
        # About 1 MB: a thousand terms of a thousand nines each.
        term = "9" * 1000
        expression = "+".join([term] * 1000)
        self.assertGreater(len(expression), 1_000_000)
        offer_clipboard(expression)
        self.paste(app)
        app.key("Tab")
        self.assertEqual(app.wait_text(str(1000 * int(term)), timeout=60), str(1000 * int(term)))
        self.assertIsNone(app.process.poll())

        nested = "(" * 100_000 + "1" + ")" * 100_000
        app.key("shift+Tab")
        offer_clipboard(nested)
        app.key("ctrl+a")
        self.paste(app)
        app.key("Tab")
        self.assertEqual(app.wait_text("1", timeout=60), "1")
        app.key("shift+Tab")
        app.type("2+2")
        app.key("Tab")
        self.assertEqual(app.wait_text("4"), "4")
        self.assertEqual(app.close(), 0)

    def test_long_chains_give_their_numbers(self):
        """Chains whose every intermediate the evaluation once kept until its end:
        2*2*...*2*1 of 18,001 factors (36 KB) ran the 1 GiB arena out ("ERROR! HELP!!")."""
        app = self.launch()
        chains = (("*".join(["2"] * 18000) + "*1", str(2 ** 18000)),
                  ("*".join(["(3*7)"] * 5000), str(21 ** 5000)))
        for expression, expected in chains:
            offer_clipboard(expression)
            app.key("ctrl+a")
            self.paste(app)
            app.key("Tab")
            self.assertEqual(app.wait_text(expected, timeout=60), expected)
            app.key("shift+Tab")
        self.assertEqual(app.close(), 0)
