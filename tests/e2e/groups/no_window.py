"""NoWindow: without a display, the report and exit code 1."""
import os
import shutil
import subprocess
import tempfile
import unittest

import e2e_support as e2e
from e2e_support import command_and_environment, drop_prefix, is_native, make_prefix, program_name

NEEDS = ("wine",)


class NoWindow(unittest.TestCase):
    """Without a display (X or Wayland) the window cannot be made: the report and exit code 1."""

    def test_report_and_exit_code(self):
        folder = tempfile.mkdtemp(prefix="tallywick-e2e-")
        # NOTE: in a Wine server of its own. The first program of a server that needs the
        # desktop starts it with that program's environment; started from here, without a
        # display, it fails for seconds every window the other tests open meanwhile.
        prefix_env = None if is_native(e2e.EXE) else make_prefix()
        try:
            exe = os.path.join(folder, program_name(e2e.EXE))
            shutil.copy(e2e.EXE, exe)
            command, env = command_and_environment(exe, folder)
            env.update(prefix_env or {})
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            result = subprocess.run(command, cwd=folder, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertRegex(result.stdout.decode(), r"^\[main_init:\d+\] WTF failed to open window!\n$")
            self.assertEqual(os.listdir(folder), [program_name(e2e.EXE)])
        finally:
            if prefix_env:
                drop_prefix(prefix_env)
            shutil.rmtree(folder, ignore_errors=True)
