#!/usr/bin/env python3
"""Real keyboard and pointer input into a live window: starts event_probe.exe under Wine (or
event_probe_sdl with --wine env), types keys and moves the pointer with xdotool, and checks the
events the window backend printed: both backends must deliver the same ones.

Needs DISPLAY (an X server without a window manager is fine; without one it skips), wine,
xdotool and ImageMagick's import (the screenshot of the presented pixels).
Usage: typed_input_test.py --wine WINE --probe event_probe.exe
"""
import argparse
import os
import queue
import subprocess
import sys
import threading
import time

TITLE = f"tallywick platform probe {os.getpid()}"


class Probe:
    def __init__(self, wine, exe):
        self.process = subprocess.Popen([wine, exe, TITLE], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        stdin=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def wait_for(self, predicate, what, timeout=10.0):
        """Returns the events read until predicate(events since the call) holds."""
        start = len(self.seen)
        deadline = time.monotonic() + timeout
        while True:
            recent = self.seen[start:]
            if predicate(recent):
                return recent
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {what}; got {recent}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                if predicate(self.seen[start:]):
                    return self.seen[start:]
                raise AssertionError(f"probe ended while waiting for {what}; got {self.seen[start:]}")
            self.seen.append(line)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout.strip()


def find_window(timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"], capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.05)
    raise AssertionError("the probe window never appeared")


def contains_in_order(events, wanted):
    it = iter(events)
    return all(any(e == w for e in it) for w in wanted)


def events_of(events, prefix):
    return [e for e in events if e.startswith(prefix)]


failures = []


def check(name, condition, detail):
    if condition:
        print(f"ok   {name}")
    else:
        print(f"FAIL {name}: {detail}")
        failures.append(name)


def step(name, probe, action, predicate, verify=None, timeout=10.0):
    """Runs action, waits for predicate over the new events, then applies verify to them."""
    try:
        action()
        got = probe.wait_for(predicate, name, timeout)
    except (AssertionError, subprocess.CalledProcessError) as error:
        check(name, False, str(error))
        return None
    if verify:
        ok, detail = verify(got)
        check(name, ok, f"{detail}; events {got}")
    else:
        check(name, True, "")
    return got


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--probe", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("typed_input_test: DISPLAY is not set; skipped (scripts/test provides it)")
        return 77

    probe = Probe(args.wine, args.probe)
    try:
        ready = probe.wait_for(lambda ev: any(e.startswith("READY") for e in ev), "READY", 30)
        _, cx, cy, cw, ch = [e for e in ready if e.startswith("READY")][0].split()
        cx, cy, cw, ch = int(cx), int(cy), int(cw), int(ch)
        wid = find_window()

        # What window_present copied is on the screen, top rows first.
        def screen_pixel(x, y):
            out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                                 check=True, capture_output=True, text=True).stdout
            # "# ImageMagick pixel enumeration ...", then "0,0: (51,102,153)  #336699  srgb(...)"
            lines = out.splitlines()
            return lines[1].split("#")[1][:6].upper() if len(lines) > 1 and "#" in lines[1] else out

        def pixels_shown():
            return screen_pixel(cx + 5, cy + 5) == "336699" and screen_pixel(cx + cw - 5, cy + ch - 5) == "CC3300"

        deadline = time.monotonic() + 5
        while not pixels_shown() and time.monotonic() < deadline:
            time.sleep(0.05)
        check("presented pixels on screen, rows top-down", pixels_shown(),
              f"top {screen_pixel(cx + 5, cy + 5)}, bottom {screen_pixel(cx + cw - 5, cy + ch - 5)}")
        xdotool("mousemove", "1700", "1000")
        xdotool("windowfocus", "--sync", wid)
        # NOTE: the window took the focus when it was shown, before the probe listened, so no
        # focus event is awaited here; windowfocus only makes sure X agrees.

        step("enter gives key 13 and char 10", probe,
             lambda: xdotool("key", "Return"),
             lambda ev: "KEY 13 1" in ev,
             lambda ev: (contains_in_order(ev, ["KEY 13 2", "CHAR 10", "KEY 13 1"]) and "CHAR 13" not in ev,
                         "want KEY 13 2, CHAR 10, KEY 13 1"))

        step("backspace gives key 8 and no char", probe,
             lambda: xdotool("key", "BackSpace"),
             lambda ev: "KEY 8 1" in ev,
             lambda ev: (contains_in_order(ev, ["KEY 8 2", "KEY 8 1"]) and not events_of(ev, "CHAR"),
                         "want KEY 8 2, KEY 8 1 and no CHAR"))

        step("plus arrives as OEM_PLUS with char 43", probe,
             lambda: xdotool("type", "+"),
             lambda ev: "CHAR 43" in ev and any(e.startswith("KEY 187 1") for e in ev),
             lambda ev: (contains_in_order(ev, ["KEY 187 2", "CHAR 43"]), "want KEY 187 2 then CHAR 43"))

        # Holding a key: one press, auto-repeats (bit 30), one release.
        def hold():
            xdotool("keydown", "a")
        got = step("held key repeats", probe, hold,
                   lambda ev: len([e for e in ev if e == "KEY 65 3"]) >= 2, timeout=5)
        xdotool("keyup", "a")
        got = probe.wait_for(lambda ev: "KEY 65 1" in ev, "release of a", 5) if got is not None else None
        if got is not None:
            keys = [e for e in probe.seen if e.startswith("KEY 65")]
            first_press = keys.index("KEY 65 2")
            after = keys[first_press + 1:]
            check("held key: one press, then repeats, then one release",
                  after[-1] == "KEY 65 1" and all(e == "KEY 65 3" for e in after[:-1]) and keys.count("KEY 65 2") == 1,
                  str(keys))

        # Alt alone must not start the window menu (the default procedure would send
        # SC_KEYMENU on the release); the next letter still arrives as a character.
        step("alt alone leaves no menu", probe,
             lambda: (xdotool("key", "alt"), xdotool("key", "x")),
             lambda ev: "CHAR 120" in ev,
             lambda ev: (contains_in_order(ev, ["KEY 18 2", "KEY 18 1", "KEY 88 2", "CHAR 120"])
                         and "SYSCOMMAND F100" not in ev and "MENULOOP" not in ev,
                         "want Alt press, release, then x with its char, and no window menu"))

        # The pointer: entry, moves, leave (TrackMouseEvent), re-entry.
        inside = (cx + cw // 2, cy + ch // 2)
        step("pointer entry", probe,
             lambda: xdotool("mousemove", str(inside[0]), str(inside[1])),
             lambda ev: any(e.startswith("POINTER") for e in ev),
             lambda ev: (events_of(ev, "POINTER")[0] == f"POINTER {inside[0]} {inside[1]} 1",
                         f"want POINTER {inside[0]} {inside[1]} 1 first"))
        step("pointer move inside", probe,
             lambda: xdotool("mousemove", str(inside[0] + 10), str(inside[1])),
             lambda ev: f"POINTER {inside[0] + 10} {inside[1]} 0" in ev)
        step("pointer leave", probe,
             lambda: xdotool("mousemove", "1700", "1000"),
             lambda ev: any(e.startswith("POINTER") and e.endswith(" 2") for e in ev))
        step("pointer entry again", probe,
             lambda: xdotool("mousemove", str(inside[0]), str(inside[1] + 5)),
             lambda ev: f"POINTER {inside[0]} {inside[1] + 5} 1" in ev)

        # Buttons: screen positions, a double click per button. Each group of clicks happens
        # at its own spot, farther apart than the double-click distance, so none pairs with the
        # group before it.
        def move_to(x, y):
            step(f"pointer to {x},{y}", probe, lambda: xdotool("mousemove", str(x), str(y)),
                 lambda ev: any(e.startswith(f"POINTER {x} {y} ") for e in ev))
            return f"{x} {y}"

        at = f"{inside[0]} {inside[1] + 5}"
        step("left click", probe,
             lambda: xdotool("click", "1"),
             lambda ev: f"BUTTON 260 1 {at} 0" in ev,
             lambda ev: (f"BUTTON 260 2 {at} 0" in ev, "want a single press at the pointer"))
        at = move_to(inside[0] + 30, inside[1] + 5)
        step("left double click", probe,
             lambda: xdotool("click", "--repeat", "2", "--delay", "80", "1"),
             lambda ev: len(events_of(ev, "BUTTON 260 1")) == 2,
             lambda ev: ([e.split()[-1] for e in events_of(ev, "BUTTON 260 2")] == ["0", "1"],
                         "want the second press marked as a double click"))
        at = move_to(inside[0] + 60, inside[1] + 5)
        step("left then right is no double click", probe,
             lambda: (xdotool("click", "1"), xdotool("click", "3")),
             lambda ev: any(e.startswith("BUTTON 262 1") for e in ev),
             lambda ev: (all(e.split()[-1] == "0" for e in events_of(ev, "BUTTON")), "no press marked"))

        step("wheel up", probe, lambda: xdotool("click", "4"),
             lambda ev: any(e.startswith("WHEEL") for e in ev),
             lambda ev: (events_of(ev, "WHEEL")[0] == f"WHEEL 1 {at}", "want WHEEL 1 at the pointer"))
        step("wheel down", probe, lambda: xdotool("click", "5"),
             lambda ev: any(e.startswith("WHEEL") for e in ev),
             lambda ev: (events_of(ev, "WHEEL")[0] == f"WHEEL -1 {at}", "want WHEEL -1"))

        # Alt+F4 closes the window through the default procedure: exactly one CLOSED.
        xdotool("windowfocus", "--sync", wid)
        step("alt+F4 closes", probe,
             lambda: xdotool("key", "alt+F4"),
             lambda ev: "EXIT" in ev,
             lambda ev: (ev.count("CLOSED") == 1, "want exactly one CLOSED"))
        try:
            code = probe.process.wait(timeout=10)
            check("probe exits cleanly", code == 0, f"exit code {code}")
        except subprocess.TimeoutExpired:
            check("probe exits cleanly", False, "still running")
    except AssertionError as error:
        check("probe start", False, str(error))
    finally:
        probe.stop()

    if failures:
        print(f"{len(failures)} failed: {', '.join(failures)}")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
