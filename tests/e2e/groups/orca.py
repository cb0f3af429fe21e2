"""Orca: the native tallywick with the real screen reader, as a user hears it. Orca (Debian's
orca) speaks through speech-dispatcher, whose only output module writes each utterance as a
line of a file of this test's own. Orca, a window manager (openbox) and the accessibility bus
run in a private desktop session on the test's display (e2e_support.Session): HOME and the XDG
folders in the test's temporary folder, never the user's.

One Orca session serves both programs: Tallywick, and a GTK window with three labelled entries
(gtk_entries.py), the control that shows what Orca says for a toolkit's own fields. Each goes
through the same steps: the window announced at launch, typed characters echoed, the number
spoken when Tab reaches the result, the character at the caret spoken on Left, and Orca's own
command Insert+T (say the time) kept from the field. Needs orca, speech-dispatcher, openbox and
python3-gi with GTK 3 besides what the AT-SPI groups need (scripts/bootstrap installs them)."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import e2e_support as e2e
from e2e_support import wait_for


def orca_can_run():
    missing = [p for p in ("orca", "speech-dispatcher", "openbox", "xdotool", "pgrep") if not shutil.which(p)]
    if missing:
        return 1, "%s missing; scripts/bootstrap installs them" % ", ".join(missing)


NEEDS = ("display", "at-spi", orca_can_run)

CONTROL = os.path.join(e2e.HERE, "gtk_entries.py")
CONTROL_TITLE = "Control"
TIME = re.compile(r"^\d{1,2}:\d\d(:\d\d)?( [AP]M)?\.?$")


def speech_configuration(config, spoken):
    """speech-dispatcher's user configuration: one generic module that appends each utterance
    to spoken, no sound device."""
    modules = os.path.join(config, "speech-dispatcher", "modules")
    os.makedirs(modules, exist_ok=True)
    with open(os.path.join(config, "speech-dispatcher", "speechd.conf"), "w") as f:
        f.write('DefaultModule textfile\nAddModule "textfile" "sd_generic" "textfile.conf"\n'
                'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n')
    with open(os.path.join(modules, "textfile.conf"), "w") as f:
        f.write('GenericExecuteSynth "printf \'%%s\\\\n\' \'$DATA\' >> %s"\n' % spoken)
        f.write('GenericLanguage "en" "en" "utf-8"\nAddVoice "en" "MALE1" "text"\n')


def own_orca_only(folder):
    """A folder to put first on Orca's PATH. Orca will not start while another process of the
    same user is named orca, and it looks with pgrep, so another test run's Orca (or a user's)
    would keep this one from starting. The pgrep found there looks only in the caller's own
    process session: Orca is started in a session of its own, and sees only itself."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "pgrep")
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec %s --session 0 "$@"\n' % shutil.which("pgrep"))
    os.chmod(path, 0o755)
    return folder


