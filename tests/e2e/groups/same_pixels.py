"""SamePixels: the native and the Windows program draw the same pixels."""
import tempfile
import time

import e2e_support as e2e
from e2e_support import App, Case, SCALED, dpi_environment, drop_dpi_environment, run, wait_for

NEEDS = ("display", "windows program")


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
        if not e2e.WINDOWS_EXE:
            self.skipTest("needs --windows TALLYWICK_EXE")
        native = self.frames(e2e.EXE, dpi)
        windows = self.frames(e2e.WINDOWS_EXE, dpi)
        for (what, a), (_, b) in zip(native, windows):
            differing = sum(a.raw[i:i + 3] != b.raw[i:i + 3] for i in range(0, len(a.raw), 3))
            self.assertEqual(differing, 0, "%s at %d DPI: %d pixels differ" % (what, dpi, differing))

    def test_both_programs_draw_the_same_pixels(self):
        self.assert_same_pixels(96)

    def test_both_programs_draw_the_same_pixels_at_150_percent(self):
        # The Windows program in a Wine prefix at 144 DPI, the native one under Xft.dpi 144.
        self.assert_same_pixels(144)
