"""Outside: what comes from outside the window (geometry, state files, focus, the clipboard)."""
import os
import stat
import struct
import subprocess
import time

from e2e_support import (Case, BLACK, EXPRESSION_TOP, HERE, PRECISION_TOP, RESULT_TOP,
                          offer_clipboard, quotient, record, run, state_path, wait_for)

NEEDS = ("display",)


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
