"""AtSpiReading: what a screen reader reads through the text interface and hears as the user
works, on the native tallywick through AT-SPI2 (each case in a desktop session of its own)."""
import e2e_support as e2e
from e2e_support import EXPRESSION, PRECISION, RESULT, SessionCase, wait_for
from e2e_support import atspi_events as events

NEEDS = ("display", "at-spi")


def changes_of(lines, source):
    """The text changes of source as (kind, offset, text), in order."""
    return [("delete" if l["event"].startswith("object:text-changed:delete") else "insert", l["detail1"], l["data"])
            for l in events(lines, "object:text-changed", source)]


class AtSpiReading(SessionCase):
    """What a screen reader reads through the text interface and hears while the user works:
    attribute runs, pieces of text by the editor's rules, edits as toolkits report them, the
    result's busy state, and the keys it sees first."""

    def started(self):
        app = self.launch_in_session()
        wait_for("the program on the bus", lambda: self.client.tree())
        return app

    def heard(self, watch):
        """Waits until the program's events reach the listener (see AtSpi), leaving the
        expression wholly selected."""
        self.assertEqual(self.client.run("caret", EXPRESSION, 3), [{"ok": True}])
        watch.wait("the listener to hear the program", lambda lines: any(
            l["detail1"] == 3 for l in events(lines, "object:text-caret-moved", "Expression")))
        self.assertEqual(self.client.run("select", EXPRESSION, 0, 10), [{"ok": True}])
        watch.wait("the selection heard", lambda lines: any(
            l["detail1"] == 10 for l in events(lines, "object:text-caret-moved", "Expression")))

    def test_every_offset_lies_in_one_run(self):
        app = self.started()
        expected_defaults = {"fg-color": "255,255,255", "size": "13.5", "family-name": "Tallywick Code",
                             "weight": "400", "style": "normal", "direction": "ltr"}
        backgrounds = {EXPRESSION: "51,51,51", RESULT: "0,0,0", PRECISION: "0,0,0"}
        cases = [("ASCII expression", EXPRESSION, "100/(40+7)"), ("result", RESULT, e2e.P50),
                 ("precision", PRECISION, "50"), ("empty expression", EXPRESSION, "")]
        for what, field, text in cases:
            with self.subTest(what):
                if field == EXPRESSION:
                    self.assertEqual(self.client.run("set", EXPRESSION, text), [{"ok": True}])
                    wait_for("the expression set", lambda: self.client.texts()[EXPRESSION] == text)
                answer = self.client.run("runs", field, "all")[0]
                count = len(text)
                # Every offset from the start to the end (the caret's place after the last
                # character included) lies in the whole text's run; offsets outside in none.
                inside = [r[1:3] for r in answer["runs"] if 0 <= r[0] <= count]
                self.assertEqual(inside, [[0, count]] * (count + 1))
                self.assertEqual([r[1:3] for r in answer["runs"] if not 0 <= r[0] <= count], [[-1, -1]] * 2)
                defaults = answer["defaults"]
                self.assertEqual({k: defaults.get(k) for k in expected_defaults}, expected_defaults)
                self.assertEqual((defaults.get("bg-color"), defaults.get("editable")),
                                 (backgrounds[field], "false" if field == RESULT else "true"))
                self.assertIn("fg-color:255,255,255", answer["runs"][1][3])

        # A result of five million characters: the run is the whole of it wherever it is asked.
        self.assertEqual(self.client.run("set", PRECISION, "4999998", "set", EXPRESSION, "1/7"), [{"ok": True}] * 2)
        count = wait_for("the long result", lambda: (lambda d: d["count"] if d["count"] > 1000 else None)(
            self.client.run("description", RESULT)[0]), timeout=120)
        self.assertEqual(count, 5000001)
        offsets = [0, 1, 2, 4999, 2500000, count - 1, count]
        answer = self.client.run("runs", RESULT, ",".join(str(o) for o in offsets + [count + 1]))[0]
        self.assertEqual([r[1:3] for r in answer["runs"]], [[0, count]] * len(offsets) + [[-1, -1]])
        self.assertEqual(app.close(), 0)

    def test_pieces_by_the_editor_rules(self):
        app = self.started()
        # (text, offset, boundary, at, before, after); each piece is [text, start, end]. Words
        # are runs of word characters, and each separator a word of its own (Ctrl+Left/Right);
        # a line ends after its line feed.
        rows = [
            ("100/(40+7)", 0, "word_start", ["100", 0, 3], ["", 0, 0], ["/", 3, 4]),
            ("100/(40+7)", 2, "word_end", ["100", 0, 3], ["", 0, 0], ["/", 3, 4]),
            ("100/(40+7)", 4, "word_start", ["(", 4, 5], ["/", 3, 4], ["40", 5, 7]),
            ("100/(40+7)", 6, "word_start", ["40", 5, 7], ["(", 4, 5], ["+", 7, 8]),
            ("100/(40+7)", 9, "word_start", [")", 9, 10], ["7", 8, 9], ["", 10, 10]),
            ("12 * 3.5", 3, "word_start", ["*", 3, 4], [" ", 2, 3], [" ", 4, 5]),
            ("12 * 3.5", 7, "word_start", ["5", 7, 8], [".", 6, 7], ["", 8, 8]),
            ("100/(40+7)", 0, "char", ["1", 0, 1], ["", 0, 0], ["0", 1, 2]),
            ("100/(40+7)", 9, "char", [")", 9, 10], ["7", 8, 9], ["", 10, 10]),
            ("100/(40+7)", 10, "char", ["", 10, 10], [")", 9, 10], ["", 10, 10]),
            ("1+\n22\n3", 0, "line_start", ["1+\n", 0, 3], ["", 0, 0], ["22\n", 3, 6]),
            ("1+\n22\n3", 4, "line_start", ["22\n", 3, 6], ["1+\n", 0, 3], ["3", 6, 7]),
            ("1+\n22\n3", 7, "line_start", ["3", 6, 7], ["22\n", 3, 6], ["", 7, 7]),
            ("é+1", 1, "word_start", ["+", 1, 2], ["é", 0, 1], ["1", 2, 3]),
        ]
        granularity = {"char": "string_char", "word_start": "string_word", "word_end": "string_word",
                       "line_start": "string_line"}
        for text, offset, boundary, at, before, after in rows:
            with self.subTest(text=text, offset=offset, boundary=boundary):
                if self.client.texts()[EXPRESSION] != text:
                    self.assertEqual(self.client.run("set", EXPRESSION, text), [{"ok": True}])
                    wait_for("the expression set", lambda: self.client.texts()[EXPRESSION] == text)
                answer = self.client.run("pieces", EXPRESSION, offset)[0]
                self.assertEqual(answer[boundary], {"at": at, "before": before, "after": after})
                self.assertEqual(answer[granularity[boundary]], at)
        self.assertEqual(app.close(), 0)

    def test_edits_reported_as_toolkits_report_them(self):
        watch = self.watch()
        app = self.started()
        self.heard(watch)
        # (what to do, the text after it, the changes heard): offsets and texts are those of
        # the field before and after each edit.
        steps = [
            ("type 1 over the selected expression", ("type", "1"), "1",
             [("delete", 0, "100/(40+7)"), ("insert", 0, "1")]),
            ("undo: the typed text goes, the expression comes back selected", ("key", "ctrl+z"), "100/(40+7)",
             [("delete", 0, "1"), ("insert", 0, "100/(40+7)")]),
            ("redo", ("key", "ctrl+y"), "1", [("delete", 0, "100/(40+7)"), ("insert", 0, "1")]),
            ("type at the caret", ("type", "00"), "100", [("insert", 1, "0"), ("insert", 2, "0")]),
            ("Backspace after the first of two zeros", ("caret", 2, "key", "BackSpace"), "10", [("delete", 1, "0")]),
            ("paste over a selection", ("paste", "7*6"), "7*6", [("delete", 0, "10"), ("insert", 0, "7*6")]),
            ("select a part and delete it", ("select", 1, 2, "key", "Delete"), "76", [("delete", 1, "*")]),
        ]
        for what, action, text, expected in steps:
            with self.subTest(what):
                mark = len(watch.collect())
                kind, args = action[0], list(action[1:])
                while args or kind:
                    if kind == "type":
                        app.type(args.pop(0))
                    elif kind == "key":
                        app.key(args.pop(0))
                    elif kind == "caret":
                        self.assertEqual(self.client.run("caret", EXPRESSION, args.pop(0)), [{"ok": True}])
                    elif kind == "select":
                        start, end = args.pop(0), args.pop(0)
                        self.assertEqual(self.client.run("select", EXPRESSION, start, end), [{"ok": True}])
                    elif kind == "paste":
                        e2e.offer_clipboard(args.pop(0))
                        app.key("ctrl+a", "ctrl+v")
                    kind = args.pop(0) if args else None
                lines = watch.wait("the edit heard", lambda lines: len(changes_of(lines[mark:], "Expression")) >= len(expected))
                self.assertEqual(self.client.texts()[EXPRESSION], text)
                self.assertEqual(changes_of(lines[mark:], "Expression"), expected)
        self.assertEqual(app.close(), 0)

    def test_busy_while_the_result_is_computed(self):
        watch = self.watch()
        app = self.started()
        self.heard(watch)
        mark = len(watch.collect())
        self.assertEqual(self.client.run("set", PRECISION, e2e.LONG_PRECISION, "set", EXPRESSION, "(1/7)/(1/3)"),
                         [{"ok": True}] * 2)
        lines = watch.wait("the result busy", lambda lines: any(
            l["detail1"] == 1 for l in events(lines[mark:], "object:state-changed:busy", "Result")))
        # Described as the window shows the work from the moment it is busy: the description
        # is given with the busy state, just before it, so a reader told of the one can read
        # the other.
        heard = [(l["event"], l["detail1"], l["data"]) for l in lines[mark:] if l.get("source") == "Result" and
                 l["event"].startswith(("object:state-changed:busy", "object:property-change:accessible-description"))]
        busy = heard.index(("object:state-changed:busy", 1, None))
        self.assertTrue(busy > 0 and heard[busy - 1][0] == "object:property-change:accessible-description" and
                        heard[busy - 1][2].startswith("Computing... "), heard)
        state = wait_for("the description", lambda: (lambda d: d if d["description"] else None)(
            self.client.run("description", RESULT)[0]))
        self.assertTrue(state["busy"], "the quotient finished before the check")
        self.assertRegex(state["description"], r"^Computing\.\.\. \d+\.\d s(, \d+ of \d+ digits)?$")
        # The number arrives: the busy state clears, then the text follows.
        lines = watch.wait("the result's number", lambda lines: any(
            (l["data"] or "").startswith("0.428571") for l in events(lines[mark:], "object:text-changed:insert",
                                                                      "Result")), timeout=120)
        order = [l for l in lines[mark:] if l.get("source") == "Result" and
                 (l["event"].startswith("object:state-changed:busy") or l["event"].startswith("object:text-changed"))]
        cleared = [i for i, l in enumerate(order) if l["event"].startswith("object:state-changed:busy") and
                   l["detail1"] == 0]
        number = [i for i, l in enumerate(order) if (l["data"] or "").startswith("0.428571")]
        self.assertTrue(cleared and cleared[0] < number[0], order)
        self.assertEqual(self.client.run("description", RESULT)[0]["description"], "")
        self.assertFalse(self.client.run("description", RESULT)[0]["busy"])
        self.assertEqual(app.close(), 0)

    def keys(self, *consumed):
        """A client's key listener, consuming the keys whose strings are given."""
        listener = e2e.atspi_watch(self.session, "keys", *consumed)
        self.watches.append(listener)
        return listener

    def test_keys_go_to_a_listener_first(self):
        app = self.started()
        listener = self.keys("x")
        # A consumed key does nothing in the field; the keys around it type as always.
        app.type("1x2")
        heard = listener.wait("the keys heard", lambda lines: len([l for l in lines if "key" in l]) >= 6)
        self.client.wait_texts(["12", "12", "50"], "the keys not consumed typed")
        keys = [l for l in heard if "key" in l]
        self.assertEqual([(k["key"], k["pressed"]) for k in keys],
                         [("1", True), ("1", False), ("x", True), ("x", False), ("2", True), ("2", False)])
        x_press, x_release = keys[2], keys[3]
        self.assertEqual((x_press["keysym"], x_press["modifiers"]), (ord("x"), 0))
        self.assertEqual(x_press["keycode"], x_release["keycode"])
        self.assertGreater(x_press["keycode"], 8)   # X key codes start at 8
        times = [k["time"] for k in keys]
        self.assertEqual(times, sorted(times))
        # With Shift held, the symbol and the text are the shifted ones; a key without text is
        # named by its symbol. Nothing consumed: the field takes them.
        mark = len(listener.collect())
        app.key("shift+a", "Left", "Insert")
        heard = listener.wait("the keys heard", lambda lines: any(l.get("key") == "Insert" for l in lines[mark:]))
        presses = [(k["key"], k["keysym"], k["modifiers"] & 1) for k in heard[mark:] if k.get("pressed")]
        self.assertEqual(presses, [("Shift_L", 0xFFE1, 0), ("A", ord("A"), 1), ("Left", 0xFF51, 0),
                                   ("Insert", 0xFF63, 0)])
        self.client.wait_texts(["12A", "Invalid character.", "50"], "the shifted letter typed")
        # Once the listener is gone the keys go straight to the field again.
        listener.stop()
        self.watches.remove(listener)
        app.type("x")
        self.client.wait_texts(["12xA", "Invalid character.", "50"], "a key after the listener left")
        self.assertEqual(app.close(), 0)
