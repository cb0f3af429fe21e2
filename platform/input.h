// Input events as the window procedure delivers them, and the table of key, button, wheel and
// pointer states that the event callback records them in. No OS headers: builds natively.
#pragma once

#include "base/base.h"

struct Window;

//~ Event kinds.
enum : u8 {
    EVENT_NONE = 0,
    EVENT_POINTER = 1,   // WM_MOUSEMOVE, WM_MOUSELEAVE
    EVENT_BUTTON = 2,    // mouse button press or release
    EVENT_WHEEL = 3,     // WM_MOUSEWHEEL
    EVENT_KEY = 4,       // WM_(SYS)KEYDOWN, WM_(SYS)KEYUP
    EVENT_CHAR = 5,      // WM_CHAR
    EVENT_MOVED = 6,     // WM_MOVE
    EVENT_RESIZED = 7,   // WM_SIZE
    EVENT_FOCUS = 9,     // WM_SETFOCUS, WM_KILLFOCUS
    EVENT_DROP = 10,     // WM_DROPFILES
    EVENT_CLOSED = 11,   // the first closing message of a live window
    EVENT_DPI_CHANGED = 12,   // WM_DPICHANGED: the window has moved to a display of another scale
};

//~ Input codes: 0-255 virtual keys, then the mouse buttons, the wheel and the pointer.
enum : u16 {
    CODE_MOUSE_LEFT = 260,
    CODE_MOUSE_MIDDLE = 261,
    CODE_MOUSE_RIGHT = 262,
    CODE_WHEEL = 263,
    CODE_POINTER = 264,
    INPUT_CODE_COUNT = 500,
};

// The virtual keys the program reads, by their Windows numbers (every backend delivers these).
enum : u16 {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_SHIFT = 16,
    KEY_CTRL = 17,
    KEY_ALT = 18,
    KEY_END = 35,
    KEY_HOME = 36,
    KEY_LEFT = 37,
    KEY_UP = 38,
    KEY_RIGHT = 39,
    KEY_DOWN = 40,
    KEY_DELETE = 46,
    KEY_A = 65,
    KEY_C = 67,
    KEY_V = 86,
    KEY_X = 88,
    KEY_Y = 89,
    KEY_Z = 90,
};

// Entries of set_cursor's table (window.h): 1-12 the system cursors, 0 and 13-31 none.
enum : u8 {
    CURSOR_NONE = 0,
    CURSOR_ARROW = 1,
    CURSOR_HAND = 2,
    CURSOR_WAIT = 3,
    CURSOR_IBEAM = 4,
};

// Key and button states carried by EVENT_KEY and EVENT_BUTTON.
enum : u8 {
    KEY_RELEASED = 1,
    KEY_PRESSED = 2,
    KEY_REPEATED = 3,   // EVENT_KEY only: auto-repeat
};

// One flat record, zeroed before it is filled; each field says when it is valid.
struct InputEvent {
    u8 kind;
    Window* window;
    u8 state;          // EVENT_KEY, EVENT_BUTTON: KEY_RELEASED, KEY_PRESSED, KEY_REPEATED
    u16 code;          // EVENT_KEY: virtual key; EVENT_BUTTON: CODE_MOUSE_*
    s32 x, y;          // EVENT_POINTER, EVENT_BUTTON, EVENT_WHEEL: screen position;
                       // EVENT_MOVED: new client origin (signed, see window.h);
                       // EVENT_DROP: drop point (client)
    u8 crossing;       // EVENT_POINTER: bit 0 just entered, bit 1 just left
    u8 double_click;   // EVENT_BUTTON: 1 on a press that completes a double click
    u8 clicks;         // EVENT_BUTTON: on a press, 1, then 2 when it completes a double click
                       // and 3 for the next quick press at that spot; 0 on a release
    s32 direction;     // EVENT_WHEEL: +1 or -1
    u32 character;     // EVENT_CHAR: UTF-16 code unit (never 8; 13 arrives as 10)
    s32 width, height; // EVENT_RESIZED: new client size
    u8 gained;         // EVENT_FOCUS: 1 gained, 0 lost
    const char* paths; // EVENT_DROP: NUL-separated UTF-8 paths, one more NUL at the end;
                       // valid only during the callback
    u32 count;         // EVENT_DROP: number of paths
    s32 dpi;           // EVENT_DPI_CHANGED: the window's new DPI (96 is 100 %)
};

typedef void (*EventCallback)(InputEvent* event);

//~ Input state table.
enum : u8 {
    KS_PRESSED = 0x1,    // went down since the last reset (wheel, pointer: an event arrived)
    KS_REPEATED = 0x2,   // a further press arrived while already down
    KS_RELEASED = 0x4,   // went up since the last reset
    KS_DOWN = 0x8,       // held down now (never for the wheel and the pointer)
};

struct IVec2 {
    s32 x, y;
};

struct KeyState {
    u8 flags;
    IVec2 press_value;
    IVec2 release_value;
    IVec2 previous_value;
    u64 press_time;     // microseconds
    u64 release_time;   // microseconds
    u8 transitions;     // events since the last reset, modulo 256
};

struct InputState {
    KeyState* table;             // INPUT_CODE_COUNT entries, null until created
    DynArray key_changes;        // u16 codes of keys and buttons touched since the last reset
    DynArray pointer_changes;    // u16 codes of the pointer and the wheel
};

extern InputState input_state;

// Records EVENT_KEY, EVENT_BUTTON, EVENT_WHEEL and EVENT_POINTER; a lost focus (EVENT_FOCUS,
// gained 0) releases every key and button held down, since their releases go to the window
// that has the keyboard then. Ignores the rest. Creates the table on first use.
void input_record_event(const InputEvent* event);
// Forgets the transient bits of every entry touched since the last reset.
void input_reset_transients();
// KS_DOWN of a code (false when the table does not exist or the code is out of range).
bool input_key_down(u16 code);
