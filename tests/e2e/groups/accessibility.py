"""Accessibility: screen-reader access to Tallywick.exe from another process, under Wine.

access_client.exe (tests/e2e/access_client_win32.cpp) attaches to the running window through
Microsoft Active Accessibility and prints what it reads as JSON lines; the cases drive the
program with xdotool and check what the client reads, sets and hears."""
import json
import subprocess

import e2e_support as e2e
from e2e_support import wait_for

NEEDS = ("display", "access client")

# IAccessible values (oleacc.h).
ROLE_SYSTEM_TEXT = 42
ROLE_SYSTEM_LISTITEM = 34
ROLE_SYSTEM_PUSHBUTTON = 43
STATE_FOCUSED, STATE_READONLY, STATE_BUSY, STATE_FOCUSABLE = 0x4, 0x40, 0x800, 0x100000
OBJID_CLIENT, OBJID_CARET = -4, -8
S_OK, S_FALSE, DISP_E_MEMBERNOTFOUND = "0x00000000", "0x00000001", "0x80020003"


def client(*commands, env=None):
    """Runs access_client with commands (in env's Wine prefix, when given); its JSON lines,
    one per command."""
    result = subprocess.run(["wine", e2e.ACCESS_CLIENT] + [str(c) for c in commands], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=60, env=env)
    lines = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines() if line.startswith("{")]
    if result.returncode != 0 or len(lines) != len([c for c in commands if c in COMMANDS]):
        raise AssertionError("access_client %s: status %d, %s" % (commands, result.returncode, lines))
    return lines


COMMANDS = {"tree", "set", "select", "action", "navigate", "hittest", "blur"}


def tree():
    return client("tree")[0]


def values(t):
    return [c["value"] for c in t["children"]]


