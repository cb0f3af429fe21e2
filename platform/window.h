// Windows with a software framebuffer, behind one interface with a backend per OS:
// window_win32.cpp (Windows), window_sdl.cpp (SDL2: the Linux program) and window_headless.cpp
// (no OS: the native tests). The rules they share (window list, framebuffer block, styles,
// display modes, double clicks) are in window_rules.cpp.
#pragma once

#include "base/base.h"
#include "platform/input.h"

// Pixels are 0xAARRGGBB words, rows top-down, row stride = width.
struct Framebuffer {
    s32 width;
    s32 height;
    u32* pixels;
    u64 capacity;   // bytes: smallest power of two >= 4 * width * height (1 for area 0)
};

// Record state bits and creation flags.
enum : u16 {
    WINDOW_ALIVE = 0x1,
    WINDOW_FOCUSED = 0x2,
    WINDOW_POPUP_AT_ORIGIN = 0x8,
    WINDOW_FRAMEBUFFER = 0x10,
    WINDOW_OPENGL = 0x20,
    WINDOW_BORDERLESS = 0x40,
    WINDOW_FIXED_SIZE = 0x80,
    WINDOW_HIDDEN = 0x100,
    WINDOW_COLOR_KEY = 0x200,
    WINDOW_TOPMOST = 0x400,
    WINDOW_APP_WINDOW = 0x800,
    WINDOW_CLICK_THROUGH = 0x2000,
    WINDOW_TOOL_WINDOW = 0x8000,
};

enum : u8 {
    POINTER_INSIDE = 0x1,
};

struct Window {
    u16 flags;
    s32 client_x, client_y;
    s32 client_width, client_height;
    s32 outer_x, outer_y, outer_width, outer_height;
    void* hwnd;         // Win32 backend: the HWND and its HDC (null in the other backends)
    void* hdc;
    void* sdl_window;   // SDL backend: its SDL_Window (null in the other backends)
    u8 pointer_flags;
    Framebuffer framebuffer;
    void* gl_context;
    s32 dpi;   // of the display the window is on: 96 is 100 %; kept current on WM_DPICHANGED
};

struct Monitor {
    u8 flags;   // 0x1 primary
    s32 work_x, work_y, work_width, work_height;
    s32 screen_x, screen_y, screen_width, screen_height;
    s32 refresh_rate;
    Str name;
    void* handle;
};

// The process-wide list of live windows, in creation order (a closed window is removed).
struct WindowList {
    Window** items;
    u32 count;
    u32 capacity;   // 4 for the first window, doubling when full
};
extern WindowList window_list;

// Appends to / removes from window_list. Append is false when the list cannot grow.
bool window_list_append(Window* window);
void window_list_remove(Window* window);

// Smallest power of two >= 4 * width * height (product in 32 bits), 1 when that is 0.
u64 framebuffer_capacity_for(s32 width, s32 height);
// Allocates the pixels of a width x height framebuffer, framebuffer_capacity_for bytes. False,
// *framebuffer untouched, when the area's byte size passes 32 bits or the heap refuses.
bool framebuffer_create(Framebuffer* framebuffer, s32 width, s32 height);
// The most a framebuffer holds: FRAMEBUFFER_MOST_SIDE pixels a side (what the programs make
// a window at most), and so at most 2^30 bytes. A window made larger from outside is drawn up
// to that bound, from its top-left corner.
enum : s32 { FRAMEBUFFER_MOST_SIDE = 16384 };
// Takes the new size, cut to the bound above, growing the block when it needs more (never
// shrinking here: framebuffer_fit does that once the window stays small). When the block
// cannot grow the old one stays and the size becomes 0 x 0.
void framebuffer_resize(Framebuffer* framebuffer, s32 width, s32 height);
// Gives back a block far larger than the framebuffer: when its size needs at most a quarter of
// the capacity, the pixels move to a block of framebuffer_capacity_for bytes and the old one is
// freed. True when they moved; false when the block fits, or the new one cannot be had (the
// framebuffer then stays as it was).
bool framebuffer_fit(Framebuffer* framebuffer);
// True when a width x height client area is larger than a framebuffer holds, so that
// presenting it must not ask the system for a surface of the whole area.
bool framebuffer_bounded(s32 width, s32 height);
// Frees the pixels and zeroes the record.
void framebuffer_destroy(Framebuffer* framebuffer);
// The display-mode part of a Monitor: the mode's size where positive, else the enumerated
// rectangle's; a rate of 0 or 1, or no mode at all, becomes 60 Hz.
void monitor_apply_display_mode(Monitor* monitor, bool have_mode, s32 mode_width, s32 mode_height,
                                s32 frequency, s32 rect_width, s32 rect_height);

