#!/usr/bin/env python3
"""End-to-end checks of the real programs on an X display: Tallywick.exe under Wine, or the
native Linux tallywick (SDL2), through the same cases.

Drives the program as a user would: keys with xdotool, the clipboard with xclip, pixels from
screenshots taken with ImageMagick's import. Every step polls for the state it expects with a
time bound. Each case starts the program from a fresh temporary folder holding a copy of the
program (and font.otf where the case wants it), so "remember.state" starts out missing: the
Windows program keeps it beside itself, the native one under $XDG_STATE_HOME/tallywick/, which
each case points into its folder.

Usage: tallywick_e2e.py PROGRAM [FONT_OTF] [--windows TALLYWICK_EXE] [unittest arguments]
PROGRAM is Tallywick.exe (run with wine) or the native tallywick. The Pixels group's
BothPrograms case needs --windows with the native PROGRAM: it compares their pixels.
Needs DISPLAY (1920 x 1080, no window manager), xdotool, xclip, import; for the .exe also
WINEPREFIX and wine.
"""
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXE = None
FONT = None
WINDOWS_EXE = None   # with a native EXE: the Windows program to compare pixels with


def is_native(program):
    return not program.lower().endswith(".exe")
TITLE = "Tallywick  |  0.9"
SCREEN_W, SCREEN_H = 1920, 1080

BAND = (0x33, 0x33, 0x33)
SEPARATOR = (0x7F, 0x7F, 0x7F)
BLACK = (0, 0, 0)
WHITE = (0xFF, 0xFF, 0xFF)


def is_glyph_white(p):
    """A glyph pixel at (nearly) full coverage: white text on any background is grey, and
    antialiasing rarely reaches exactly 255 at this size."""
    return p[0] == p[1] == p[2] >= 0xE0
LINE_HEIGHT = 21
EXPRESSION_TOP, RESULT_TOP, PRECISION_TOP = 8, 47, 74


