"""Editing: typing, the focus order and what the result field keeps."""

from e2e_support import Case, BLACK, LINE_HEIGHT, P50, PRECISION_TOP, RESULT_TOP, wait_for

NEEDS = ("display",)


class Editing(Case):
    def test_typing_replaces_the_selection(self):
        app = self.launch()
        app.type("6*7-0.5")   # the whole expression is selected at start
        app.key("Tab")
        self.assertEqual(app.wait_text("41.5"), "41.5")
        app.key("shift+Tab")
        self.assertEqual(app.wait_text("6*7-0.5"), "6*7-0.5")
        app.key("End", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
        app.type("%4")    # remainder: 42 % 4
        app.key("Tab")
        self.assertEqual(app.wait_text("2"), "2")
        app.key("shift+Tab")
        app.type("(1")
        app.key("Tab")
        self.assertEqual(app.wait_text("Found '(' with no matching ')'."),
                         "Found '(' with no matching ')'.")

    def test_focus_order(self):
        app = self.launch()
        # Tab: expression -> result -> precision -> expression.
        for key, expected in (("Tab", P50), ("Tab", "50"), ("Tab", "100/(40+7)")):
            app.key(key)
            self.assertEqual(app.wait_text(expected), expected, key)
        # Shift+Tab runs the other way.
        for expected in ("50", P50, "100/(40+7)"):
            app.key("shift+Tab")
            self.assertEqual(app.wait_text(expected), expected, "shift+Tab")
        # Enter types nothing; Ctrl+Tab is a Tab.
        app.key("End", "Return")
        self.assertEqual(app.wait_text("100/(40+7)"), "100/(40+7)")
        app.key("ctrl+Tab")
        self.assertEqual(app.wait_text(P50), P50)

    def test_typing_into_the_result_does_not_stick(self):
        app = self.launch()
        line = lambda s: [s.row(y) for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT)]
        before = line(app.screen())
        app.key("Tab")
        app.type("123")
        # The edit re-evaluates the expression, which rewrites the result field: once the
        # focus has moved on, the line looks as it did before (no copy here, since Ctrl+A
        # would itself re-evaluate).
        app.key("Tab")
        wait_for("the precision field's selection", lambda: app.screen().has_selection(PRECISION_TOP, BLACK))
        self.assertTrue(line(app.screen()) == before, "the typed text stayed in the result")

    def test_tab_selects_the_whole_field(self):
        app = self.launch()
        app.key("Tab", "Tab")     # precision, wholly selected
        app.type("7")             # replaces "50"
        app.key("Tab")            # expression, wholly selected
        app.type("1/3")
        app.key("Tab")
        self.assertEqual(app.wait_text("0.33333333"), "0.33333333")
