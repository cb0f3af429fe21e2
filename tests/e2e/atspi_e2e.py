#!/usr/bin/env python3
"""Screen-reader access to the native tallywick through AT-SPI2, from another process.

Each case runs in a desktop session of its own: a private D-Bus session bus and the
accessibility bus's launcher (at-spi-bus-launcher), with HOME and the XDG folders in the case's
temporary folder. atspi_client.py (Debian's python3 with pyatspi) reads, drives and listens to
the program as a screen reader would; this script starts the program as tallywick_e2e.py does,
types with xdotool and checks what the client reads, sets and hears.

Usage: atspi_e2e.py TALLYWICK [FONT_OTF] [unittest arguments]
Needs DISPLAY, xdotool, xclip, xprop, import, dbus-daemon, at-spi-bus-launcher, /usr/bin/python3
with pyatspi.
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tallywick_e2e as e2e  # noqa: E402
from tallywick_e2e import wait_for  # noqa: E402

CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_client.py")
SYSTEM_PYTHON = "/usr/bin/python3"
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
EXPRESSION, RESULT, PRECISION = 0, 1, 2


def bus_call(env, *args):
    """dbus-send on the session bus of env; its output, or None when the call failed."""
    result = subprocess.run(["dbus-send", "--session", "--print-reply=literal"] + list(args),
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
    return result.stdout.decode().strip() if result.returncode == 0 else None


def name_owned(env, name):
    answer = bus_call(env, "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.NameHasOwner", "string:" + name)
    return answer is not None and answer.endswith("true")


class Session:
    """A session bus and, unless launcher is False, the accessibility bus's launcher, in
    folder. env is what programs of the session run with."""

    def __init__(self, folder, launcher=True):
        self.processes = []
        home = os.path.join(folder, "home")
        runtime = os.path.join(folder, "run")
        for path in (home, runtime):
            os.makedirs(path, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        for name in ("AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE"):
            self.env.pop(name, None)
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(daemon)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = daemon.stdout.readline().decode().strip()
        self.address = None
        if launcher:
            # Without DISPLAY the launcher leaves the display's root window alone: the program
            # and the client ask it through the session bus.
            quiet = dict(self.env)
            quiet.pop("DISPLAY", None)
            self.processes.append(subprocess.Popen([LAUNCHER, "--launch-immediately"], env=quiet,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            self.address = wait_for("the accessibility bus", lambda: bus_call(
                self.env, "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"), timeout=20)

    def client_env(self):
        return dict(self.env, AT_SPI_BUS_ADDRESS=self.address)

    def stop(self):
        for p in reversed(self.processes):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            if p.stdout:
                p.stdout.close()


class Client:
    def __init__(self, session):
        self.env = session.client_env()

    def run(self, *commands):
        result = subprocess.run([SYSTEM_PYTHON, CLIENT] + [str(c) for c in commands], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        lines = [json.loads(line) for line in result.stdout.decode().splitlines() if line.strip()]
        if result.returncode != 0:
            raise AssertionError("atspi_client %s: status %d, %s" % (commands, result.returncode,
                                                                      result.stderr.decode()[-500:]))
        return lines

    def tree(self):
        return self.run("tree")[0]

    def texts(self):
        return self.run("texts")[0]

    def wait_texts(self, expected, what):
        return wait_for(what, lambda: (lambda t: t if t and [f["text"] for f in t["fields"]] == expected else None)(
            self.tree()))

    def focused(self, t=None):
        t = t or self.tree()
        return [i for i, f in enumerate(t["fields"]) if "focused" in f["states"]]


class Watch:
    """atspi_client watch (or another listening command) in the background; its lines are
    collected as they come."""

    def __init__(self, session, *command):
        self.process = subprocess.Popen([SYSTEM_PYTHON, CLIENT] + list(command or ("watch",)), env=session.client_env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        self.wait("the listener to be ready", lambda lines: any(l.get("ready") for l in lines))

    def _read(self):
        for raw in self.process.stdout:
            text = raw.decode("utf-8", "replace").strip()
            if text.startswith("{"):
                self.lines.put(json.loads(text))

    def collect(self):
        while True:
            try:
                self.seen.append(self.lines.get_nowait())
            except queue.Empty:
                return self.seen

    def wait(self, what, predicate, timeout=20):
        return wait_for(what, lambda: predicate(self.collect()) and self.seen, timeout=timeout)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def events(lines, event, source=None):
    return [l for l in lines if l.get("event", "").startswith(event) and (source is None or l["source"] == source)]


def inside(box, outer):
    x, y, w, h = box
    ox, oy, ow, oh = outer
    return ox <= x and y >= oy and x + w <= ox + ow and y + h <= oy + oh


class SessionCase(e2e.Case):
    """Each case in a desktop session of its own, with a client and its listeners."""

    def setUp(self):
        super().setUp()
        self.session = Session(os.path.join(self.folder, "session"))
        self.addCleanup(self.session.stop)
        self.client = Client(self.session)
        self.watches = []

    def tearDown(self):
        for w in self.watches:
            w.stop()
        super().tearDown()

    def launch_in_session(self, **env):
        app = e2e.App(self.folder, env=dict(self.session.env, **env))
        self.apps.append(app)
        return app.start()

    def watch(self):
        w = Watch(self.session)
        self.watches.append(w)
        return w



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
        self.assertEqual(t["frame"]["children"], 5)
        self.assertEqual([(i["name"], i["role"], i["index"], i["states"]) for i in t["items"]],
                         [(name, "list item", index, ["enabled", "read only", "sensitive", "showing", "visible"])
                          for index, name in ((3, "1/4 = 0.25"), (4, "6*7 = 42"))])
        for item in t["items"]:   # a place on the screen, no text to edit or walk
            self.assertIn("Component", item["interfaces"])
            self.assertFalse({"Text", "EditableText"} & set(item["interfaces"]))
        self.assertEqual([i["extents"] for i in t["items"]], [[x + 14, y + 116, w - 14, 21], [x + 14, y + 137, w - 14, 21]])
        # Tab still cycles the three fields only; a recall is an edit as any other.
        app.key("Tab", "Tab", "Tab", "Up", "Up")
        t = self.client.wait_texts(["6*7", "42", "50"], "the recalled expression")
        self.assertEqual(self.client.focused(t), [0])
        # Back at the default size the rows are gone.
        e2e.run("xdotool", "windowsize", "--sync", app.wid, "500", "110")
        wait_for("no rows", lambda: (lambda t: t if t and not t["items"] and t["frame"]["children"] == 3 else None)(
            self.client.tree()))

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
        # Each key's insertion, in order, and the caret after each.
        lines = watch.wait("the typed text and the result heard",
                           lambda lines: [l["data"] for l in events(lines[mark:], "object:text-changed:insert", "Result")][-1:] == ["36"])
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
        # Described as the window shows the work, while it runs.
        state = wait_for("the description", lambda: (lambda d: d if d["description"] else None)(
            self.client.run("description", RESULT)[0]))
        self.assertTrue(state["busy"], "the quotient finished before the check")
        self.assertRegex(state["description"], r"^Computing\.\.\. \d+\.\d s(, \d+ of \d+ digits)?$")
        descriptions = [l["data"] for l in events(lines[mark:], "object:property-change:accessible-description",
                                                   "Result")]
        self.assertTrue(descriptions and descriptions[0].startswith("Computing... "), descriptions)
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
        listener = Watch(self.session, "keys", *consumed)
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


class NoBus(e2e.Case):
    """Without an accessibility bus the program starts as it always did: nothing printed, no
    bus launcher started on its behalf, and the window answers at once."""

    def run_quietly(self, env):
        app = e2e.App(self.folder)
        command, base = e2e.command_and_environment(app.exe, self.folder)
        base.update(env)
        for name in [n for n, v in env.items() if v is None]:
            base.pop(name, None)
        process = subprocess.Popen(command, cwd=self.folder, env=base, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            app.process = process
            app.wid = wait_for("the window to appear", lambda: e2e.run(
                "xdotool", "search", "--all", "--onlyvisible", "--pid", str(process.pid), "--name",
                "^Tallywick  \\|  0\\.9$", check=False).split()[-1:], timeout=30)[0]
            e2e.run("xdotool", "windowfocus", "--sync", app.wid)
            app.wait_frame()
            app.type("6*7")
            self.assertEqual(app.wait_text("6*7"), "6*7")
            e2e.run("xdotool", "key", "--delay", "40", "alt+F4")
            out, err = process.communicate(timeout=20)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        self.assertEqual((process.returncode, out, err), (0, b"", b""))

    def test_plain_session_no_session_and_a_stale_address(self):
        session = Session(os.path.join(self.folder, "session"), launcher=False)
        self.addCleanup(session.stop)
        cases = {
            "a session bus without the accessibility bus": dict(session.env),
            "no session bus at all": dict(session.env, DBUS_SESSION_BUS_ADDRESS=None,
                                          XDG_RUNTIME_DIR=os.path.join(self.folder, "none")),
        }
        for what, env in cases.items():
            with self.subTest(what):
                self.run_quietly(env)
        self.assertFalse(name_owned(session.env, "org.a11y.Bus"), "a bus launcher was started")
        # The display names a bus that has gone (its launcher ended without clearing it).
        stale = "unix:path=" + os.path.join(self.folder, "gone", "socket")
        e2e.run("xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", stale)
        try:
            with self.subTest("a stale address on the display"):
                self.run_quietly(dict(session.env))
        finally:
            e2e.run("xprop", "-root", "-remove", "AT_SPI_BUS", check=False)


class DisplayAddress(e2e.Case):
    def test_bus_named_by_the_display_without_a_session(self):
        """A desktop's launcher puts the bus's address on the root window; a program started
        without the session's bus finds it there."""
        session = Session(os.path.join(self.folder, "session"))
        self.addCleanup(session.stop)
        e2e.run("xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", session.address)
        self.addCleanup(e2e.run, "xprop", "-root", "-remove", "AT_SPI_BUS", check=False)
        env = dict(session.env, DBUS_SESSION_BUS_ADDRESS="", XDG_RUNTIME_DIR=os.path.join(self.folder, "none"))
        app = e2e.App(self.folder, env=env)
        self.apps.append(app)
        app.start()
        client = Client(session)
        t = wait_for("the program on the bus", lambda: client.tree())
        self.assertEqual([f["name"] for f in t["fields"]], ["Expression", "Result", "Precision"])
        self.assertEqual(app.close(), 0)


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    e2e.EXE = os.path.abspath(args.pop(0))
    if args and args[0].endswith(".otf"):
        e2e.FONT = os.path.abspath(args.pop(0))
    if not os.environ.get("DISPLAY"):
        print("atspi_e2e: DISPLAY is not set; skipped (scripts/test provides it)")
        return 77
    missing = [p for p in (SYSTEM_PYTHON, LAUNCHER) if not os.path.exists(p)] + \
        [p for p in ("dbus-daemon", "dbus-send", "xprop") if not shutil.which(p)]
    if missing:
        print("atspi_e2e: %s missing; scripts/bootstrap installs them" % ", ".join(missing))
        return 1
    program = unittest.main(argv=[sys.argv[0], "-v"] + args, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
