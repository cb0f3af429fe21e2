#!/usr/bin/python3
"""An AT-SPI2 client for the AT-SPI groups (tests/e2e/groups): reads and drives the native
tallywick through the accessibility bus with pyatspi, as a screen reader would, and prints what
it finds as one JSON line per command.

Usage: atspi_client.py COMMAND...
  tree                      the application, its frame and the three fields (null while the
                            program is not on the bus)
  texts                     the three fields' texts alone
  set FIELD TEXT            EditableText.setTextContents on field 0, 1 or 2
  caret FIELD OFFSET        Text.setCaretOffset
  select FIELD START END    Text.setSelection(0, START, END)
  grab FIELD                Component.grabFocus
  press                     Action.doAction(0) on the frame's push button
  range FIELD START END     Text.getRangeExtents on the screen
  point FIELD X Y           Text.getOffsetAtPoint, X and Y on the screen
  runs FIELD OFFSETS        Text.getAttributeRun at each offset (OFFSETS: comma-separated, or
                            "all": from -1 to one past the end), and the default attributes
  pieces FIELD OFFSET       the text at, before and after offset by each boundary and granularity
  description FIELD         the field's description, whether it is busy, its character count
  watch                     prints {"ready": true}, then every focus, text and caret event
  keys [STRING...]          prints {"ready": true}, then every key the program passes on; a key
                            whose event string is one of the STRINGs is consumed
Needs Debian's python3 with python3-pyatspi; finds the bus as every client does.
"""
import json
import sys

import pyatspi

BOUNDARIES = (("char", pyatspi.TEXT_BOUNDARY_CHAR), ("word_start", pyatspi.TEXT_BOUNDARY_WORD_START),
              ("word_end", pyatspi.TEXT_BOUNDARY_WORD_END), ("line_start", pyatspi.TEXT_BOUNDARY_LINE_START))
GRANULARITIES = (("char", pyatspi.TEXT_GRANULARITY_CHAR), ("word", pyatspi.TEXT_GRANULARITY_WORD),
                 ("line", pyatspi.TEXT_GRANULARITY_LINE))
EVENTS = ("object:state-changed:focused", "object:state-changed:active", "object:text-changed:insert",
          "object:text-changed:delete", "object:text-caret-moved", "object:text-selection-changed",
          "window:activate", "window:deactivate", "object:state-changed:busy",
          "object:property-change:accessible-description")


def emit(value):
    print(json.dumps(value), flush=True)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    found = [a for a in desktop if a is not None and a.name == "Tallywick"]
    if not found:
        raise LookupError("no Tallywick on the bus")
    return found[-1]


def fields():
    return list(application()[0])


def states(obj):
    return sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())


def interfaces(obj):
    return sorted(obj.get_interfaces())


def field_record(obj):
    text = obj.queryText()
    count = text.characterCount
    record = {
        "name": obj.name, "role": obj.getRoleName(), "states": states(obj), "interfaces": interfaces(obj),
        "index": obj.getIndexInParent(), "text": text.getText(0, -1), "count": count,
        "caret": text.caretOffset, "extents": list(obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)),
        "window_extents": list(obj.queryComponent().getExtents(pyatspi.WINDOW_COORDS)),
        "selections": [list(text.getSelection(i)) for i in range(text.getNSelections())],
        "chars": [list(text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS)) for i in range(min(count, 40))],
    }
    if count:
        record["last_char"] = list(text.getCharacterExtents(count - 1, pyatspi.DESKTOP_COORDS))
    return record


def tree():
    try:
        app = application()
    except LookupError:
        return None   # not (yet) on the bus
    frame = app[0]
    return {
        "application": {"name": app.name, "role": app.getRoleName(), "children": app.childCount,
                        "toolkit": app.get_toolkit_name()},
        "frame": {"name": frame.name, "role": frame.getRoleName(), "states": states(frame),
                  "children": frame.childCount,
                  "extents": list(frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))},
        "fields": [field_record(f) for f in frame if f.getRoleName() == "entry"],
        # The list's rows on screen, after the fields.
        "items": [{"name": f.name, "role": f.getRoleName(), "states": states(f), "index": f.getIndexInParent(),
                   "interfaces": interfaces(f),
                   "extents": list(f.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))}
                  for f in frame if f.getRoleName() == "list item"],
        # The list's Clear button, after its rows while it is shown.
        "buttons": [{"name": f.name, "role": f.getRoleName(), "states": states(f), "index": f.getIndexInParent(),
                     "interfaces": interfaces(f), "actions": button_actions(f),
                     "extents": list(f.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))}
                    for f in frame if f.getRoleName() == "push button"],
    }