class Orca(unittest.TestCase):
    """Each test is one program's steps; Orca starts once for all of them (its start-up takes
    seconds)."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tallywick-orca-")
        cls.spoken = os.path.join(cls.folder, "spoken.txt")
        open(cls.spoken, "w").close()
        cls.processes = []
        cls.session = e2e.Session(os.path.join(cls.folder, "session"))
        env = cls.env = dict(cls.session.env, GDK_GL="disable")
        speech_configuration(env["XDG_CONFIG_HOME"], cls.spoken)
        try:
            cls.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL))
            orca_env = dict(env, PATH=own_orca_only(os.path.join(cls.folder, "bin")) + os.pathsep + env["PATH"])
            cls.processes.append(subprocess.Popen(["orca"], env=orca_env, stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL, start_new_session=True))
            wait_for("Orca to speak", lambda: "Screen reader on." in cls.lines(), timeout=90)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for p in reversed(cls.processes):
            e2e.stop_process(p)
        # Orca's speech-dispatcher (started by Orca in this session) ends with it.
        pid_file = os.path.join(cls.env["XDG_RUNTIME_DIR"], "speech-dispatcher", "pid", "speech-dispatcher.pid")
        try:
            with open(pid_file) as f:
                os.kill(int(f.read().strip()), 15)
        except (OSError, ValueError):
            pass
        cls.session.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def lines(cls):
        with open(cls.spoken, encoding="utf-8", errors="replace") as f:
            return [line.strip() for line in f.read().splitlines() if line.strip()]

    def heard(self, what, mark, predicate, timeout=20):
        """The utterances since mark once predicate accepts them."""
        return wait_for(what, lambda: (lambda new: new if predicate(new) else None)(self.lines()[mark:]),
                        timeout=timeout)

    def steps(self, press, text_of_expression):
        """The user's steps, each with what Orca said: returns {step: utterances}. press sends
        keys to the program's window; text_of_expression reads its expression field."""
        said = {}
        mark = len(self.lines())
        press("type", "7*6")
        said["typed"] = self.heard("the typed characters echoed", mark, lambda new: "6" in new)
        mark = len(self.lines())
        press("key", "Tab")
        said["tab"] = self.heard("the result spoken", mark, lambda new: any("42" in line for line in new))
        press("key", "shift+Tab")
        press("key", "End")
        time.sleep(1)   # the focus and End are spoken too: Left is told apart from them
        mark = len(self.lines())
        press("key", "Left")
        said["left"] = self.heard("the character at the caret", mark, lambda new: "6" in new)
        mark = len(self.lines())
        press("key", "Insert+t")
        said["time"] = self.heard("the time", mark, lambda new: any(TIME.match(line) for line in new))
        said["expression after Insert+T"] = text_of_expression()
        return said

    def check(self, said, role):
        launch = said["launch"]
        self.assertTrue(any(line.endswith("frame.") for line in launch), launch)
        self.assertTrue(any("Expression" in line for line in launch), launch)
        self.assertTrue(any("100/(40+7)" in line for line in launch), launch)
        # Each typed character echoed; the first one replaced the selected start-up text.
        typed = said["typed"]
        self.assertEqual([line for line in typed if line in ("7", "star", "6")], ["7", "star", "6"], typed)
        self.assertIn("Selection deleted.", typed)
        tab = " ".join(said["tab"])
        self.assertRegex(tab, r"Result[: ]+read only %s\b.*42" % role)
        self.assertEqual(said["left"][-1], "6", said["left"])
        self.assertEqual(said["expression after Insert+T"], "7*6")

    def test_tallywick_heard_as_a_gtk_entry(self):
        folder = os.path.join(self.folder, "tallywick")
        os.makedirs(folder)
        mark = len(self.lines())
        app = e2e.App(folder, env=self.env)
        try:
            # Started as App.start does, without its checks of the pixels and the clipboard: the
            # window manager frames the window, and a copy would be spoken too.
            app.output = open(os.path.join(folder, "stdout.txt"), "wb")
            command, env = e2e.command_and_environment(app.exe, folder)
            env.update(self.env)
            app.process = subprocess.Popen(command, cwd=folder, stdout=app.output, stderr=subprocess.DEVNULL, env=env)
            app.wid = wait_for("the window", lambda: e2e.run(
                "xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.process.pid), "--name",
                "^Tallywick  \\|  0\\.9$", check=False).split()[-1:])[0]
            said = {"launch": self.heard("the window announced", mark, lambda new: any(
                "100/(40+7)" in line for line in new))}
            client = e2e.AtSpiClient(self.session)

            def press(kind, keys):
                if kind == "type":
                    app.type(keys)
                else:
                    app.key(keys)

            said.update(self.steps(press, lambda: client.texts()[e2e.EXPRESSION]))
            self.check(said, "entry")
            self.assertEqual(app.close(), 0)
        finally:
            app.kill()

    def test_gtk_control(self):
        output = open(os.path.join(self.folder, "control.txt"), "wb")
        mark = len(self.lines())
        control = subprocess.Popen(["/usr/bin/python3", CONTROL, CONTROL_TITLE, "100/(40+7)", "42"], env=self.env,
                                   stdout=output, stderr=subprocess.DEVNULL)
        try:
            wid = wait_for("the control's window", lambda: e2e.run(
                "xdotool", "search", "--onlyvisible", "--name", "^%s$" % CONTROL_TITLE, check=False).split()[-1:])[0]
            said = {"launch": self.heard("the window announced", mark, lambda new: any(
                "100/(40+7)" in line for line in new))}

            def press(kind, keys):
                e2e.run("xdotool", "windowfocus", "--sync", wid)
                if kind == "type":
                    e2e.run("xdotool", "type", "--delay", "60", keys)
                else:
                    e2e.run("xdotool", "key", keys)

            def expression():
                with open(output.name) as f:
                    return (f.read().splitlines() or [""])[-1]

            said.update(self.steps(press, expression))
            self.check(said, "text")
        finally:
            e2e.stop_process(control)
            output.close()