// The double-click memory of one button: the last press's client position and time (ms).
struct ClickRecord {
    s32 x, y;
    u32 time;
};
// 1 when a press at client (x, y) at time completes a double click with the record's press:
// sooner than max_time after it (unsigned 32-bit arithmetic) and closer than max_dx, max_dy.
// A double click zeroes the record's time, so a third quick press is a single one again; any
// other press becomes the record.
u8 double_click_test(ClickRecord* record, u32 time, s32 x, s32 y, u32 max_time, s32 max_dx, s32 max_dy);
// The press count of one button's quick presses (InputEvent.clicks): 2 on a double click, 3
// on the press after one when it comes as quickly and as close as a double click's second
// press, 1 otherwise. run remembers the last press; double_click is double_click_test's answer.
struct ClickRun {
    s32 x, y;
    u32 time;
    u8 count;
};
u8 click_run_count(ClickRun* run, u8 double_click, u32 time, s32 x, s32 y, u32 max_time, s32 max_dx, s32 max_dy);

// Where a window may open at start: true when the top band of its outer rectangle (x, y,
// width wide, band rows high: the caption and the client area's first rows) overlaps the
// work area of one of the monitors by at least PLACE_MIN_COLUMNS columns (the whole width
// when narrower) and PLACE_MIN_ROWS rows, so that the user can see it and take hold of it. A
// monitor without a work area counts by its screen rectangle.
enum { PLACE_MIN_COLUMNS = 64, PLACE_MIN_ROWS = 8 };
bool placement_reachable(const Monitor* monitors, u32 count, s32 x, s32 y, s32 width, s32 band);
// The outer top-left corner that centres a window of outer size width x height on the
// monitor's work area as window_center does, kept from leaving the top or the left of the
// work area when the window is larger than it.
void placement_centred(const Monitor* monitor, s32 width, s32 height, s32* x, s32* y);

// The native style and extended style for creation flags (WS_* and WS_EX_* values).
struct WindowStyle {
    u32 style;
    u32 ex_style;
};
WindowStyle window_style_from_flags(u32 flags);

// Client size width x height. Null when the class, the native window, the record, the list
// or the pixels cannot be made, or when the area's byte size overflows 32 bits; no half-made
// window stays on screen. Every function below that takes a Window does nothing when it is
// null or no longer WINDOW_ALIVE.
Window* window_create(int width, int height, Str title, unsigned flags);
// The largest client width and height that window_create can make here (SDL refuses more
// than 16384; Windows makes no window larger than its maximum tracking size).
void window_client_limit(s32* width, s32* height);
void window_show(Window* window, bool show);
void window_move(Window* window, int x, int y, bool client_origin);
void window_center(Window* window, const Monitor* monitor);
// Gives the client area width x height, keeping the window's top-left corner and its frame.
void window_resize_client(Window* window, int width, int height);
void window_present(Window* window);
// The monitors in enumeration order, enumerated on the first call and cached; null when none.
const Monitor* monitors_get();
u32 monitors_count();
// Entries 1-12 of the cursor table are the system cursors (CURSOR_ARROW, CURSOR_IBEAM, ... in
// input.h); entry 0 and 13-31 hide the cursor; 32 and above do nothing.
void set_cursor(u8 index);
// The icon of the windows made from now on: an .ico file's bytes (kept, not copied), the
// program's own. The SDL backend gives each window the largest 32-bit image of at most 256
// pixels (platform/icon.h; SDL sets _NET_WM_ICON from it); {0, null}, the default, or a file
// without such an image leaves the desktop's default. The Win32 backend ignores it: its windows
// take the exe's first icon resource, at the sizes the display asks for. Headless: nothing.
void set_window_icon(Str ico);
// The one callback that receives every event, synchronously, while messages are pumped.
// EVENT_MOVED means the same in every backend: x, y are the client area's new top-left corner
// in screen coordinates, signed (negative left of or above the primary display's origin). The
// Win32 backend takes them from WM_MOVE's 16-bit halves, sign-extended; the others from the
// record's client_x, client_y.
void set_event_callback(EventCallback callback);
// Assistive technology asking for a window's accessible client object (on Windows
// WM_GETOBJECT with OBJID_CLIENT, request being its wParam): the callback's answer is the
// message's result, and 0 leaves the request to the system. Null, the default, leaves every
// request to the system.
typedef s64 (*AccessibleCallback)(Window* window, u64 request);
void set_accessible_callback(AccessibleCallback callback);
// Blocks until the thread's queue has a message, or window_wake is called.
void wait_for_messages();
// The same, but returns after at most milliseconds too.
void wait_for_messages_timeout(s32 milliseconds);
// Makes the current or the next wait_for_messages(_timeout) return. Safe from any thread.
void window_wake();
// Dispatches every queued message; returns how many.
int window_pump_messages();