def button_actions(obj):
    action = obj.queryAction()
    return [action.getName(i) for i in range(action.nActions)]


def press():
    buttons = [f for f in application()[0] if f.getRoleName() == "push button"]
    if not buttons:
        raise LookupError("no push button")
    return buttons[0].queryAction().doAction(0)


def attempt(action):
    try:
        return {"ok": bool(action())}
    except NotImplementedError:
        return {"ok": False, "error": "no such interface"}
    except LookupError as error:
        return {"ok": False, "error": str(error)}
    except Exception as error:   # a D-Bus error from the application
        return {"ok": False, "error": str(error)}


def watch():
    def heard(event):
        try:
            source = event.source.name
        except Exception:
            source = None
        emit({"event": str(event.type), "source": source, "detail1": event.detail1,
              "detail2": event.detail2, "data": event.any_data if isinstance(event.any_data, str) else None})

    for name in EVENTS:
        pyatspi.Registry.registerEventListener(heard, name)
    emit({"ready": True})
    pyatspi.Registry.start()


def runs(field, offsets):
    text = fields()[field].queryText()
    if not offsets:
        offsets = range(-1, text.characterCount + 2)
    answers = []
    for offset in offsets:
        attributes, start, end = text.getAttributeRun(offset, True)
        answers.append([offset, start, end, sorted(attributes)])
    defaults = text.getDefaultAttributeSet()
    return {"runs": answers, "defaults": dict(defaults)}


def pieces(field, offset):
    text = fields()[field].queryText()
    answer = {}
    for name, boundary in BOUNDARIES:
        answer[name] = {"at": list(text.getTextAtOffset(offset, boundary)),
                        "before": list(text.getTextBeforeOffset(offset, boundary)),
                        "after": list(text.getTextAfterOffset(offset, boundary))}
    for name, granularity in GRANULARITIES:
        answer["string_" + name] = list(text.getStringAtOffset(offset, granularity))
    return answer


def keys(consumed):
    def heard(event):
        emit({"key": event.event_string, "keysym": event.id, "keycode": event.hw_code,
              "modifiers": event.modifiers, "pressed": event.type == pyatspi.KEY_PRESSED_EVENT,
              "time": event.timestamp})
        return event.event_string in consumed

    pyatspi.Registry.registerKeystrokeListener(heard, mask=list(range(256)), synchronous=True, preemptive=True)
    emit({"ready": True})
    pyatspi.Registry.start()


def main(args):
    while args:
        command = args.pop(0)
        if command == "tree":
            emit(tree())
        elif command == "texts":
            # The fields' texts alone: what a client reads first, without the per-character
            # geometry that tree asks for.
            emit([f.queryText().getText(0, -1) for f in fields()])
        elif command == "set":
            field, text = int(args.pop(0)), args.pop(0)
            emit(attempt(lambda: fields()[field].queryEditableText().setTextContents(text)))
        elif command == "caret":
            field, offset = int(args.pop(0)), int(args.pop(0))
            emit(attempt(lambda: fields()[field].queryText().setCaretOffset(offset)))
        elif command == "select":
            field, start, end = int(args.pop(0)), int(args.pop(0)), int(args.pop(0))
            emit(attempt(lambda: fields()[field].queryText().setSelection(0, start, end)))
        elif command == "grab":
            field = int(args.pop(0))
            emit(attempt(lambda: fields()[field].queryComponent().grabFocus()))
        elif command == "press":
            emit(attempt(press))
        elif command == "range":
            field, start, end = int(args.pop(0)), int(args.pop(0)), int(args.pop(0))
            emit(list(fields()[field].queryText().getRangeExtents(start, end, pyatspi.DESKTOP_COORDS)))
        elif command == "point":
            field, x, y = int(args.pop(0)), int(args.pop(0)), int(args.pop(0))
            emit(fields()[field].queryText().getOffsetAtPoint(x, y, pyatspi.DESKTOP_COORDS))
        elif command == "runs":
            field, offsets = int(args.pop(0)), args.pop(0)
            emit(runs(field, [] if offsets == "all" else [int(o) for o in offsets.split(",")]))
        elif command == "pieces":
            field, offset = int(args.pop(0)), int(args.pop(0))
            emit(pieces(field, offset))
        elif command == "description":
            obj = fields()[int(args.pop(0))]
            emit({"description": obj.description, "busy": "busy" in states(obj),
                  "count": obj.queryText().characterCount})
        elif command == "watch":
            watch()
        elif command == "keys":
            consumed = list(args)
            del args[:]
            keys(consumed)
        else:
            raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
