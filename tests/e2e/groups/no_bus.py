"""NoBus: without an accessibility bus the native program starts as it always did."""
import os
import subprocess

import e2e_support as e2e
from e2e_support import wait_for

NEEDS = ("display", "at-spi")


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
        session = e2e.Session(os.path.join(self.folder, "session"), launcher=False)
        self.addCleanup(session.stop)
        cases = {
            "a session bus without the accessibility bus": dict(session.env),
            "no session bus at all": dict(session.env, DBUS_SESSION_BUS_ADDRESS=None,
                                          XDG_RUNTIME_DIR=os.path.join(self.folder, "none")),
        }
        for what, env in cases.items():
            with self.subTest(what):
                self.run_quietly(env)
        self.assertFalse(e2e.name_owned(session.env, "org.a11y.Bus"), "a bus launcher was started")
        # The display names a bus that has gone (its launcher ended without clearing it).
        stale = "unix:path=" + os.path.join(self.folder, "gone", "socket")
        e2e.run("xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", stale)
        try:
            with self.subTest("a stale address on the display"):
                self.run_quietly(dict(session.env))
        finally:
            e2e.run("xprop", "-root", "-remove", "AT_SPI_BUS", check=False)
