#!/usr/bin/python3
"""A clipboard owner that answers every request for text by the INCR protocol and then sends
one byte per piece, a piece every DELAY seconds: the slowest an owner may be and still be
correct. Prints "owner" once it owns the CLIPBOARD selection, and serves until killed.

Usage: slow_owner.py TEXT DELAY   (needs DISPLAY and python3-xlib, Debian's python3)
"""
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main():
    text, delay = sys.argv[1].encode(), float(sys.argv[2])
    d = display.Display()
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    clipboard = d.intern_atom("CLIPBOARD")
    targets = d.intern_atom("TARGETS")
    utf8 = d.intern_atom("UTF8_STRING")
    incr = d.intern_atom("INCR")
    window.set_selection_owner(clipboard, X.CurrentTime)
    d.sync()
    if d.get_selection_owner(clipboard) != window:
        print("not owner", flush=True)
        return 1
    print("owner", flush=True)
    transfers = {}   # (requestor id, property) -> [requestor, bytes sent]
    while True:
        e = d.next_event()
        if e.type == X.SelectionRequest:
            requestor, prop = e.requestor, e.property or e.target
            if e.target == targets:
                requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8])
            elif e.target == utf8:
                requestor.change_attributes(event_mask=X.PropertyChangeMask)
                requestor.change_property(prop, incr, 32, [len(text)])
                transfers[(requestor.id, prop)] = [requestor, 0]
            else:
                prop = X.NONE
            notify = event.SelectionNotify(time=e.time, requestor=requestor, selection=e.selection,
                                           target=e.target, property=prop)
            requestor.send_event(notify)
            d.flush()
        elif e.type == X.PropertyNotify and e.state == X.PropertyDelete:
            key = (e.window.id, e.atom)
            if key in transfers:
                requestor, sent = transfers[key]
                time.sleep(delay)
                requestor.change_property(e.atom, utf8, 8, text[sent:sent + 1])
                d.flush()
                if sent >= len(text):
                    del transfers[key]
                else:
                    transfers[key][1] = sent + 1
        elif e.type == X.SelectionClear:
            return 0


if __name__ == "__main__":
    sys.exit(main())
