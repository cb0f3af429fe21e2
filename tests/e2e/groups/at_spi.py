"""AtSpi: screen-reader access to the native tallywick through AT-SPI2, from another process.

Each case runs in a desktop session of its own (e2e_support.SessionCase): a private D-Bus
session bus and the accessibility bus's launcher, with HOME and the XDG folders in the case's
temporary folder. atspi_client.py (Debian's python3 with pyatspi) reads, drives and listens to
the program as a screen reader would; the cases type with xdotool and check what the client
reads, sets and hears."""
import os
import subprocess
import time

import e2e_support as e2e
from e2e_support import EXPRESSION, PRECISION, RESULT, SessionCase, wait_for
from e2e_support import atspi_events as events

NEEDS = ("display", "at-spi")


def inside(box, outer):
    x, y, w, h = box
    ox, oy, ow, oh = outer
    return ox <= x and y >= oy and x + w <= ox + ow and y + h <= oy + oh


class AtSpi(SessionCase):
    def test_tree_states_text_and_geometry(self):
        app = self.launch_in_session()
        t = wait_for("the program on the bus", lambda: self.client.tree())
        self.assertEqual((t["application"]["name"], t["application"]["role"], t["application"]["children"],
                          t["application"]["toolkit"]), ("Tallywick", "application", 1, "Tallywick"))
        self.assertEqual((t["frame"]["name"], t["frame"]["role"], t["frame"]["children"]),
                         (e2e.TITLE, "frame", 3))
        self.assertIn("active", t["frame"]["states"])
        x, y, w, h = app.geometry()
        self.assertEqual(t["frame"]["extents"], [x, y, w, h])

        rows = [("Expression", "100/(40+7)", {"editable", "focused"}, True),
                ("Result", e2e.P50, {"read only"}, False),
                ("Precision", "50", {"editable"}, True)]
        for index, (field, (name, text, own, editable)) in enumerate(zip(t["fields"], rows)):
            with self.subTest(field=name):
                self.assertEqual((field["name"], field["role"], field["index"], field["text"], field["count"]),
                                 (name, "entry", index, text, len(text)))
                common = {"enabled", "sensitive", "focusable", "showing", "visible", "selectable text"}
                self.assertEqual(set(field["states"]), common | own)
                self.assertEqual("EditableText" in field["interfaces"], editable)
                self.assertTrue(inside(field["extents"], (x, y, w, h)), (field["extents"], (x, y, w, h)))
                self.assertEqual(field["extents"][3], e2e.LINE_HEIGHT)
                self.assertEqual(field["extents"][0] + field["extents"][2], x + w)   # to the client's edge
                # The characters lie side by side on the field's line, left to right.
                chars = field["chars"]
                self.assertEqual({c[1] for c in chars}, {field["extents"][1]})
                self.assertTrue(all(a[0] + a[2] == b[0] for a, b in zip(chars, chars[1:])), chars)
                self.assertEqual(chars[0][0], field["extents"][0])
        tops = [f["extents"][1] - y for f in t["fields"]]
        self.assertEqual(tops, [e2e.EXPRESSION_TOP, e2e.RESULT_TOP, e2e.PRECISION_TOP])
        # Window coordinates are the client area's.
        self.assertEqual(t["fields"][0]["window_extents"][:2], [t["fields"][0]["extents"][0] - x, e2e.EXPRESSION_TOP])

        # At start the expression is wholly selected, the caret after it; the others keep none.
        expression = t["fields"][EXPRESSION]
        self.assertEqual((expression["caret"], expression["selections"]), (10, [[0, 10]]))
        self.assertEqual([f["caret"] for f in t["fields"][1:]], [-1, -1])

        # Typed text and its result; the caret after it, nothing selected; the caret is drawn
        # where the character after the text would start.
        app.type("12*3")
        t = self.client.wait_texts(["12*3", "36", "50"], "the typed expression and its result")
        expression = t["fields"][EXPRESSION]
        self.assertEqual((expression["caret"], expression["selections"]), (4, []))
        # Range extents span the characters: the first two are as wide as both.
        first, second = expression["chars"][:2]
        self.assertEqual(self.client.run("range", EXPRESSION, 0, 2)[0],
                         [first[0], first[1], first[2] + second[2], first[3]])
        # A point finds the character drawn there; none left of the text or below its line.
        points = [(c[0] + c[2] // 2, c[1] + c[3] // 2) for c in expression["chars"]]
        points += [(x + 2, first[1] + 5), (first[0] + 1, first[1] + first[3] + 3)]
        answers = self.client.run(*[v for px, py in points for v in ("point", EXPRESSION, px, py)])
        self.assertEqual(answers, [0, 1, 2, 3, -1, -1])
        # Tab moves the focus and selects the whole next field.
        app.key("Tab")
        t = wait_for("the focus on the result", lambda: (lambda t: t if self.client.focused(t) == [RESULT]
                                                         else None)(self.client.tree()))
        self.assertEqual((t["fields"][RESULT]["caret"], t["fields"][RESULT]["selections"]), (2, [[0, 2]]))
        self.assertEqual(t["fields"][EXPRESSION]["caret"], -1)
        # A click right of the precision's text focuses it with the caret at its end.
        px, py, pw, ph = t["fields"][PRECISION]["extents"]
        e2e.run("xdotool", "mousemove", str(px + pw - 20), str(py + ph // 2), "click", "1")
        t = wait_for("the focus on the precision", lambda: (lambda t: t if self.client.focused(t) == [PRECISION]
                                                            else None)(self.client.tree()))
        self.assertEqual((t["fields"][PRECISION]["caret"], t["fields"][PRECISION]["selections"]), (2, []))
        self.assertEqual(app.close(), 0)

    def test_the_kept_calculations_on_screen_are_read_only_items_after_the_fields(self):
        watch = self.watch()
        app = self.launch_in_session()
        wait_for("the program on the bus", lambda: self.client.tree())
        app.type("6*7")
        app.key("Return")
        app.type("1/4")
        app.key("Return")
        e2e.run("xdotool", "windowsize", "--sync", app.wid, "500", "200")
        t = wait_for("the two rows in the tree", lambda: (lambda t: t if t and len(t["items"]) == 2 else None)(
            self.client.tree()))
        x, y, w, h = app.geometry()
        self.assertEqual(t["frame"]["children"], 6)
        self.assertEqual([(i["name"], i["role"], i["index"], i["states"]) for i in t["items"]],
                         [(name, "list item", index, ["enabled", "read only", "sensitive", "showing", "visible"])
                          for index, name in ((3, "1/4 = 0.25"), (4, "6*7 = 42"))])
        for item in t["items"]:   # a place on the screen, no text to edit or walk
            self.assertIn("Component", item["interfaces"])
            self.assertFalse({"Text", "EditableText"} & set(item["interfaces"]))
        self.assertEqual([i["extents"] for i in t["items"]], [[x + 14, y + 116, w - 14, 21], [x + 14, y + 137, w - 14, 21]])
        # After them the Clear button at the separator's right end: not focusable, one action.
        clear_w = 5 * 8 + 12
        self.assertEqual([(b["name"], b["role"], b["index"], b["states"], b["actions"], b["extents"]) for b in t["buttons"]],
                         [("Clear kept calculations", "push button", 5, ["enabled", "sensitive", "showing", "visible"],
                           ["click"], [x + w - 14 - clear_w, y + 110, clear_w, 27])])
        self.assertIn("Action", t["buttons"][0]["interfaces"])
        # Tab still cycles the three fields only; a recall is an edit as any other, announced so.
        mark = len(watch.collect())
        app.key("Tab", "Tab", "Tab", "Up", "Up")
        t = self.client.wait_texts(["6*7", "42", "50"], "the recalled expression")
        self.assertEqual(self.client.focused(t), [0])
        watch.wait("the recall heard", lambda lines: "6*7" in [
            l["data"] for l in events(lines[mark:], "object:text-changed:insert", "Expression")])
        # Back at the default size the rows are gone.
        e2e.run("xdotool", "windowsize", "--sync", app.wid, "500", "110")
        wait_for("no rows", lambda: (lambda t: t if t and not t["items"] and t["frame"]["children"] == 3 else None)(
            self.client.tree()))
        # Tall again, the button's action clears the list as its click does.
        e2e.run("xdotool", "windowsize", "--sync", app.wid, "500", "200")
        wait_for("the rows back", lambda: (lambda t: t if t and len(t["items"]) == 2 and t["buttons"] else None)(
            self.client.tree()))
        self.assertEqual(self.client.run("press")[0], {"ok": True})
        wait_for("the list cleared", lambda: (lambda t: t if t and not t["items"] and not t["buttons"]
                                              and t["frame"]["children"] == 3 else None)(self.client.tree()))
        self.assertEqual([f["text"] for f in self.client.tree()["fields"]], ["6*7", "42", "50"])

    def test_setting_the_fields_and_the_read_only_result(self):
        app = self.launch_in_session()
        wait_for("the program on the bus", lambda: self.client.tree())
        # Setting the expression replaces it as a paste of the whole field would: the result
        # follows, and the caret stands after the new text, so typing goes on from there.
        self.assertEqual(self.client.run("set", EXPRESSION, "7*6"), [{"ok": True}])
        self.client.wait_texts(["7*6", "42", "50"], "the set expression's result")
        # The set text is one step of the field's history.
        app.key("ctrl+z")
        self.client.wait_texts(["100/(40+7)", e2e.P50, "50"], "the set text undone")
        app.key("ctrl+y")
        self.client.wait_texts(["7*6", "42", "50"], "the set text redone")
        app.type("+1")
        self.client.wait_texts(["7*6+1", "43", "50"], "typing after the set text")
        self.assertEqual(app.focused_text(), "7*6+1")

        # The precision, set while the expression has the focus: the quotient follows and the
        # precision is saved, as when it is typed.
        self.assertEqual(self.client.run("set", EXPRESSION, "1/3", "set", PRECISION, "5"), [{"ok": True}] * 2)
        t = self.client.wait_texts(["1/3", "0.333333", "5"], "the set precision")
        self.assertEqual(self.client.focused(t), [EXPRESSION])
        wait_for("the set precision saved", lambda: (app.state() or b"\0" * 24)[20:24] == (5).to_bytes(4, "little"))

        # The result has no editable text: the client's request fails and nothing changes.
        answer = self.client.run("set", RESULT, "99")[0]
        self.assertFalse(answer["ok"])
        self.assertEqual(self.client.texts(), ["1/3", "0.333333", "5"])

        # Caret, selection and focus requests: on the focused field they move its ranges; a
        # focus request moves the focus with the whole text selected, as Tab would.
        self.assertEqual(self.client.run("caret", EXPRESSION, 1), [{"ok": True}])
        app.type("0")
        self.client.wait_texts(["10/3", "3.33333", "5"], "a digit typed at the set caret")
        self.assertEqual(self.client.run("select", EXPRESSION, 0, 2), [{"ok": True}])
        app.type("4")
        self.client.wait_texts(["4/3", "1.33333", "5"], "the set selection typed over")
        self.assertEqual(self.client.run("caret", PRECISION, 0), [{"ok": False}])
        self.assertEqual(self.client.run("grab", PRECISION), [{"ok": True}])
        wait_for("the focus on the precision", lambda: self.client.focused() == [PRECISION])
        app.type("2")
        self.client.wait_texts(["4/3", "1.33", "2"], "the typed precision")
        # An empty value empties an editable field.
        self.assertEqual(self.client.run("set", EXPRESSION, ""), [{"ok": True}])
        self.client.wait_texts(["", "No expression.", "2"], "the emptied expression")
        self.assertEqual(app.close(), 0)

    def replay(self, text, changes):
        """text after the removals and insertions of changes, each checked against it."""
        for change in changes:
            at, length = change["detail1"], change["detail2"]
            if change["event"].startswith("object:text-changed:delete"):
                self.assertEqual(text[at:at + length], change["data"], change)
                text = text[:at] + text[at + length:]
            else:
                self.assertEqual(len(change["data"]), length, change)
                text = text[:at] + change["data"] + text[at:]
        return text

    def test_events_while_typing_and_tabbing(self):
        watch = self.watch()
        app = self.launch_in_session()
        wait_for("the program on the bus", lambda: self.client.tree())
        # The program hears of the listener through the registry: a caret moved by the client
        # shows when its events flow (the whole text is selected again after it).
        self.assertEqual(self.client.run("caret", EXPRESSION, 3), [{"ok": True}])
        watch.wait("the listener to hear the program", lambda lines: any(
            l["detail1"] == 3 for l in events(lines, "object:text-caret-moved", "Expression")))
        self.assertEqual(self.client.run("select", EXPRESSION, 0, 10), [{"ok": True}])
        watch.wait("the selection heard", lambda lines: any(
            l["detail1"] == 10 for l in events(lines, "object:text-caret-moved", "Expression")))

        mark = len(watch.collect())
        app.type("12*3")
        # Each key's insertion, in order, and the caret after each. (The result may be
        # announced in the same update as the last key, before the caret's move.)
        lines = watch.wait("the typed text, the caret and the result heard", lambda lines: [
            l["data"] for l in events(lines[mark:], "object:text-changed:insert", "Result")][-1:] == ["36"] and any(
            l["detail1"] == 4 for l in events(lines[mark:], "object:text-caret-moved", "Expression")))
        # Replayed on the text the client knew, the removals and insertions give the typed text
        # (the first key replaced the selected text); each removal names what it removed.
        changes = events(lines[mark:], "object:text-changed", "Expression")
        self.assertEqual(self.replay("100/(40+7)", changes), "12*3")
        self.assertGreaterEqual(len(changes), 4, changes)
        carets = [l["detail1"] for l in events(lines[mark:], "object:text-caret-moved", "Expression")]
        self.assertEqual(carets[-1], 4)
        self.assertEqual(carets, sorted(carets), "the caret went back while typing")

        for keys, field, name in ((("Tab",), RESULT, "Result"), (("shift+Tab", "shift+Tab"), PRECISION, "Precision"),
                                  (("Tab",), EXPRESSION, "Expression")):
            mark = len(watch.collect())
            app.key(*keys)
            lines = watch.wait("the focus on %s" % name, lambda lines: any(
                l["detail1"] == 1 for l in events(lines[mark:], "object:state-changed:focused", name)))
            gained = [l["source"] for l in events(lines[mark:], "object:state-changed:focused") if l["detail1"] == 1]
            self.assertEqual(gained[-1], name)

        # The keyboard goes to another window and comes back: the frame is deactivated and
        # activated again, and the focused field announced again.
        other = subprocess.Popen(["xlogo", "-geometry", "100x100+0+0"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (other.kill(), other.wait()))
        # (xlogo does not name its process on its window: it is found by its title.)
        logo = wait_for("the other window", lambda: e2e.run("xdotool", "search", "--onlyvisible", "--name",
                                                             "^xlogo$", check=False).split()[-1:])[0]
        mark = len(watch.collect())
        e2e.run("xdotool", "windowfocus", "--sync", logo)
        watch.wait("the frame deactivated", lambda lines: events(lines[mark:], "window:deactivate"))
        wait_for("no field focused", lambda: self.client.focused() == [])
        mark = len(watch.collect())
        e2e.run("xdotool", "windowfocus", "--sync", app.wid)
        watch.wait("the expression announced on the window's return", lambda lines: events(
            lines[mark:], "window:activate") and any(l["detail1"] == 1 for l in events(
                lines[mark:], "object:state-changed:focused", "Expression")))

        # The result is announced at most a few times a second, and its last value always: ten
        # expressions set one after the other, each with a result of its own.
        mark = len(watch.collect())
        burst = []
        for n in range(1, 11):
            burst += ["set", EXPRESSION, "100+%d" % n]
        self.assertEqual(self.client.run(*burst), [{"ok": True}] * 10)
        lines = watch.wait("the burst's last result", lambda lines: self.replay(
            "36", events(lines[mark:], "object:text-changed", "Result")) == "110")
        self.assertEqual(app.close(), 0)
        results = events(lines[mark:], "object:text-changed:insert", "Result")
        self.assertLess(len(results), 10, results)

    def test_idle_with_a_listening_client_and_a_long_evaluation(self):
        watch = self.watch()
        app = self.launch_in_session()
        wait_for("the program on the bus", lambda: self.client.tree())
        self.assertEqual(self.client.run("caret", EXPRESSION, 3), [{"ok": True}])
        watch.wait("the listener to hear the program", lambda lines: any(
            l["detail1"] == 3 for l in events(lines, "object:text-caret-moved", "Expression")))
        before = app.cpu_ticks()
        time.sleep(5)   # the measurement window itself, not a wait for a state
        used = app.cpu_ticks() - before
        self.assertLessEqual(used, 2, "idle for 5 s with a client used %.2f s of CPU" % (used / os.sysconf("SC_CLK_TCK")))

        # While a long quotient is computed on the worker, the tree answers.
        self.assertEqual(self.client.run("set", PRECISION, e2e.LONG_PRECISION, "set", EXPRESSION, "(1/7)/(1/3)"),
                         [{"ok": True}] * 2)
        wait_for("the computation to start", lambda: self.client.texts()[RESULT] == "")
        t = self.client.tree()
        self.assertEqual(t["fields"][EXPRESSION]["text"], "(1/7)/(1/3)")
        self.assertEqual(t["fields"][RESULT]["text"], "", "the quotient finished before the check")
        # Its digits arrive in the result, for the client too.
        result = wait_for("the long quotient", lambda: self.client.texts()[RESULT], timeout=120)
        self.assertTrue(result.startswith("0.428571428571"), result[:40])
        self.assertEqual(app.close(), 0)

    def test_scaled_geometry_at_144_dpi(self):
        k = e2e.SCALED[144]
        app = e2e.App(self.folder, env=dict(self.session.env, TW_XFT_DPI="144"), separator_row=k["band"])
        self.apps.append(app)
        app.start()
        t = wait_for("the program on the bus", lambda: self.client.tree())
        x, y, w, h = app.geometry()
        self.assertEqual((w, h), k["client"])
        self.assertEqual([f["extents"][1] - y for f in t["fields"][:2]], [k["expression_top"], k["result_top"]])
        for field in t["fields"]:
            with self.subTest(field=field["name"]):
                fx, fy, fw, fh = field["extents"]
                self.assertEqual((fh, fx + fw), (k["line"], x + w))
                self.assertEqual({c[3] for c in field["chars"]}, {k["line"]})
        self.assertEqual(t["fields"][EXPRESSION]["extents"][0] - x, k["margin"])
        # A line longer than the window scrolls to keep the caret in view, and so do the
        # characters' extents: the last one ends inside the window, the first lies left of it.
        self.assertEqual(self.client.run("set", EXPRESSION, "1+" * 200 + "1"), [{"ok": True}])
        t = wait_for("the long line drawn", lambda: (lambda t: t if t["fields"][0]["count"] == 401 and
                                                     t["fields"][0]["chars"][0][0] < x else None)(self.client.tree()))
        lx, ly, lw, lh = t["fields"][EXPRESSION]["last_char"]
        self.assertTrue(x + w // 2 < lx and lx + lw <= x + w, (lx, lw, x, w))
        self.assertEqual((ly, lh), (y + k["expression_top"], k["line"]))
        self.assertEqual(app.close(), 0)
