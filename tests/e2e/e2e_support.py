"""What every end-to-end group shares: runs of the real programs on an X display
(Tallywick.exe under Wine, or the native Linux tallywick over SDL2), screenshots, the clipboard,
Wine prefixes of their own, the PE reader, desktop sessions with an accessibility bus, the
listener for clients that print JSON lines, and the runner that tests/e2e/tallywick_e2e.py
starts.

Each case drives the program as a user would: keys with xdotool, the clipboard with xclip,
pixels from screenshots taken with ImageMagick's import. Every step polls for the state it
expects with a time bound. Each case starts the program from a fresh temporary folder holding a
copy of the program (and font.otf where the case wants it), so "remember.state" starts out
missing: the Windows program keeps it beside itself, the native one under
$XDG_STATE_HOME/tallywick/, which each case points into its folder.

Adding a group (say History):
1. tests/e2e/groups/history.py (the group's name in snake_case) with a one-line docstring, a
   `NEEDS` tuple (see `NEEDS_CHECKS` below) and one class `History(e2e_support.Case)` holding
   the cases; it imports what it uses from this module.
2. One line in the group list of tests/e2e/CMakeLists.txt: `tallywick_e2e_group(History
   windows native)` names the programs it runs on; ctest calls it e2e_History (Windows) and
   e2e_native_History (native).
Run one group, or one case, by hand inside scripts/test's environment (a display and a Wine
prefix; scripts/run's display.sh makes one):
  tests/e2e/tallywick_e2e.py build/linux/app/tallywick build/linux/app/font.otf History
  tests/e2e/tallywick_e2e.py build/win64/app/Tallywick.exe build/win64/app/font.otf \
      History.test_something
"""
import importlib.util
import json
import os
import queue
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GROUPS = os.path.join(HERE, "groups")
EXE = None
FONT = None
WINDOWS_EXE = None     # with a native EXE: the Windows program to compare pixels with
ACCESS_CLIENT = None   # with the .exe: access_client.exe, the screen-reader client
ICON_CLIENT = None     # with the .exe: icon_client.exe, what the system asks of the window's icons
RELEASE_EXE = None     # with a native EXE: the same program built without the sanitizers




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


# Long work: a quotient by a divisor of five million digits, several seconds on this engine
# (and natively); typed as (N/7)/(1/3) with N changing, so that each is a new snapshot.
LONG_PRECISION = "5000000"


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


def stop_process(process, timeout=10, terminate=True):
    """Ends process: asks it to (unless terminate is False: it was told some other way), and
    kills it when it has not ended after timeout seconds."""
    if terminate:
        process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Listener:
    """A client that prints JSON lines (access_client.exe watch or hold, atspi_client.py
    watch), running in the background while a case drives the program; its lines are collected
    as they come. With stdin, a line on its standard input ends the wait it is in (release),
    and that is how it is stopped; without, it is terminated."""

    def __init__(self, command, env=None, stdin=False):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE if stdin else None,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0,
                                        env=env)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            for raw in self.process.stdout:
                text = raw.decode("utf-8", "replace").strip()
                if text.startswith("{"):
                    self.lines.put(json.loads(text))
        except ValueError:   # stop closed the pipe while a line was awaited
            pass

    def collect(self):
        while True:
            try:
                self.seen.append(self.lines.get_nowait())
            except queue.Empty:
                return self.seen

    def wait(self, what, predicate, timeout=20):
        """Waits until predicate holds for the lines so far; returns them."""
        return wait_for(what, lambda: predicate(self.collect()) and self.seen, timeout=timeout)

    def wait_ready(self, what):
        return self.wait(what, lambda lines: any(l.get("ready") for l in lines))

    def release(self):
        try:
            self.process.stdin.write(b"go\n")
        except OSError:
            pass

    def stop(self):
        if self.process.stdin:
            self.release()
            stop_process(self.process, timeout=20, terminate=False)
        else:
            stop_process(self.process)
        if self.process.stdin:
            self.process.stdin.close()
        self.process.stdout.close()


#~ Desktop sessions with an accessibility bus (the native program's screen readers).
ATSPI_CLIENT = os.path.join(HERE, "atspi_client.py")
SYSTEM_PYTHON = "/usr/bin/python3"
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
EXPRESSION, RESULT, PRECISION = 0, 1, 2   # the fields' indices in the frame, in focus order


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
            stop_process(p)
            if p.stdout:
                p.stdout.close()


