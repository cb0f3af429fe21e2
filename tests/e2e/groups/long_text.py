"""LongText: fields wider than the window keep the caret in view."""

from e2e_support import (Case, BAND, BLACK, EXPRESSION_TOP, LINE_HEIGHT, PRECISION_TOP,
                          RESULT_TOP, is_glyph_white, quotient, wait_for)

NEEDS = ("display",)


class LongText(Case):
    """Fields whose text is wider than the window keep the caret in view."""

    def test_typed_line_follows_the_caret_and_home_shows_the_start(self):
        app = self.launch()
        text = "123456789+" * 20
        app.type(text)   # replaces the selected start-up expression
        margin = 14

        def scrolled():
            s = app.screen()
            found = s.carets(EXPRESSION_TOP)
            return (s, found[0]) if len(found) == 1 and found[0] > s.w // 2 else None
        s, caret = wait_for("the caret at the right of the band", scrolled)
        self.assertLessEqual(caret + 2, s.w - margin)
        # The last nine characters end at the caret, drawn as they are at the start (below).
        end_block = s.block(caret - 72, caret, EXPRESSION_TOP)
        # Text hidden past the left edge: nothing of it in the margin, dim at the edge.
        self.assertEqual({p for y in range(EXPRESSION_TOP, EXPRESSION_TOP + LINE_HEIGHT)
                          for p in s.row(y, 0, margin)}, {BAND})
        self.assertLessEqual(s.brightest(margin, EXPRESSION_TOP), 0x50)
        self.assertGreater(sum(map(is_glyph_white, (p for r in end_block for p in r))), 20)

        app.key("Home")
        s = wait_for("the caret at the start", lambda: (lambda s: s if s.carets(EXPRESSION_TOP) == [margin]
                                                        else None)(app.screen()))
        self.assertEqual(s.block(margin + 8, margin + 80, EXPRESSION_TOP), end_block,
                         "the first characters are not the last ones as typed")
        # Now the text runs past the right edge: hidden in the right margin, dim at the edge.
        self.assertEqual({p for y in range(EXPRESSION_TOP, EXPRESSION_TOP + LINE_HEIGHT)
                          for p in s.row(y, s.w - margin)}, {BAND})
        self.assertLessEqual(s.brightest(s.w - margin - 1, EXPRESSION_TOP), 0x50)
        self.assertEqual(app.focused_text(), text)

    def test_long_result_shows_its_last_digits_after_end(self):
        app = self.launch()
        app.key("Tab", "Tab")
        app.type("300")
        app.key("Tab")
        app.type("1/7")
        result = quotient(1, 7, 300)
        self.assertEqual(len(result), 303)   # "0." and 1 + 300 digits
        app.key("Tab", "End")

        def at_end():
            s = app.screen()
            found = s.carets(RESULT_TOP)
            return (s, found[0]) if len(found) == 1 and found[0] > s.w // 2 else None
        s, caret = wait_for("the caret after the result's last digit", at_end)
        # The last seven digits, 1428571, sit left of the caret; the same seven digits start
        # the result at its third character.
        k = 7
        start = result.index(result[-k:], 2)
        self.assertEqual(start, 2)
        end_block = s.block(caret - 8 * k, caret, RESULT_TOP)
        self.assertGreater(sum(map(is_glyph_white, (p for r in end_block for p in r))), 20)
        self.assertEqual({p for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT)
                          for p in s.row(y, caret + 2)}, {BLACK}, "something after the last digit")

        # Unfocused, the result shows its start again.
        app.key("Tab")
        s = wait_for("the precision's selection", lambda: (lambda s: s if s.has_selection(PRECISION_TOP, BLACK)
                                                            else None)(app.screen()))
        self.assertEqual(s.block(14 + 8 * start, 14 + 8 * (start + k), RESULT_TOP), end_block)
        self.assertEqual(s.carets(RESULT_TOP), [])
