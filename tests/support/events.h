// InputEvents as the window procedure would deliver them, one builder per kind, for the tests
// that feed the input table, the editor or the app.
#pragma once

#include "platform/input.h"

// Builds input events by value: a builder brace-initialises the whole struct, sets the kind, then
// copies its arguments into the fields that kind uses. Fields it leaves alone hold their initial
// values rather than stack garbage, so results are repeatable. Arguments are not checked or
// clamped.
inline InputEvent key_event(u16 code, u8 state) {
    InputEvent e = {};
    e.kind = EVENT_KEY;
    e.code = code;
    e.state = state;
    return e;
}

// The parameter is 32 bits wide, so a character above 0xFFFF, such as 0x1F600, can be passed whole
// rather than as two surrogates.
inline InputEvent char_event(u32 character) {
    InputEvent e = {};
    e.kind = EVENT_CHAR;
    e.character = character;
    return e;
}

inline InputEvent button_event(u16 code, u8 state, s32 x, s32 y) {
    InputEvent e = {};
    e.kind = EVENT_BUTTON;
    e.code = code;
    e.state = state;
    e.x = x;
    e.y = y;
    return e;
}

inline InputEvent pointer_event(s32 x, s32 y) {
    InputEvent e = {};
    e.kind = EVENT_POINTER;
    e.x = x;
    e.y = y;
    return e;
}

inline InputEvent wheel_event(s32 direction) {
    InputEvent e = {};
    e.kind = EVENT_WHEEL;
    e.direction = direction;
    return e;
}

inline InputEvent moved_event(s32 x, s32 y) {
    InputEvent e = {};
    e.kind = EVENT_MOVED;
    e.x = x;
    e.y = y;
    return e;
}

inline InputEvent resized_event(s32 width, s32 height) {
    InputEvent e = {};
    e.kind = EVENT_RESIZED;
    e.width = width;
    e.height = height;
    return e;
}

inline InputEvent dpi_changed_event(s32 dpi) {
    InputEvent e = {};
    e.kind = EVENT_DPI_CHANGED;
    e.dpi = dpi;
    return e;
}

// Stores the pointer without dereferencing or owning it, so the window must outlive any use of it
// through the event.
inline InputEvent closed_event(Window* window) {
    InputEvent e = {};
    e.kind = EVENT_CLOSED;
    e.window = window;
    return e;
}