class Accessibility(e2e.Case):
    def setUp(self):
        super().setUp()
        self.background = []

    def tearDown(self):
        for b in self.background:
            b.stop()
        super().tearDown()

    def start_background(self, command, env=None):
        """access_client watch or hold, running while the test drives the program; a line on
        its standard input ends the wait it is in."""
        b = e2e.Listener(["wine", e2e.ACCESS_CLIENT, command], env, stdin=True)
        self.background.append(b)
        b.wait_ready("access_client %s to be ready" % command)
        return b

    def wait_values(self, expected, what):
        return wait_for(what, lambda: (lambda t: t if values(t) == expected else None)(tree()))

    def test_fields_read_and_driven_from_another_process(self):
        app = self.launch()
        t = tree()
        self.assertTrue(t["window_from_object"])
        self.assertEqual(t["count"], 3)
        self.assertEqual((t["listed"], t["listed_hr"]), ([1, 2, 3], S_OK))
        self.assertEqual(t["focus"], 1)
        x, y, w, h = app.geometry()
        self.assertEqual(t["window"], [x, y, w, h])
        self.assertEqual(t["client"], [x, y, w, h])
        rows = [("Expression", STATE_FOCUSABLE | STATE_FOCUSED, "100/(40+7)"),
                ("Result", STATE_FOCUSABLE | STATE_READONLY, e2e.P50),
                ("Precision", STATE_FOCUSABLE, "50")]
        for child, (name, state, value) in zip(t["children"], rows):
            with self.subTest(child=name):
                self.assertEqual((child["name"], child["role"], child["state"], child["value"]),
                                 (name, ROLE_SYSTEM_TEXT, state, value))
                cx, cy, cw, ch = child["location"]
                self.assertTrue(x <= cx and cx + cw <= x + w and y <= cy and cy + ch <= y + h,
                                "%s at %s outside the window %s" % (name, child["location"], (x, y, w, h)))
                self.assertEqual(ch, e2e.LINE_HEIGHT)
        tops = [c["location"][1] - y for c in t["children"]]
        self.assertEqual(tops, [e2e.EXPRESSION_TOP, e2e.RESULT_TOP, e2e.PRECISION_TOP])

        # Typing shows in the values; Tab and Shift+Tab move the focus the client sees.
        app.type("12*3")
        self.wait_values(["12*3", "36", "50"], "the typed expression and its result")
        app.key("Tab")
        t = wait_for("the focus on the result", lambda: (lambda t: t if t["focus"] == 2 else None)(tree()))
        self.assertEqual([c["state"] & STATE_FOCUSED for c in t["children"]], [0, STATE_FOCUSED, 0])
        app.key("shift+Tab", "shift+Tab")
        wait_for("the focus on the precision", lambda: tree()["focus"] == 3)
        app.key("Tab")
        wait_for("the focus back on the expression", lambda: tree()["focus"] == 1)

        # Setting the expression replaces it as a paste of the whole field would: the result
        # follows, and the caret stands after the new text, so typing goes on from there.
        self.assertEqual(client("set", 1, "7*6")[0]["hr"], S_OK)
        self.wait_values(["7*6", "42", "50"], "the set expression's result")
        app.type("+1")
        self.wait_values(["7*6+1", "43", "50"], "typing after the set text")
        self.assertEqual(app.focused_text(), "7*6+1")

        # The precision: typed while focused, and set while another field has the focus.
        self.assertEqual(client("set", 1, "1/3")[0]["hr"], S_OK)
        app.key("shift+Tab")
        app.type("3")
        self.wait_values(["1/3", "0.3333", "3"], "the typed precision")
        app.key("Tab")
        wait_for("the focus on the expression", lambda: tree()["focus"] == 1)
        self.assertEqual(client("set", 3, "5")[0]["hr"], S_OK)
        self.wait_values(["1/3", "0.333333", "5"], "the set precision")
        wait_for("the set precision saved", lambda: (app.state() or b"\0" * 24)[20:24] == (5).to_bytes(4, "little"))

        # The result is read-only; an empty value empties an editable field.
        self.assertEqual(client("set", 2, "99")[0]["hr"], DISP_E_MEMBERNOTFOUND)
        self.assertEqual(client("set", 1, "")[0]["hr"], S_OK)
        self.wait_values(["", "No expression.", "5"], "the emptied expression")

    def test_the_kept_calculations_on_screen_are_read_only_items_after_the_fields(self):
        app = self.launch()
        app.type("6*7")
        app.key("Return")
        app.type("1/4")
        app.key("Return")
        e2e.run("xdotool", "windowsize", "--sync", app.wid, "500", "200")
        t = wait_for("the two rows in the tree", lambda: (lambda t: t if t["count"] == 6 else None)(tree()))
        x, y, w, h = app.geometry()
        rows = t["children"][3:5]
        self.assertEqual([(c["id"], c["name"], c["role"], c["state"]) for c in rows],
                         [(4, "1/4 = 0.25", ROLE_SYSTEM_LISTITEM, STATE_READONLY),
                          (5, "6*7 = 42", ROLE_SYSTEM_LISTITEM, STATE_READONLY)])
        # Newest first, one line each below the three lines, to the client's right edge.
        self.assertEqual([c["location"] for c in rows], [[x + 14, y + 116, w - 14, 21], [x + 14, y + 137, w - 14, 21]])
        self.assertEqual(t["children"][0]["value"], "1/4")
        # After them the Clear button, at the separator's right end, not focusable.
        clear = t["children"][5]
        clear_w = 5 * 8 + 12
        self.assertEqual((clear["id"], clear["name"], clear["role"], clear["state"], clear["location"]),
                         (6, "Clear kept calculations", ROLE_SYSTEM_PUSHBUTTON, 0, [x + w - 14 - clear_w, y + 110, clear_w, 27]))
        self.assertEqual([a["child"] for a in client("hittest", w - 14 - clear_w + 3, 120, "hittest", 30, 120)], [6, 4])
        # Tab still cycles the three fields only.
        app.key("Tab", "Tab", "Tab")
        self.assertEqual(wait_for("the focus back on the expression",
                                  lambda: (lambda t: t if t["focus"] == 1 else None)(tree()))["focus"], 1)
        # A recall is an edit like any other: the expression's value follows, announced so.
        watch = self.start_background("watch")
        app.key("Up", "Up")
        wait_for("the recalled expression",
                 lambda: (lambda t: t if values(t)[:3] == ["6*7", "42", "50"] else None)(tree()))
        watch.wait("the recall heard", lambda lines: any(
            l.get("event") == "value" and l["object"] == OBJID_CLIENT and l["child"] == 1 and l.get("value") == "6*7"
            for l in lines))
        # The button's default action clears the list, as its click does.
        action = client("action", 6)[0]
        self.assertEqual((action["name"], action["hr"]), ("Press", S_OK))
        wait_for("the list cleared", lambda: tree()["count"] == 3)
        self.assertEqual(values(tree())[:3], ["6*7", "42", "50"])

    def test_navigation_hit_test_and_focus_requests(self):
        app = self.launch()
        navigation = [((1, "next"), 2), ((2, "next"), 3), ((3, "next"), None), ((2, "previous"), 1),
                      ((1, "previous"), None), ((3, "up"), 2), ((1, "down"), 2), ((0, "first"), 1),
                      ((0, "last"), 3), ((2, "left"), None)]
        commands = [w for (start, direction), _ in navigation for w in ("navigate", start, direction)]
        for ((start, direction), expected), answer in zip(navigation, client(*commands)):
            with self.subTest(start=start, direction=direction):
                self.assertEqual((answer["to"], answer["hr"]), (expected, S_OK if expected else S_FALSE))

        x, y, w, h = app.geometry()
        t = tree()
        precision_x = t["children"][2]["location"][0] - x
        hits = [((20, 10), 1), ((20, 50), 2), ((precision_x + 3, 80), 3), ((4, 80), 0), ((w + 5, 10), None)]
        answers = client(*[v for (px, py), _ in hits for v in ("hittest", px, py)])
        for ((px, py), expected), answer in zip(hits, answers):
            with self.subTest(point=(px, py)):
                self.assertEqual(answer["child"], expected)

        # Taking the focus, by selection or the default action, moves the keyboard focus with
        # the whole text selected, as Tab would: typing then replaces that text.
        self.assertEqual(client("select", 3)[0]["hr"], S_OK)
        wait_for("the focus on the precision", lambda: tree()["focus"] == 3)
        app.type("7")
        self.wait_values(["100/(40+7)", e2e.quotient(100, 47, 7), "7"], "the typed precision")
        action = client("action", 1)[0]
        self.assertEqual((action["name"], action["hr"]), ("Focus", S_OK))
        wait_for("the focus on the expression", lambda: tree()["focus"] == 1)
        app.type("2*4")
        self.wait_values(["2*4", "8", "7"], "the retyped expression")

    def test_events_heard_by_an_out_of_context_hook(self):
        watch = self.start_background("watch")
        app = self.launch()
        watch.wait("the focus announced at start",
                   lambda lines: any(l.get("event") == "focus" and l["child"] == 1 for l in lines))

        def last(lines, event, child, obj=OBJID_CLIENT):
            found = [l for l in lines if l.get("event") == event and l["object"] == obj and l["child"] == child]
            return found[-1] if found else None

        typed = len(watch.collect())
        app.type("12*3")
        watch.wait("the expression's and the result's last values",
                   lambda lines: (last(lines, "value", 1) or {}).get("value") == "12*3"
                   and (last(lines, "value", 2) or {}).get("value") == "36")
        carets = [l["caret"] for l in watch.seen[typed:] if l.get("event") == "location" and l["object"] == OBJID_CARET]
        self.assertTrue(carets, "no caret moves announced")
        self.assertEqual(carets[-1][1:], [e2e.EXPRESSION_TOP, 2, e2e.LINE_HEIGHT])
        xs = [c[0] for c in carets]
        self.assertEqual(xs, sorted(xs), "the caret went back while typing")

        for keys, child in ((("Tab",), 2), (("shift+Tab", "shift+Tab"), 3)):
            mark = len(watch.collect())
            app.key(*keys)
            watch.wait("the focus on child %d" % child,
                       lambda lines: last(lines[mark:], "focus", child) is not None)
        app.type("4")
        watch.wait("the precision's change",
                   lambda lines: (last(lines, "value", 3) or {}).get("value") == "4")
        caret = [l for l in watch.seen if l.get("event") == "location" and l["object"] == OBJID_CARET][-1]
        self.assertEqual(caret["caret"][1], e2e.PRECISION_TOP)

        # The keyboard focus goes to another window and comes back: the focused field is
        # announced again.
        mark = len(watch.collect())
        blur = client("blur")[0]
        self.assertTrue(blur["away"] and blur["back"], blur)
        watch.wait("the precision announced on the window's return",
                   lambda lines: last(lines[mark:], "focus", 3) is not None)

    def test_result_busy_while_computed(self):
        watch = self.start_background("watch")
        self.launch()
        watch.wait("the focus announced at start",
                   lambda lines: any(l.get("event") == "focus" and l["child"] == 1 for l in lines))
        mark = len(watch.collect())
        self.assertEqual(client("set", 3, e2e.LONG_PRECISION, "set", 1, "(1/7)/(1/3)")[1]["hr"], S_OK)
        watch.wait("the result busy", lambda lines: any(
            l.get("event") == "state" and l["child"] == 2 and l.get("state", 0) & STATE_BUSY for l in lines[mark:]))
        # Described as the window shows the work, while it runs.
        result = wait_for("the description", lambda: (lambda c: c if c["description"] else None)(tree()["children"][1]))
        self.assertTrue(result["state"] & STATE_BUSY, "the quotient finished before the check")
        self.assertRegex(result["description"], r"^Computing\.\.\. \d+\.\d s(, \d+ of \d+ digits)?$")
        described = [l for l in watch.collect()[mark:] if l.get("event") == "description" and l["child"] == 2]
        self.assertTrue(described and described[0]["description"].startswith("Computing... "), described)
        # The number arrives: the busy state clears, then the value's change follows.
        lines = watch.wait("the long quotient", lambda lines: any(
            l.get("event") == "value" and l["child"] == 2 and (l.get("value") or "").startswith("0.428571")
            for l in lines[mark:]), timeout=120)
        order = [l for l in lines[mark:] if l.get("child") == 2 and l.get("event") in ("state", "value")]
        cleared = [i for i, l in enumerate(order) if l["event"] == "state" and not l.get("state", 0) & STATE_BUSY]
        number = [i for i, l in enumerate(order) if (l.get("value") or "").startswith("0.428571")]
        self.assertTrue(cleared and cleared[0] < number[0], order)
        result = tree()["children"][1]
        self.assertEqual((result["state"] & STATE_BUSY, result["description_hr"]), (0, DISP_E_MEMBERNOTFOUND))

    def test_events_follow_the_mouse_and_undo(self):
        watch = self.start_background("watch")
        app = self.launch()
        watch.wait("the focus announced at start",
                   lambda lines: any(l.get("event") == "focus" and l["child"] == 1 for l in lines))

        def last(lines, event, child, obj=OBJID_CLIENT):
            found = [l for l in lines if l.get("event") == event and l["object"] == obj and l["child"] == child]
            return found[-1] if found else None

        def click(x, y):
            left, top, _, _ = app.geometry()
            e2e.run("xdotool", "mousemove", "--sync", str(left + x), str(top + y))
            e2e.run("xdotool", "click", "1")

        # A click on the result's line focuses it; one in the expression puts the caret there.
        mark = len(watch.collect())
        click(40, e2e.RESULT_TOP + 10)
        watch.wait("the focus on the result", lambda lines: last(lines[mark:], "focus", 2) is not None)
        mark = len(watch.collect())
        click(14 + 8 * 3 + 1, e2e.EXPRESSION_TOP + 10)
        watch.wait("the focus back on the expression, the caret after \"100\"",
                   lambda lines: last(lines[mark:], "focus", 1) is not None and
                   [l["caret"][:2] for l in lines[mark:] if l.get("event") == "location"
                    and l["object"] == OBJID_CARET][-1:] == [[14 + 8 * 3, e2e.EXPRESSION_TOP]])
        app.type("9")
        watch.wait("the typed digit", lambda lines: (last(lines, "value", 1) or {}).get("value") == "1009/(40+7)")
        # Undo is announced as typing is: the value, the result, the caret.
        mark = len(watch.collect())
        app.key("ctrl+z")
        watch.wait("the undone value and its result",
                   lambda lines: (last(lines[mark:], "value", 1) or {}).get("value") == "100/(40+7)"
                   and (last(lines[mark:], "value", 2) or {}).get("value") == e2e.P50)
        # A value set by a screen reader is one step too: Ctrl+Z brings the text before it.
        self.assertEqual(client("set", 1, "7*6")[0]["hr"], S_OK)
        watch.wait("the set value", lambda lines: (last(lines, "value", 1) or {}).get("value") == "7*6")
        mark = len(watch.collect())
        app.key("ctrl+z")
        watch.wait("the set value undone",
                   lambda lines: (last(lines[mark:], "value", 1) or {}).get("value") == "100/(40+7)")

    def test_reference_after_alt_f4_fails_cleanly(self):
        app = self.launch()
        hold = self.start_background("hold")
        self.assertEqual(app.close(), 0)
        hold.release()
        lines = hold.wait("the held reference's answer", lambda lines: any("count_hr" in l for l in lines))
        answer = [l for l in lines if "count_hr" in l][-1]
        for key in ("count_hr", "name_hr"):
            self.assertTrue(int(answer[key], 16) & 0x80000000, "%s %s is no failure" % (key, answer[key]))
        self.assertIsNone(answer["name"])

    def test_locations_and_caret_scale_with_the_display(self):
        env = e2e.make_prefix(144)
        self.addCleanup(e2e.drop_prefix, env)
        k = e2e.SCALED[144]
        app = e2e.App(self.folder, env=env, separator_row=k["band"])
        self.apps.append(app)
        app.start()
        watch = self.start_background("watch", env)
        x, y, w, h = app.geometry()
        children = client("tree", env=env)[0]["children"]
        self.assertEqual([c["location"][1] - y for c in children[:2]], [k["expression_top"], k["result_top"]])
        for child in children:
            with self.subTest(child=child["name"]):
                cx, cy, cw, ch = child["location"]
                self.assertEqual((ch, cx + cw), (k["line"], x + w))
        self.assertGreaterEqual(children[2]["location"][1] - y, k["result_top"] + k["line"])

        # The caret that magnifiers follow is the drawn one: scaled in width and height.
        app.type("12")
        watch.wait("the caret after the typed text",
                   lambda lines: any(l.get("event") == "location" and l["object"] == OBJID_CARET
                                     and l["caret"][2:] == [k["caret"], k["line"]]
                                     and l["caret"][0] > k["margin"] for l in lines))
        # A line longer than the window scrolls to keep the caret in view: so does the caret
        # that is announced.
        mark = len(watch.collect())
        self.assertEqual(client("set", 1, "1+" * 200 + "1", env=env)[0]["hr"], S_OK)
        watch.wait("the caret at the end of the long line, in view",
                   lambda lines: any(l.get("event") == "location" and l["object"] == OBJID_CARET
                                     and w // 2 < l["caret"][0] < w for l in lines[mark:]))
        self.assertEqual(app.close(), 0)