class AtSpiClient:
    """atspi_client.py, run once per list of commands, in a session."""

    def __init__(self, session):
        self.env = session.client_env()

    def run(self, *commands):
        result = subprocess.run([SYSTEM_PYTHON, ATSPI_CLIENT] + [str(c) for c in commands], env=self.env,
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


def atspi_watch(session, *command):
    """atspi_client.py watch (or another listening command) in session, once it listens."""
    watch = Listener([SYSTEM_PYTHON, ATSPI_CLIENT] + list(command or ("watch",)), env=session.client_env())
    watch.wait_ready("the listener to be ready")
    return watch


def atspi_events(lines, event, source=None):
    return [l for l in lines if l.get("event", "").startswith(event) and (source is None or l["source"] == source)]


class SessionCase(Case):
    """Each case in a desktop session of its own, with a client and its listeners."""

    def setUp(self):
        super().setUp()
        self.session = Session(os.path.join(self.folder, "session"))
        self.addCleanup(self.session.stop)
        self.client = AtSpiClient(self.session)
        self.watches = []

    def tearDown(self):
        for w in self.watches:
            w.stop()
        super().tearDown()

    def launch_in_session(self, **env):
        app = App(self.folder, env=dict(self.session.env, **env))
        self.apps.append(app)
        return app.start()

    def watch(self):
        w = atspi_watch(self.session)
        self.watches.append(w)
        return w


#~ The runner.
def need_display():
    for name in ("DISPLAY",) + (() if is_native(EXE) else ("WINEPREFIX",)):
        if not os.environ.get(name):
            return 77, "%s is not set; skipped (scripts/test provides it)" % name


def need_wine():
    if not is_native(EXE) and not os.environ.get("WINEPREFIX"):
        return 77, "WINEPREFIX is not set; skipped (scripts/test provides it)"


def need_windows_program():
    if not WINDOWS_EXE:
        return 77, "needs --windows TALLYWICK_EXE; skipped"
    if not os.path.exists(WINDOWS_EXE):
        return 77, "%s is not built; skipped" % WINDOWS_EXE
    if not os.environ.get("WINEPREFIX"):
        return 77, "WINEPREFIX is not set; skipped (scripts/test provides it)"


def need_release_program():
    if is_native(EXE) and not (RELEASE_EXE and os.path.exists(RELEASE_EXE)):
        return 77, "needs --release with the native program built without sanitizers (%s); skipped" % RELEASE_EXE


def need_access_client():
    if not ACCESS_CLIENT:
        return 2, "needs --access-client ACCESS_CLIENT_EXE"


def need_icon_client():
    if not ICON_CLIENT:
        return 2, "needs --icon-client ICON_CLIENT_EXE"


def need_atspi():
    missing = [p for p in (SYSTEM_PYTHON, LAUNCHER) if not os.path.exists(p)] + \
        [p for p in ("dbus-daemon", "dbus-send", "xprop") if not shutil.which(p)]
    if missing:
        return 1, "%s missing; scripts/bootstrap installs them" % ", ".join(missing)


# What a group's NEEDS may name (or a function of the group's own, called the same way): each
# check gives None, or the exit code and the reason (77 is a skip, which ctest shows as one and
# scripts/test counts as a failure under CI).
NEEDS_CHECKS = {
    "display": need_display,                  # DISPLAY, and WINEPREFIX for the .exe
    "wine": need_wine,                        # WINEPREFIX for the .exe
    "windows program": need_windows_program,  # --windows TALLYWICK_EXE, built, and WINEPREFIX
    "access client": need_access_client,      # --access-client ACCESS_CLIENT_EXE
    "icon client": need_icon_client,          # --icon-client ICON_CLIENT_EXE
    "at-spi": need_atspi,                     # dbus-daemon, the bus launcher, pyatspi's python
    "release program": need_release_program,  # natively: --release PROGRAM, built
}


def group_module(group):
    """The module of group (FirstRun: groups/first_run.py); None when there is none."""
    name = re.sub(r"(?<!^)(?=[A-Z])", "_", group).lower()
    path = os.path.join(GROUPS, name + ".py")
    if not re.fullmatch(r"[A-Za-z]+", group) or not os.path.exists(path):
        return None
    found = importlib.util.spec_from_file_location("e2e_group_" + name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


USAGE = """Usage: tallywick_e2e.py PROGRAM [FONT_OTF] [--windows TALLYWICK_EXE]
                        [--access-client ACCESS_CLIENT_EXE] [--icon-client ICON_CLIENT_EXE]
                        [--release NATIVE_RELEASE_PROGRAM] GROUP[.test_case]...
PROGRAM is Tallywick.exe (run with wine) or the native tallywick; each GROUP is a module of
tests/e2e/groups (FirstRun is groups/first_run.py). SamePixels needs --windows with the native
PROGRAM (it compares their pixels), Accessibility --access-client and Icon --icon-client with
the .exe, Memory --release with the native PROGRAM (it reads the resident memory of a build
without the sanitizers).
Needs DISPLAY (1920 x 1080, no window manager), xdotool, xclip, import; for the .exe also
WINEPREFIX and wine. Exits with 0 when every case passed, 77 when the groups were skipped (or a
case was), 1 on a failure, 2 on a wrong command."""


def main(args):
    global EXE, FONT, WINDOWS_EXE, ACCESS_CLIENT, ICON_CLIENT, RELEASE_EXE
    if not args:
        print(USAGE)
        return 2
    EXE = os.path.abspath(args.pop(0))
    if args and args[0].endswith(".otf"):
        FONT = os.path.abspath(args.pop(0))
    while args[:1] in (["--windows"], ["--access-client"], ["--icon-client"], ["--release"]) and len(args) >= 2:
        value = os.path.abspath(args[1])
        if args[0] == "--windows":
            WINDOWS_EXE = value
        elif args[0] == "--release":
            RELEASE_EXE = value
        elif args[0] == "--access-client":
            ACCESS_CLIENT = value
        else:
            ICON_CLIENT = value
        args = args[2:]
    if not args:
        print(USAGE)
        return 2
    suite = unittest.TestSuite()
    needs = []
    for name in args:
        module = group_module(name.split(".")[0])
        if module is None:
            print("tallywick_e2e: no group %s in %s" % (name.split(".")[0], GROUPS))
            return 2
        needs += [n for n in module.NEEDS if n not in needs]
        suite.addTests(unittest.defaultTestLoader.loadTestsFromName(name, module))
    for need in needs:
        lack = need() if callable(need) else NEEDS_CHECKS[need]()
        if lack:
            print("tallywick_e2e: " + lack[1])
            return lack[0]
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    return 77 if result.skipped else 0
