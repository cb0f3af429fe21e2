"""Memory: the resident memory (VmRSS) of the program's process once idle comes back to within a
few tens of MiB of start-up after a big evaluation, a huge window and a long paste, each
followed by ordinary typing; a keystroke after the release is drawn at once."""
import time

import e2e_support as e2e
from e2e_support import Case, RESULT_TOP, run, wait_for

NEEDS = ("display", "release program")

MiB = 1 << 20
# What a program may hold above its start-up once idle.
BOUND = 24 * MiB
# The idle interval is half a second; memory is read 4 s after the last input.
SETTLE_S = 4.0


def resident_bytes(pid, field="VmRSS"):
    """The process's resident bytes now, or with field VmHWM the most it has held."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no %s for %d" % (field, pid))


def figure(what, value):
    print("Memory: %s: %.1f MiB" % (what, value / MiB), flush=True)


class Memory(Case):
    def settled(self, app):
        """The process's resident bytes SETTLE_S after the last input (the release comes after
        half a second), read again until they are within the bound if the machine was slow."""
        time.sleep(SETTLE_S)   # the measurement's moment itself, not a wait for a state
        return resident_bytes(app.process.pid)

    def within_bound(self, app, start, what):
        value = self.settled(app)
        figure(what, value)
        if value > start + BOUND:
            # A loaded machine may have run the release late: one more look, no more.
            value = wait_for("%s within %d MiB of start-up" % (what, BOUND // MiB),
                             lambda: (lambda v: v if v <= start + BOUND else None)(
                                 resident_bytes(app.process.pid)), timeout=10)
        self.assertLessEqual(value, start + BOUND, what)

    def result_drawn_at_once(self, app, keys, expected):
        """Types keys into the expression; the result line must never show the dimmed
        computing state on the way to the expected result."""
        app.type(keys)
        for _ in range(10):
            s = app.screen()
            lit = max(s.brightest(x, RESULT_TOP) for x in range(0, min(s.w, 160)))
            self.assertGreaterEqual(lit, 0xE0, "the computing state was drawn")
        app.key("Tab")
        self.assertEqual(app.wait_text(expected), expected)
        app.key("shift+Tab")

    def test_idle_memory_after_each_row_comes_back(self):
        # Natively the build without the sanitizers, whose allocator keeps freed blocks.
        app = self.launch(program=e2e.RELEASE_EXE if e2e.is_native(e2e.EXE) else None)
        # The pointer rests on the window, as a user's often does (Wine then sends the window
        # its system timer's messages, which must not count as input).
        x, y, w, h = app.geometry()
        run("xdotool", "mousemove", str(x + w // 2), str(y + h - 4))
        start = self.settled(app)
        figure("start-up", start)

        # 1/7 to 10,000,000 digits, then 1+1.
        app.key("shift+Tab")            # the precision
        app.key("ctrl+a")
        app.type("10000000")
        app.key("Tab")                  # the expression
        app.key("ctrl+a")
        app.type("1/7")
        app.key("Tab")                  # the result, empty until the quotient is there
        digits = 2 + 10_000_001
        wait_for("the quotient", lambda: len(app.focused_text(timeout=60)) == digits, timeout=180)
        # The most it held (by now it may have been idle long enough to give it back).
        peak = resident_bytes(app.process.pid, "VmHWM")
        figure("1/7 at precision 10,000,000, at its peak", peak)
        self.assertGreater(peak, start + 100 * MiB, "the evaluation should take memory to give back")
        app.key("shift+Tab")
        app.key("ctrl+a")
        app.type("1+1")
        app.key("Tab")
        self.assertEqual(app.wait_text("2"), "2")
        app.key("shift+Tab")
        self.within_bound(app, start, "1/7 at precision 10,000,000, then typing 1+1")
        # After the release a keystroke is drawn in its own frame.
        app.key("End")
        self.result_drawn_at_once(app, "+1", "3")

        # An 8000 x 8000 window, then its first size again.
        x, y, w, h = app.geometry()
        run("xdotool", "windowsize", app.wid, "8000", "8000")
        wait_for("the large window", lambda: app.geometry()[2:] == (8000, 8000), timeout=30)
        if e2e.is_native(e2e.EXE):
            wait_for("its frame", lambda: resident_bytes(app.process.pid) > start + 200 * MiB, timeout=30)
        else:
            # NOTE: Wine cuts a size the X server gives its window to the window's maximum
            # tracking size (about the screen's): the client area stays near 1920 x 1080.
            app.wait_frame()
            time.sleep(0.5)
        figure("an 8000 x 8000 window, while shown", resident_bytes(app.process.pid))
        run("xdotool", "windowsize", app.wid, str(w), str(h))
        wait_for("the first size", lambda: app.geometry()[2:] == (w, h), timeout=30)
        app.wait_frame()
        self.within_bound(app, start, "an 8000 x 8000 window, then its first size again")

        # A 20 MB paste, then 2*3.
        e2e.offer_clipboard("9" * 20_000_000)
        app.key("ctrl+a")
        app.key("ctrl+v")
        app.key("Tab")                  # the result: the pasted number itself
        wait_for("the paste's result", lambda: len(app.focused_text(timeout=60)) == 20_000_000, timeout=180)
        app.key("shift+Tab")
        app.key("ctrl+a")
        app.type("2*3")
        app.key("Tab")
        self.assertEqual(app.wait_text("6", timeout=60), "6")
        app.key("shift+Tab")
        self.within_bound(app, start, "a 20 MB paste, then typing 2*3")
        app.key("End")
        self.result_drawn_at_once(app, "+1", "7")
        self.assertEqual(app.close(), 0)
