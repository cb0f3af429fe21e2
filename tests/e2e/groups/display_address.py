"""DisplayAddress: the accessibility bus named on the display's root window is found."""
import os

import e2e_support as e2e
from e2e_support import wait_for

NEEDS = ("display", "at-spi")


class DisplayAddress(e2e.Case):
    def test_bus_named_by_the_display_without_a_session(self):
        """A desktop's launcher puts the bus's address on the root window; a program started
        without the session's bus finds it there."""
        session = e2e.Session(os.path.join(self.folder, "session"))
        self.addCleanup(session.stop)
        e2e.run("xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", session.address)
        self.addCleanup(e2e.run, "xprop", "-root", "-remove", "AT_SPI_BUS", check=False)
        env = dict(session.env, DBUS_SESSION_BUS_ADDRESS="", XDG_RUNTIME_DIR=os.path.join(self.folder, "none"))
        app = e2e.App(self.folder, env=env)
        self.apps.append(app)
        app.start()
        client = e2e.AtSpiClient(session)
        t = wait_for("the program on the bus", lambda: client.tree())
        self.assertEqual([f["name"] for f in t["fields"]], ["Expression", "Result", "Precision"])
        self.assertEqual(app.close(), 0)
