"""Lifecycle: an idle window uses no CPU; Alt+F4 exits with 0."""
import os
import time

from e2e_support import Case

NEEDS = ("display",)


class Lifecycle(Case):
    def test_idle_window_sleeps_and_alt_f4_exits_with_0(self):
        app = self.launch()   # drawn and answering keys
        before = app.cpu_ticks()
        time.sleep(5)         # the measurement window itself, not a wait for a state
        used = app.cpu_ticks() - before
        ticks = os.sysconf("SC_CLK_TCK")
        self.assertLessEqual(used, 2, "idle for 5 s used %.2f s of CPU" % (used / ticks))
        self.assertEqual(app.close(), 0)