def wait_for(what, predicate, timeout=15.0, interval=0.05):
    """Polls predicate until it returns a true value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = predicate()
        if last:
            return last
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def run(*cmd, check=True, input_bytes=None):
    result = subprocess.run(cmd, input=input_bytes, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    if check and result.returncode != 0:
        raise AssertionError("%s failed with %d" % (" ".join(cmd), result.returncode))
    return result.stdout.decode("utf-8", "replace")


def clipboard_text():
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=20)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None


def offer_clipboard(text):
    """Makes xclip own the clipboard with text (it serves it until someone else takes over)."""
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode("utf-8"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wait_for("xclip to own the clipboard", lambda: clipboard_text() == text, timeout=10)


def quotient(a, b, precision):
    """a / b for positive integers as the calculator prints a quotient that does not come out
    exactly: its first significant digit and precision more, cut off, not rounded."""
    scale = precision + len(str(a)) + len(str(b))
    digits = str(a * 10 ** scale // b).rjust(scale + 1, "0")
    text = (digits[:-scale].lstrip("0") or "0") + "." + digits[-scale:]
    seen = 0
    for i, ch in enumerate(text):
        if ch.isdigit() and (seen or ch != "0"):
            seen += 1
            if seen == 1 + precision:
                return text[: i + 1].rstrip(".")
    raise ValueError("no significant digits")


def pe_resources(path):
    """{(type, id): [data, ...]} of a PE32+ file's resources (numeric ids only)."""
    with open(path, "rb") as f:
        pe = f.read()
    at = struct.unpack_from("<I", pe, 0x3C)[0]
    assert pe[at:at + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H", pe, at + 6)[0], struct.unpack_from("<H", pe, at + 20)[0]
    optional = at + 24
    assert struct.unpack_from("<H", pe, optional)[0] == 0x20B, "not PE32+"
    rsrc_rva = struct.unpack_from("<I", pe, optional + 112 + 2 * 8)[0]
    table = optional + optional_size
    for i in range(sections):
        _, vsize, vaddr, _, raw = struct.unpack_from("<8sIIII", pe, table + 40 * i)
        if vaddr <= rsrc_rva < vaddr + vsize:
            base, delta = raw + rsrc_rva - vaddr, vaddr - raw
            break
    else:
        return {}

    def directory(offset):
        named, ids = struct.unpack_from("<HH", pe, base + offset + 12)
        for k in range(named + ids):
            name, target = struct.unpack_from("<II", pe, base + offset + 16 + 8 * k)
            yield name, target

    found = {}
    for kind, to_names in directory(0):
        for ident, to_languages in directory(to_names & 0x7FFFFFFF):
            for _, to_data in directory(to_languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", pe, base + to_data)
                found.setdefault((kind, ident), []).append(pe[rva - delta:rva - delta + size])
    return found


class Screen:
    """The client area as RGB pixels."""

    def __init__(self, x, y, w, h):
        raw = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                              "+repage", "-depth", "8", "rgb:-"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
        if len(raw) != w * h * 3:
            raise AssertionError("screenshot of %d bytes for %dx%d" % (len(raw), w, h))
        self.w, self.h, self.raw = w, h, raw

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.raw[i:i + 3])

    def row(self, y, x0=0, x1=None):
        return [self.at(x, y) for x in range(x0, self.w if x1 is None else x1)]

    def has_caret(self, top):
        """A 2-pixel-wide white bar of line height starting at row top."""
        for x in range(self.w - 1):
            if all(self.at(x, y) == WHITE and self.at(x + 1, y) == WHITE
                   for y in range(top, top + LINE_HEIGHT)):
                return True
        return False

    def carets(self, top, line_height=LINE_HEIGHT, width=2):
        """Left columns of white bars width wide and line_height tall from row top (exactly as
        wide: the columns beside them are not wholly white)."""
        white = [all(self.at(x, y) == WHITE for y in range(top, top + line_height)) for x in range(self.w)]
        found = []
        for x in range(self.w - width + 1):
            if all(white[x:x + width]) and (x == 0 or not white[x - 1]) and \
                    (x + width == self.w or not white[x + width]):
                found.append(x)
        return found

    def block(self, x0, x1, top, height=LINE_HEIGHT):
        return [self.row(y, x0, x1) for y in range(top, top + height)]

    def ink_rows(self, top, bottom, x0, background):
        """Rows from top to bottom (exclusive) holding a pixel other than background, right of x0."""
        return [y for y in range(top, bottom) if any(p != background for p in self.row(y, x0))]

    def brightest(self, x, top, height=LINE_HEIGHT):
        return max(self.at(x, y)[0] for y in range(top, top + height))

    def has_selection(self, top, background):
        """The selection's top outline: a run of at least 6 equal pixels, not the background,
        along the line's first row."""
        run, previous = 0, None
        for p in self.row(top):
            if p != background and p == previous:
                run += 1
                if run >= 6:
                    return True
            else:
                run = 1 if p != background else 0
            previous = p
        return False


def program_name(program, portable=False):
    """The program's file name in a case's folder (with "portable" in it for portable mode)."""
    if is_native(program):
        return "tallywick-portable" if portable else "tallywick"
    return "Tallywick-Portable.exe" if portable else "Tallywick.exe"


def state_path(folder, program=None):
    """Where the program keeps remember.state when started from folder."""
    if is_native(program or EXE):
        return os.path.join(folder, "xdg-state", "tallywick", "remember.state")
    return os.path.join(folder, "remember.state")


def command_and_environment(exe, folder):
    env = dict(os.environ)
    if is_native(exe):
        env["XDG_STATE_HOME"] = os.path.join(folder, "xdg-state")
        return [exe], env
    return ["wine", exe], env


class App:
    """One run of the program in its own folder."""

    def __init__(self, folder, portable=False, font=True, program=None, env=None, separator_row=37):
        self.folder = folder
        self.program = program or EXE
        self.exe = os.path.join(folder, program_name(self.program, portable))
        self.env = env   # more environment for the program (a Wine prefix of its own, say)
        self.separator_row = separator_row
        if not os.path.exists(self.exe):
            shutil.copy(self.program, self.exe)
        if font and FONT and not os.path.exists(os.path.join(folder, "font.otf")):
            shutil.copy(FONT, os.path.join(folder, "font.otf"))
        self.process = None
        self.wid = None

    def start(self):
        self.output = open(os.path.join(self.folder, "stdout.txt"), "wb")
        command, env = command_and_environment(self.exe, self.folder)
        env.update(self.env or {})
        xft_dpi = env.pop("TW_XFT_DPI", None)
        holder = xft_dpi and desktop_dpi_set(xft_dpi)
        self.process = subprocess.Popen(command, cwd=self.folder, stdout=self.output,
                                        stderr=subprocess.DEVNULL, env=env)

        def find():
            if self.process.poll() is not None:
                raise AssertionError("the program ended early with code %d" % self.process.returncode)
            # This process's window only: a window of an earlier run may still be closing.
            out = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                      "--name", "^Tallywick  \\|  0\\.9$", check=False).split()
            return out[-1] if out else None

        try:
            self.wid = wait_for("the window to appear", find, timeout=30)
        finally:
            if holder:
                desktop_dpi_clear(holder)
        run("xdotool", "windowfocus", "--sync", self.wid)
        self.wait_frame()
        self.focused_text(timeout=30)   # the window takes keys: a first round trip
        return self

    def geometry(self):
        out = run("xdotool", "getwindowgeometry", "--shell", self.wid)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def screen(self):
        """The part of the client area on the screen."""
        x, y, w, h = self.geometry()
        return Screen(x, y, min(w, SCREEN_W - x), min(h, SCREEN_H - y))

    def wait_frame(self):
        """Waits until the window shows a drawn frame: the band and the separator."""
        def drawn():
            s = self.screen()
            return s.at(s.w - 1, 0) == BAND and s.at(s.w - 1, self.separator_row) == SEPARATOR and s
        return wait_for("the first frame", drawn)

    def key(self, *keys):
        run("xdotool", "key", "--delay", "40", *keys)

    def type(self, text):
        run("xdotool", "type", "--delay", "40", "--", text)

    def focused_text(self, timeout=15):
        """The focused field's text: Ctrl+A, Ctrl+C, read back through xclip. The keys are sent
        again every few seconds (both are harmless to repeat) in case the first ones arrived
        before the window had the keyboard."""
        sentinel = "(clipboard before the copy %f)" % time.monotonic()
        offer_clipboard(sentinel)
        deadline = time.monotonic() + timeout
        while True:
            run("xdotool", "windowfocus", "--sync", self.wid, check=False)
            self.key("ctrl+a", "ctrl+c")
            try:
                return wait_for("the copied text", lambda: (lambda t: t if t not in (None, sentinel)
                                                            else None)(clipboard_text()),
                                timeout=min(3.0, max(0.1, deadline - time.monotonic())))
            except AssertionError:
                if time.monotonic() >= deadline:
                    raise

    def wait_text(self, expected, timeout=15):
        """Copies the focused field until it holds expected (the frame may still be on its way)."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.focused_text(timeout)
            if text == expected or time.monotonic() > deadline:
                return text
            time.sleep(0.1)

    def state(self):
        path = state_path(self.folder, self.program)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        run("xdotool", "windowfocus", "--sync", self.wid, check=False)
        self.key("alt+F4")
        try:
            return self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end after Alt+F4")

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process:
            self.output.close()

    def cpu_ticks(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])   # utime + stime


def record(data):
    return struct.unpack("<6i", data[:24])


class Case(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tallywick-e2e-")
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def launch(self, **kwargs):
        app = App(self.folder, **kwargs)
        self.apps.append(app)
        return app.start()


P50 = quotient(100, 47, 50)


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


class Precision(Case):
    def test_typed_precision_changes_the_quotient_and_is_saved(self):
        app = self.launch()
        app.key("Tab", "Tab")
        app.type("5")
        x, y, w, h = app.geometry()
        data = wait_for("remember.state with precision 5",
                        lambda: (lambda d: d if d and len(d) == 24 and record(d)[5] == 5 else None)(app.state()))
        self.assertEqual(record(data), (1, x, y, w, h, 5))
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text("2.12765"), "2.12765")
        # Not a number: the digits count, the rest is skipped; a leading '-' gives 0.
        app.key("Tab")
        app.type("1x2")
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text(quotient(100, 47, 12)), quotient(100, 47, 12))
        app.key("Tab")
        app.type("-3")
        wait_for("precision 0 saved", lambda: (app.state() or b"")[20:24] == struct.pack("<i", 0))
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text("2"), "2")

    def test_restart_restores_position_and_precision(self):
        app = self.launch()
        run("xdotool", "windowmove", "--sync", app.wid, "300", "200")
        wait_for("the move to be saved",
                 lambda: (app.state() or b"")[4:12] == struct.pack("<2i", 300, 200))
        app.key("Tab", "Tab")
        app.type("7")
        wait_for("precision 7 saved", lambda: (app.state() or b"")[20:24] == struct.pack("<i", 7))
        self.assertEqual(app.close(), 0)

        again = self.launch()
        self.assertEqual(again.geometry(), (300, 200, 500, 110))
        again.key("Tab", "Tab")
        self.assertEqual(again.wait_text("7"), "7")
        again.key("Tab", "Tab")
        self.assertEqual(again.wait_text("2.1276595"), "2.1276595")

    def test_saved_settings_and_a_longer_file(self):
        path = state_path(self.folder)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(struct.pack("<6i", 1, 200, 150, 320, 100, 8) + b"TRAILING")
        app = self.launch()
        # NOTE: not 100 x 100: the system widens a window below its minimum tracking width.
        self.assertEqual(app.geometry(), (200, 150, 320, 100))
        app.key("Tab")
        self.assertEqual(app.wait_text("2.12765957"), "2.12765957")
        app.key("Tab")
        app.type("3")
        wait_for("precision 3 saved", lambda: (app.state() or b"")[20:24] == struct.pack("<i", 3))
        self.assertEqual(app.state(), struct.pack("<6i", 1, 200, 150, 320, 100, 3) + b"TRAILING")


class Portable(Case):
    def test_no_state_file_and_the_compiled_in_font(self):
        # No font.otf in the folder: glyphs can only come from the compiled-in font.
        app = self.launch(portable=True, font=False)
        screen = app.wait_frame()
        self.assertGreater(sum(is_glyph_white(p) for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT)
                               for p in screen.row(y)), 20, "no glyphs in the result line")
        run("xdotool", "windowmove", "--sync", app.wid, "400", "300")
        wait_for("the window to move", lambda: app.geometry()[:2] == (400, 300))
        app.key("Tab", "Tab")
        app.type("9")
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text(quotient(100, 47, 9)), quotient(100, 47, 9))
        self.assertEqual(app.close(), 0)
        # Nothing written: no state file beside the exe, no state directory made.
        self.assertEqual(sorted(os.listdir(self.folder)), sorted([program_name(EXE, portable=True), "stdout.txt"]))

    def test_missing_font_file_still_draws_and_answers(self):
        app = self.launch(font=False)
        screen = app.wait_frame()
        self.assertEqual(screen.at(0, 0), BAND)
        self.assertEqual(screen.at(499, 37), SEPARATOR)
        app.type("2*21")
        app.key("Tab")
        self.assertEqual(app.wait_text("42"), "42")


def cff_index_end(data, at):
    """Where the CFF INDEX at 'at' ends, and its objects."""
    count = struct.unpack(">H", data[at:at + 2])[0]
    if count == 0:
        return at + 2, []
    size = data[at + 2]
    offsets = [int.from_bytes(data[at + 3 + k * size:at + 3 + (k + 1) * size], "big") for k in range(count + 1)]
    base = at + 3 + (count + 1) * size - 1
    return base + offsets[-1], [(base + offsets[k], base + offsets[k + 1]) for k in range(count)]


def damaged_fonts(font):
    """font.otf (the CFF font beside the exe) damaged in two ways: its CharStrings placed 256 MB
    past the CFF table (the font parser reads there unchecked: the program used to die at
    start-up), and a table directory claiming 4,096 tables."""
    data = bytearray(font)
    tables = struct.unpack(">H", data[4:6])[0]
    far = bytearray(data)
    for i in range(tables):
        record = 12 + 16 * i
        if data[record:record + 4] == b"CFF ":
            cff = struct.unpack(">I", data[record + 8:record + 12])[0]
            names_end, _ = cff_index_end(data, cff + data[cff + 2])
            _, (top,) = cff_index_end(data, names_end)
            match = re.search(b"\x1d(....)\x11", bytes(data[top[0]:top[1]]), re.S)
            at = top[0] + match.start(1)
            far[at:at + 4] = struct.pack(">I", 0x10000000)
    directory = bytearray(data)
    directory[4:6] = b"\x10\x00"
    return {"cff-charstrings": bytes(far), "directory": bytes(directory)}


class DamagedFont(Case):
    def test_damaged_font_file_starts_with_the_compiled_in_font(self):
        # The result line as the compiled-in font draws it, from a run without font.otf.
        reference = self.launch(font=False)
        want = [reference.wait_frame().row(y) for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT)]
        self.assertEqual(reference.close(), 0)
        with open(FONT, "rb") as f:
            fonts = damaged_fonts(f.read())
        for name, data in fonts.items():
            folder = os.path.join(self.folder, name)
            os.mkdir(folder)
            with open(os.path.join(folder, "font.otf"), "wb") as f:
                f.write(data)
            app = App(folder, font=False)
            self.apps.append(app)
            app.start()
            screen = app.wait_frame()
            got = [screen.row(y) for y in range(RESULT_TOP, RESULT_TOP + LINE_HEIGHT)]
            self.assertEqual(got, want, "%s: the result line is not drawn with the compiled-in font" % name)
            app.type("2*21")
            app.key("Tab")
            self.assertEqual(app.wait_text("42"), "42", name)
            self.assertEqual(app.close(), 0, name)
            app.output.close()
            with open(os.path.join(folder, "stdout.txt"), "rb") as f:
                self.assertIn(b"font refused", f.read(), name)


class Pixels(Case):
    def test_band_separator_glyphs_and_focus_marks(self):
        app = self.launch()
        s = app.wait_frame()
        self.assertEqual((s.w, s.h), (500, 110))
        # The band over rows 0 to 36 (right of the text), the separator on row 37, black below.
        for y in range(0, 37):
            self.assertEqual(set(s.row(y, 200)), {BAND}, "band row %d" % y)
        self.assertEqual(set(s.row(37)), {SEPARATOR})
        for y in (38, 46, 109):
            self.assertEqual(set(s.row(y)), {BLACK}, "background row %d" % y)
        # White glyphs where the texts are, grey levels only (white text, white selection).
        for top in (RESULT_TOP, PRECISION_TOP):
            pixels = [p for y in range(top, top + LINE_HEIGHT) for p in s.row(y)]
            self.assertGreater(sum(map(is_glyph_white, pixels)), 20, "glyphs at row %d" % top)
            self.assertTrue(all(p[0] == p[1] == p[2] for p in pixels))
        self.assertGreater(sum(is_glyph_white(p) for y in range(8, 29) for p in s.row(y, 14, 100)), 20)
        # The selection (and no other mark) only in the focused field.
        marks = lambda s: (s.has_selection(EXPRESSION_TOP, BAND), s.has_selection(RESULT_TOP, BLACK),
                           s.has_selection(PRECISION_TOP, BLACK), s.has_caret(EXPRESSION_TOP),
                           s.has_caret(RESULT_TOP), s.has_caret(PRECISION_TOP))
        self.assertEqual(marks(s), (True, False, False, False, False, False))
        app.key("Tab")
        wait_for("the selection in the result field",
                 lambda: marks(app.screen()) == (False, True, False, False, False, False))
        app.key("Tab")
        wait_for("the selection in the precision field",
                 lambda: marks(app.screen()) == (False, False, True, False, False, False))
        app.key("End")
        wait_for("the caret in the precision field",
                 lambda: marks(app.screen()) == (False, False, False, False, False, True))
        app.key("Tab", "End")
        wait_for("the caret in the expression field",
                 lambda: marks(app.screen()) == (False, False, False, True, False, False))
        # A resize keeps the layout and stretches the band and separator.
        run("xdotool", "windowsize", "--sync", app.wid, "700", "140")
        s = wait_for("the resized frame", lambda: (lambda s: s if (s.w, s.h) == (700, 140)
                     and s.at(699, 0) == BAND and s.at(699, 37) == SEPARATOR else None)(app.screen()))
        self.assertEqual(set(s.row(37)), {SEPARATOR})
        self.assertTrue(s.has_caret(EXPRESSION_TOP))
        wait_for("the new size to be saved",
                 lambda: (app.state() or b"")[12:20] == struct.pack("<2i", 700, 140))


class Lifecycle(Case):
    def test_idle_window_sleeps_and_alt_f4_exits_with_0(self):
        app = self.launch()   # drawn and answering keys
        before = app.cpu_ticks()
        time.sleep(5)         # the measurement window itself, not a wait for a state
        used = app.cpu_ticks() - before
        ticks = os.sysconf("SC_CLK_TCK")
        self.assertLessEqual(used, 2, "idle for 5 s used %.2f s of CPU" % (used / ticks))
        self.assertEqual(app.close(), 0)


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


def pointer_shape():
    """The name of the X cursor shown now ("xterm" for the I-beam, "left_ptr" for the arrow in
    the X cursor themes both programs use), read with XFixes as a screen recorder would."""
    import ctypes

    class CursorImage(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                    ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                    ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.c_void_p), ("atom", ctypes.c_ulong),
                    ("name", ctypes.c_char_p)]
    x11, xfixes = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("no X display to read the cursor from")
    try:
        image = xfixes.XFixesGetCursorImage(display)
        if not image:
            return None
        name = (image.contents.name or b"").decode()
        x11.XFree(image)
        return name
    finally:
        x11.XCloseDisplay(display)


class Mouse(Case):
    """The mouse in the fields and undo, as a user works them with xdotool, at 96 and 144 DPI:
    clicks, drags both ways, Shift+click, double and triple clicks, Ctrl+Z and Ctrl+Y, the
    pointer's shape, and pastes of text with CR LF line ends from another program through
    xclip."""

    ADVANCE = {96: 8, 144: 12}   # the font's advance at each scale

    @classmethod
    def setUpClass(cls):
        cls.env144 = dpi_environment(EXE, 144)

    @classmethod
    def tearDownClass(cls):
        drop_dpi_environment(cls.env144)

    def start(self, dpi):
        k = SCALED[dpi]
        folder = os.path.join(self.folder, str(dpi))
        os.mkdir(folder)
        app = App(folder, env=self.env144 if dpi == 144 else None, separator_row=k["band"])
        self.apps.append(app)
        app.start()
        return app, k

    def screen_point(self, app, x, y):
        left, top, _, _ = app.geometry()
        return str(left + x), str(top + y)

    def click(self, app, x, y, repeat=1):
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, x, y))
        run("xdotool", "click", "--repeat", str(repeat), "--delay", "60", "1")

    def drag(self, app, start, end):
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, *start))
        run("xdotool", "mousedown", "1")
        # Through a point between, as a hand moves: the program follows the motion.
        middle = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
        for point in (middle, end):
            time.sleep(0.05)
            run("xdotool", "mousemove", "--sync", *self.screen_point(app, *point))
        run("xdotool", "mouseup", "1")

    def copied(self, app, keys):
        """What the clipboard holds after keys (a copy of the focused field's selection)."""
        sentinel = "(before the copy %f)" % time.monotonic()
        offer_clipboard(sentinel)
        app.key(*keys)
        return wait_for("the copy", lambda: (lambda t: t if t not in (None, sentinel) else None)(clipboard_text()))

    def walk(self, dpi):
        app, k = self.start(dpi)
        advance, margin = self.ADVANCE[dpi], k["margin"]
        ey = k["expression_top"] + k["line"] // 2
        ry = k["result_top"] + k["line"] // 2

        def at(offset, dx=1):
            """A column just right of the boundary before offset."""
            return margin + advance * offset + dx

        # A click puts the caret at the boundary nearest the pointer; typing inserts there.
        self.click(app, at(3), ey)
        app.type("9")
        self.assertEqual(app.wait_text("1009/(40+7)"), "1009/(40+7)")
        app.key("ctrl+z")
        self.assertEqual(app.wait_text("100/(40+7)"), "100/(40+7)")
        app.key("ctrl+y")
        self.assertEqual(app.wait_text("1009/(40+7)"), "1009/(40+7)")
        app.key("alt+BackSpace")
        self.assertEqual(app.wait_text("100/(40+7)"), "100/(40+7)")
        app.key("ctrl+shift+z")
        self.assertEqual(app.wait_text("1009/(40+7)"), "1009/(40+7)")
        # A drag leftwards from the end selects "(40+7)"; a double click the word "1009".
        self.drag(app, (at(11), ey), (at(5, dx=-2), ey))
        app.type("7")
        self.assertEqual(app.wait_text("1009/7"), "1009/7")
        self.click(app, at(1, dx=advance // 2), ey, repeat=2)
        app.type("63")
        self.assertEqual(app.wait_text("63/7"), "63/7")
        # A triple click selects the line; undo brings back what the typing replaced.
        self.click(app, at(2), ey, repeat=3)
        app.type("1/8")
        self.assertEqual(app.wait_text("1/8"), "1/8")
        app.key("ctrl+z")
        self.assertEqual(app.wait_text("63/7"), "63/7")
        app.key("ctrl+y")
        self.assertEqual(app.wait_text("1/8"), "1/8")
        # The result takes a double click: its digits after the point, copied.
        self.click(app, at(3, dx=advance // 2), ry, repeat=2)
        self.assertEqual(self.copied(app, ["ctrl+c"]), "125")
        # A drag rightwards selects "1/"; Shift+click extends from the caret to the pointer.
        self.drag(app, (at(0), ey), (at(2, dx=-2), ey))
        app.type("3")
        self.assertEqual(app.wait_text("38"), "38")
        self.click(app, at(1), ey)
        run("xdotool", "keydown", "shift")
        self.click(app, at(2), ey)
        run("xdotool", "keyup", "shift")
        app.type("58")
        self.assertEqual(app.wait_text("358"), "358")
        # A press between the lines changes nothing: the caret stays where the keys put it.
        app.key("Home", "Right")
        self.click(app, at(1), k["band"] + 2)
        app.type("0")
        self.assertEqual(app.wait_text("3058"), "3058")
        app.key("Tab")
        self.assertEqual(app.wait_text("3058"), "3058")
        app.kill()

    def test_mouse_and_undo_at_96_dpi(self):
        self.walk(96)

    def test_mouse_and_undo_at_144_dpi(self):
        self.walk(144)

    def test_the_pointer_is_the_i_beam_over_the_lines(self):
        app, k = self.start(96)
        spots = [("the expression", 100, EXPRESSION_TOP + 10, "xterm"), ("the band below it", 100, 32, "left_ptr"),
                 ("the result", 400, RESULT_TOP + 10, "xterm"), ("the label", 20, PRECISION_TOP + 10, "left_ptr"),
                 ("the precision", 200, PRECISION_TOP + 10, "xterm")]
        for what, x, y, shape in spots:
            run("xdotool", "mousemove", "--sync", *self.screen_point(app, x, y))
            self.assertEqual(wait_for("the pointer over %s" % what,
                                      lambda: (lambda n: n if n == shape else None)(pointer_shape()), timeout=10),
                             shape, what)
        # During a drag the I-beam stays, also off the lines.
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, 100, EXPRESSION_TOP + 10))
        run("xdotool", "mousedown", "1")
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, 100, 40))
        time.sleep(0.3)
        self.assertEqual(pointer_shape(), "xterm")
        run("xdotool", "mouseup", "1")
        run("xdotool", "mousemove", "--sync", *self.screen_point(app, 101, 40))
        wait_for("the arrow after the drag", lambda: pointer_shape() == "left_ptr", timeout=10)

    def test_a_spreadsheet_cell_with_cr_lf_pastes_as_its_number(self):
        app, _ = self.start(96)
        offer_clipboard("123\r\n")
        app.key("ctrl+a", "ctrl+v")
        app.key("Tab")
        self.assertEqual(app.wait_text("123"), "123")
        # A lone CR stays, and is still no character of an expression.
        app.key("shift+Tab")
        offer_clipboard("1\r2")
        app.key("ctrl+a", "ctrl+v")
        app.key("Tab")
        self.assertEqual(app.wait_text("Invalid character."), "Invalid character.")
        app.key("shift+Tab", "ctrl+z", "Tab")
        self.assertEqual(app.wait_text("123"), "123")


class Outside(Case):
    """What comes from outside the window: remembered geometry the screen cannot show, a state
    file that is no file, focus moved away with a key held, very large copies, and a clipboard
    owner that sends its text as slowly as it may."""

    def wait_saved(self, app, check):
        return wait_for("the state file", lambda: (lambda d: d if d and len(d) >= 24 and check(record(d)) else None)(app.state()))

    def test_a_huge_saved_size_opens_again(self):
        app = self.launch()
        run("xdotool", "windowmove", "--sync", app.wid, "40", "50")
        # As large as the system lets the window become (Windows stops it at its maximum
        # tracking size; X lets it reach 30000).
        run("xdotool", "windowsize", app.wid, "30000", "200")
        saved = record(self.wait_saved(app, lambda r: r[3] > 1000))
        self.assertEqual(app.close(), 0)
        again = self.launch()   # not "failed to open window"
        x, y, w, h = again.geometry()
        self.assertEqual((x, y, h), (saved[1], saved[2], saved[4]))
        self.assertTrue(1000 <= w <= min(saved[3], 16384), (w, saved))
        self.assertEqual(again.close(), 0)
        # A size no system makes, saved all the same (by hand, or by a larger desktop).
        with open(state_path(self.folder), "r+b") as f:
            f.write(struct.pack("<6i", 1, 60, 70, 30000, 30000, 9))
        third = self.launch()
        x, y, w, h = third.geometry()
        self.assertEqual((x, y), (60, 70))
        self.assertTrue(1000 <= w <= 16384 and 1000 <= h <= 16384, (w, h))
        third.key("Tab")
        self.assertEqual(third.wait_text(quotient(100, 47, 9)), quotient(100, 47, 9))

    def test_a_window_moved_off_screen_opens_on_screen(self):
        for place in ((30000, 30000), (-500, -500)):
            app = self.launch()
            first_run = app.geometry()
            run("xdotool", "windowmove", app.wid, *map(str, place))
            self.wait_saved(app, lambda r: r[1:3] == place)
            self.assertEqual(app.close(), 0)
            again = self.launch()   # it must be found, drawn and answer: it is on screen
            self.assertEqual(again.geometry(), first_run, place)
            self.assertEqual(again.wait_text("100/(40+7)"), "100/(40+7)")
            self.assertEqual(again.close(), 0)

    def test_a_fifo_for_a_state_file_is_no_state_file(self):
        path = state_path(self.folder)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.mkfifo(path)
        app = self.launch()   # does not hang reading it
        app.key("Tab", "Tab")
        app.type("7")
        run("xdotool", "windowmove", "--sync", app.wid, "300", "200")
        app.key("Tab", "Tab")
        self.assertEqual(app.wait_text("2.1276595"), "2.1276595")   # nor saving over it
        self.assertEqual(app.close(), 0)
        self.assertTrue(stat.S_ISFIFO(os.stat(path).st_mode))

    def test_alt_held_across_a_focus_change(self):
        app = self.launch()
        other = subprocess.Popen(["xlogo", "-geometry", "200x200+10+10"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            # NOTE: xlogo sets no _NET_WM_PID; it is the one window of its class here.
            logo = wait_for("xlogo's window", lambda: (run("xdotool", "search", "--onlyvisible", "--class", "xlogo",
                                                           check=False).split() or [None])[-1])
            # Alt goes down in the calculator and up in the other window, as Alt+Tab does.
            run("xdotool", "keydown", "alt")
            time.sleep(0.3)
            run("xdotool", "windowfocus", "--sync", logo)
            time.sleep(0.3)
            run("xdotool", "keyup", "alt")
            time.sleep(0.3)
            # Back by a click, as a user comes back (Wine takes the focus back only so).
            x, y, w, h = app.geometry()
            run("xdotool", "mousemove", str(x + w // 2), str(y + h - 3), "click", "1")
            run("xdotool", "windowfocus", "--sync", app.wid)
            # Ctrl+A and Ctrl+C work again (with Alt left down they typed control characters);
            # the click may have put the focus in another field.
            for _ in range(3):
                if app.focused_text() == "100/(40+7)":
                    break
                app.key("Tab")
            offer_clipboard("12*3")
            app.key("ctrl+a", "ctrl+v")
            app.key("Tab")
            self.assertEqual(app.wait_text("36"), "36")
            app.key("shift+Tab")
            self.assertEqual(app.wait_text("12*3"), "12*3")
        finally:
            other.kill()
            other.wait()

    def test_copies_of_20_and_50_mb_reach_other_programs(self):
        for size in (20_000_000, 50_000_000):
            app = self.launch()
            # The expression's line as drawn without the focus, before the paste.
            app.key("shift+Tab")
            precision_focused = lambda: (lambda s: s if s.has_selection(PRECISION_TOP, BLACK) else None)(app.screen())
            unpasted = wait_for("the precision's focus", precision_focused).block(0, 200, EXPRESSION_TOP)
            app.key("Tab")
            # Letters: the field holds them and the evaluation refuses them at once.
            offer_clipboard("x" * size)
            for _ in range(20):
                # NOTE: a paste that takes longer than a second gives nothing (on a loaded
                # machine so large a one may), and the user pastes again; the clipboard must
                # not change meanwhile. The precision field's selection, after the paste, says
                # when the paste is over (the result may still be computing); a frame of so
                # long a line takes seconds.
                app.key("ctrl+a", "ctrl+v", "shift+Tab")
                screen = wait_for("the focus after the paste", precision_focused, timeout=120)
                app.key("Tab")
                if screen.block(0, 200, EXPRESSION_TOP) != unpasted:
                    break
                time.sleep(1)
            # The copy of the whole field, read back by xclip.
            text = app.focused_text(timeout=120)
            self.assertEqual(len(text), size)
            self.assertEqual(text, "x" * size)
            self.assertIsNone(app.process.poll())
            app.kill()

    def test_a_slow_owner_holds_the_window_for_a_second_at_most(self):
        app = self.launch()
        owner = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "slow_owner.py"), "1+2+3+4", "1.5"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(owner.stdout.readline().strip(), b"owner")
            app.key("ctrl+v")
            started = time.monotonic()
            app.key("Tab")        # the result field's whole text selected once the Tab is handled
            wait_for("the Tab after the paste", lambda: app.screen().has_selection(RESULT_TOP, BLACK), timeout=10,
                     interval=0.02)
            took = time.monotonic() - started
            # NOTE: one second for the paste to give up, the rest for a loaded machine; the
            # owner alone would take 12 s.
            self.assertLess(took, 3.0)
        finally:
            owner.kill()
            owner.wait()
            owner.stdout.close()
        app.key("shift+Tab")
        self.assertEqual(app.wait_text("100/(40+7)"), "100/(40+7)")   # nothing was pasted


class SamePixels(Case):
    """The native program and the Windows one draw the same client-area pixels for the same
    states (run with the native PROGRAM and --windows TALLYWICK_EXE)."""

    STEPS = (
        ("the first frame", ()),
        ("a typed expression", ("type", "12345679*9/7")),
        ("the result selected", ("key", "Tab")),
        ("a caret after a typed precision", ("key", "Tab", "7", "End")),
        ("a message in the result", ("key", "Tab", "parenleft")),
        ("a larger window", ("size", 640, 150)),
        ("two kept calculations", ("key", "ctrl+a", "1", "slash", "7", "Return", "2", "asterisk", "3", "Return")),
        ("a tall window with the list", ("size", 640, 320)),
        ("a calculation brought back", ("key", "Up", "Up")),
    )

    def settled(self, app, previous, size):
        """The client area once it has changed from previous and stays the same for a moment."""
        def shot():
            s = app.screen()
            if (s.w, s.h) != size or (previous is not None and s.raw == previous):
                return None
            time.sleep(0.3)
            again = app.screen()
            return again if again.raw == s.raw else None
        return wait_for("a settled frame", shot)

    def frames(self, program, dpi=96):
        folder = tempfile.mkdtemp(prefix="tallywick-e2e-", dir=self.folder)
        env = dpi_environment(program, dpi) if dpi != 96 else {}
        self.addCleanup(drop_dpi_environment, env)
        app = App(folder, program=program, env=env, separator_row=SCALED[dpi]["band"])
        self.apps.append(app)
        app.start()
        frames, previous, size = [], None, SCALED[dpi]["client"]
        for what, action in self.STEPS:
            if action and action[0] == "type":
                app.type(action[1])
            elif action and action[0] == "key":
                app.key(*action[1:])
            elif action and action[0] == "size":
                size = action[1:]
                run("xdotool", "windowsize", "--sync", app.wid, str(size[0]), str(size[1]))
            screen = self.settled(app, previous, size)
            frames.append((what, screen))
            previous = screen.raw
        self.assertEqual(app.close(), 0)
        return frames

    def assert_same_pixels(self, dpi):
        if not WINDOWS_EXE:
            self.skipTest("needs --windows TALLYWICK_EXE")
        native = self.frames(EXE, dpi)
        windows = self.frames(WINDOWS_EXE, dpi)
        for (what, a), (_, b) in zip(native, windows):
            differing = sum(a.raw[i:i + 3] != b.raw[i:i + 3] for i in range(0, len(a.raw), 3))
            self.assertEqual(differing, 0, "%s at %d DPI: %d pixels differ" % (what, dpi, differing))

    def test_both_programs_draw_the_same_pixels(self):
        self.assert_same_pixels(96)

    def test_both_programs_draw_the_same_pixels_at_150_percent(self):
        # The Windows program in a Wine prefix at 144 DPI, the native one under Xft.dpi 144.
        self.assert_same_pixels(144)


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


# Long work: a quotient by a divisor of five million digits, several seconds on this engine
# (and natively); typed as (N/7)/(1/3) with N changing, so that each is a new snapshot.
LONG_PRECISION = "5000000"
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


def desktop_dpi_set(dpi):
    """Gives the display the Xft.dpi resource that X11 desktops set for their scale (the native
    program reads it when it connects). Returns the X client that keeps it: without any client
    connected, Xvfb resets and forgets it."""
    holder = subprocess.Popen(["xclip", "-i", "-quiet", "-selection", "secondary"], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    holder.stdin.write(b"keeps the display")
    holder.stdin.close()
    time.sleep(0.2)
    run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t%s\n" % dpi)
    return holder


def desktop_dpi_clear(holder):
    run("xprop", "-root", "-remove", "RESOURCE_MANAGER", check=False)
    holder.kill()
    holder.wait()


def dpi_environment(program, dpi):
    """What a program needs to run at dpi: a Wine prefix of its own for the .exe, the desktop's
    Xft.dpi for the native program."""
    return {"TW_XFT_DPI": str(dpi)} if is_native(program) else make_prefix(dpi)


def drop_dpi_environment(env):
    if "WINEPREFIX" in env:
        drop_prefix(env)


def make_prefix(dpi=None):
    """A Wine prefix of its own, made cheaply from WINEPREFIX: copies of its registry files
    (with LogPixels under HKCU\\Control Panel\\Desktop set to dpi, when given) and its drive_c
    shared through a link (the program runs from a temporary folder, not from C:). Starts the
    prefix's own Wine server and returns the environment for programs in it."""
    source = os.environ["WINEPREFIX"]
    prefix = tempfile.mkdtemp(prefix="tallywick-prefix-")
    for name in ("system.reg", "userdef.reg", ".update-timestamp"):
        if os.path.exists(os.path.join(source, name)):
            shutil.copy(os.path.join(source, name), prefix)
    with open(os.path.join(source, "user.reg"), encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    if dpi is not None:
        header = "[Control Panel\\\\Desktop]"
        at = text.index(header)
        after_time = text.index("\n", text.index("\n", at) + 1) + 1   # the header, then its #time line
        section_end = text.find("\n[", at)
        section = text[after_time:section_end if section_end >= 0 else len(text)]
        section = re.sub(r'(?m)^"LogPixels"=.*\n', "", section)
        text = text[:after_time] + '"LogPixels"=dword:%08x\n' % dpi + section + \
            (text[section_end:] if section_end >= 0 else "")
    with open(os.path.join(prefix, "user.reg"), "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    os.symlink(os.path.join(os.path.abspath(source), "drive_c"), os.path.join(prefix, "drive_c"))
    os.mkdir(os.path.join(prefix, "dosdevices"))
    os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
    os.symlink("/", os.path.join(prefix, "dosdevices", "z:"))
    env = dict(os.environ, WINEPREFIX=prefix)
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return env


def drop_prefix(env):
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)


# The layout at each DPI as the program scales it (sizes at 96 DPI times dpi / 96, halves up).
SCALED = {
    96: dict(client=(500, 110), band=37, line=21, caret=2, expression_top=8, result_top=47, margin=14),
    144: dict(client=(750, 165), band=56, line=32, caret=3, expression_top=12, result_top=71, margin=21),
    192: dict(client=(1000, 220), band=74, line=42, caret=4, expression_top=16, result_top=94, margin=28),
}


class Dpi(Case):
    """The program on displays of 150 % and 200 %, each a Wine prefix of its own."""

    @classmethod
    def setUpClass(cls):
        cls.envs = {}
        started = time.monotonic()
        for dpi in (144, 192):
            cls.envs[dpi] = dpi_environment(EXE, dpi)
        cls.prefix_seconds = time.monotonic() - started

    @classmethod
    def tearDownClass(cls):
        for env in cls.envs.values():
            drop_dpi_environment(env)

    def measure(self, dpi):
        """Starts the program at dpi in a fresh folder and measures its first frame."""
        k = SCALED[dpi]
        folder = os.path.join(self.folder, str(dpi))
        os.mkdir(folder)
        app = App(folder, env=self.envs.get(dpi), separator_row=k["band"])
        self.apps.append(app)
        app.start()
        x, y, w, h = app.geometry()
        self.assertEqual((w, h), k["client"], "client size at %d DPI" % dpi)
        self.assertLessEqual(abs(x + w // 2 - SCREEN_W // 2), 1, (dpi, x, y))
        app.key("Tab")   # the expression loses its selection: only its glyphs are left
        s = wait_for("the result's selection at %d DPI" % dpi,
                     lambda: (lambda s: s if s.has_selection(k["result_top"], BLACK)
                              else None)(app.screen()))
        # The band, the separator just below it, black below that.
        for row in (0, k["band"] - 1):
            self.assertEqual(set(s.row(row, w // 2)), {BAND}, "band row %d at %d DPI" % (row, dpi))
        self.assertEqual(set(s.row(k["band"])), {SEPARATOR}, "separator at %d DPI" % dpi)
        self.assertEqual(set(s.row(k["band"] + 1)), {BLACK})
        self.assertEqual(set(s.row(h - 1)), {BLACK})
        ink = s.ink_rows(0, k["band"], k["margin"], BAND)
        self.assertTrue(ink, "no glyphs in the expression at %d DPI" % dpi)
        columns = [x for x in range(w) if any(s.at(x, y) != BAND for y in ink)]
        return app, s, dict(top=ink[0], height=ink[-1] - ink[0] + 1, left=columns[0],
                            width=columns[-1] - columns[0] + 1)

    def test_client_size_glyphs_and_rows_scale(self):
        app, _, base = self.measure(96)
        app.kill()
        for dpi, factor in ((144, 1.5), (192, 2.0)):
            app, s, got = self.measure(dpi)
            k = SCALED[dpi]
            # Glyph boxes are rounded outwards to whole pixels at either size: up to a pixel at
            # each edge of the scaled box and of the 96-DPI one times the factor.
            slack = 1 + factor
            self.assertLessEqual(abs(got["height"] - factor * base["height"]), slack, (dpi, got, base))
            self.assertLessEqual(abs(got["top"] - factor * base["top"]), slack, (dpi, got, base))
            self.assertLessEqual(abs(got["left"] - factor * base["left"]), slack, (dpi, got, base))
            # Advances are whole pixels of the scaled font (12 and 17 where 8 x 1.5 and 8 x 2
            # would be 12 and 16).
            self.assertLessEqual(abs(got["width"] / base["width"] - factor), 0.15, (dpi, got, base))
            # The caret at the expression's end: as tall as a line, as wide as scaled.
            app.key("shift+Tab", "End")
            wait_for("the caret at %d DPI" % dpi,
                     lambda: app.screen().carets(k["expression_top"], k["line"], k["caret"]))
            app.kill()
        print("\nDpi: the two prefixes took %.2f s to make" % self.prefix_seconds, file=sys.stderr)


def expression_line(s, top=EXPRESSION_TOP):
    return s.block(0, s.w, top)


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


class Resources(unittest.TestCase):
    """The exe's icon, version information and manifest (no display needed)."""

    def test_icon_version_and_manifest(self):
        found = pe_resources(EXE)
        icons = [data for (kind, _), datas in found.items() if kind == 3 for data in datas]
        self.assertEqual(len(icons), 1)
        self.assertEqual(icons[0][:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", icons[0][16:24]), (64, 64))
        self.assertIn((14, 1), found)    # the icon group
        manifest = found[(24, 1)][0].decode("utf-8")
        self.assertIn('level="asInvoker"', manifest)
        self.assertGreaterEqual(manifest.count("<supportedOS "), 1)
        # Per-monitor DPI aware, V2 where the system knows it, as the newer and older
        # systems each read it.
        self.assertRegex(manifest, r"<dpiAwareness [^>]*>PerMonitorV2, PerMonitor</dpiAwareness>")
        self.assertRegex(manifest, r"<dpiAware [^>]*>true/pm</dpiAware>")
        version = found[(16, 1)][0]
        fixed = version.index(struct.pack("<I", 0xFEEF04BD))
        self.assertEqual(struct.unpack_from("<II", version, fixed + 8), (9, 0))   # 0.9.0.0
        for key, value in (("ProductName", "Tallywick"), ("ProductVersion", "0.9"),
                           ("OriginalFilename", "Tallywick.exe")):
            self.assertIn(key.encode("utf-16-le"), version)
            self.assertIn((value + "\0").encode("utf-16-le"), version)


class NoWindow(unittest.TestCase):
    """Without a display (X or Wayland) the window cannot be made: the report and exit code 1."""

    def test_report_and_exit_code(self):
        folder = tempfile.mkdtemp(prefix="tallywick-e2e-")
        # NOTE: in a Wine server of its own. The first program of a server that needs the
        # desktop starts it with that program's environment; started from here, without a
        # display, it fails for seconds every window the other tests open meanwhile.
        prefix_env = None if is_native(EXE) else make_prefix()
        try:
            exe = os.path.join(folder, program_name(EXE))
            shutil.copy(EXE, exe)
            command, env = command_and_environment(exe, folder)
            env.update(prefix_env or {})
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            result = subprocess.run(command, cwd=folder, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertRegex(result.stdout.decode(), r"^\[main_init:\d+\] WTF failed to open window!\n$")
            self.assertEqual(os.listdir(folder), [program_name(EXE)])
        finally:
            if prefix_env:
                drop_prefix(prefix_env)
            shutil.rmtree(folder, ignore_errors=True)


def main():
    global EXE, FONT, WINDOWS_EXE
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    EXE = os.path.abspath(args.pop(0))
    if args and args[0].endswith(".otf"):
        FONT = os.path.abspath(args.pop(0))
    if args[:1] == ["--windows"]:
        WINDOWS_EXE = os.path.abspath(args[1])
        args = args[2:]
        if not os.path.exists(WINDOWS_EXE):
            print("tallywick_e2e: %s is not built; skipped" % WINDOWS_EXE)
            return 77
    gui = any(not a.startswith(("Resources", "NoWindow")) for a in args) or not args
    wine = not is_native(EXE) or WINDOWS_EXE
    for name in ("DISPLAY", "WINEPREFIX"):
        if name == "WINEPREFIX" and not wine:
            continue
        if (gui or name == "WINEPREFIX" and "NoWindow" in args) and not os.environ.get(name):
            print("tallywick_e2e: %s is not set; skipped (scripts/test provides it)" % name)
            return 77
    program = unittest.main(argv=[sys.argv[0], "-v"] + args, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
