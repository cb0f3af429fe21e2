// Process-wide application state and the start-up steps that need no window: the arena,
// portable mode, the state file and the three text fields.
#pragma once

#include "base/base.h"
#include "calc/calc.h"
#include "draw/draw.h"
#include "draw/text.h"
#include "edit/cursor.h"
#include "edit/history.h"

//~ The process-wide state: one record.
#define SAVED_CENTRE 2147483647   // saved_x or saved_y: centre the window

struct Window;

// Each member's initializer is its value when the process starts: a first run's settings, no
// fields or window yet, and the first frame and its evaluation asked for.
struct App {
    //- Settings, before and after "remember.state" is read
    s32 saved_x = SAVED_CENTRE;
    s32 saved_y = SAVED_CENTRE;
    s32 saved_width = 500;   // client pixels
    s32 saved_height = 110;
    s32 saved_precision = DEFAULT_PRECISION;
    // True once a state file's settings were applied; without one the first-run client size is
    // 500 x 110 scaled to the window's DPI.
    bool saved_from_file = false;

    bool portable_mode = false;
    s32 precision_value = 0;   // the precision in force, from saved_precision at start-up

    TextBuffer expression_field = {};
    TextBuffer result_field = {};
    TextBuffer precision_field = {};

    //- The window side
    Window* main_window = nullptr;
    // The field with the keyboard focus: always one of the three fields above once started.
    TextBuffer* focused_field = nullptr;
    // The carets and selections of focused_field (the other fields keep none).
    EditState edit_state = {};
    // Set by the event callback, consumed by the frame.
    bool redraw_requested = true;
    bool recompute_requested = true;
    // Set when an edit changed the precision field's text; the frame then reads the precision
    // from it (and saves it) before it evaluates.
    bool precision_edited = false;
    // The undo history of the expression and of the precision. The result field keeps none:
    // its text is the evaluator's, rewritten after every edit.
    EditHistory expression_history = {};
    EditHistory precision_history = {};
};

// The state a process starts with: the one place its defaults are written.
inline constexpr App APP_DEFAULTS{};

extern App app;

// Puts the settings, portable mode, the precision and the frame's flags back as APP_DEFAULTS
// has them (the fields, their histories and the window are start-up's to make anew). Start-up
// begins with it; the tests that start the program again in one process call it too.
void app_reset_settings();

// The fields' first capacities, to which they shrink back when their text becomes short.
enum : u64 { FIELD_FIRST_CAPACITY = 1024, PRECISION_FIRST_CAPACITY = 128 };

// The 24-byte state record: six little-endian 32-bit integers.
enum { STATE_RECORD_SIZE = 24, STATE_VERSION = 1 };

// True when the file name holds "portable" in any ASCII letter case.
bool name_is_portable(Str file_name);
// Applies a state file's contents (as file_read_head returns them: zero-padded past the end)
// to the settings, with the reader's clamps. Contents whose version is not 1 change nothing.
void state_apply(Str contents);
// Fills the 24-byte record that state_save writes.
void state_record(u8 out[STATE_RECORD_SIZE], s32 x, s32 y, s32 width, s32 height, s32 precision);

// Start-up steps 1 to 5: the arena, portable mode, the state file, the precision and the
// fields. False when the arena's address space cannot be reserved (the caller reports it).
bool startup_prepare();

//~ The window side of the program: bring-up, the frame, the event callback.
struct InputEvent;

// The history of field, or null for the result field.
EditHistory* field_history(const TextBuffer* field);

// The field that Tab (or, with backwards, Shift+Tab) moves the focus to from field.
TextBuffer* focus_successor(const TextBuffer* field, bool backwards);
// How a field that gains the focus shows itself.
enum : u8 {
    FOCUS_AS_TAB = 1,     // its whole text selected, in the view it was left with
    FOCUS_AS_CLICK = 2,   // in the view it was drawn with unfocused (its start); its ranges
                          // are the caller's to set
};
// Gives field the keyboard focus (a key, a click, a client's request); the newest step of the
// history of the field that loses it takes no further edits. Nothing changes when field has
// the focus already.
void focus_field(TextBuffer* field, u8 how);
// Moves the focus one step, as Tab does: focus_field(successor, FOCUS_AS_TAB).
void focus_move(bool backwards);

//~ Changes to the fields' texts and ranges, from keys, the mouse and assistive technology.
// The text of field was edited (or the editor handled a key there): the result is evaluated
// afresh at the next frame (the precision read from its field first, when that changed) and
// the window is redrawn.
void field_edited(const TextBuffer* field);
// Replaces the bytes from start to end of field by text as selecting them and pasting would,
// as one step of the field's history; the focused field's ranges become the caret after the
// new text, and field_edited follows. False when the text cannot be held or start and end
// do not lie within the text in order; nothing changes then.
bool field_replace_text(TextBuffer* field, s64 start, s64 end, Str text);
// The focused field's last range, whose head is the caret; {0, 0} when it has none.
CursorRange focused_range();
// Makes range (clamped to the text) the only range of field, the focused one; ends_run also
// ends the run of the newest step of its history (a click, a drag). Redraws when a range moved.
void field_select(TextBuffer* field, CursorRange range, bool ends_run);
// Turns the n-th range of field (the focused one) that selects something, counting from 0, into
// a caret at its head. False when there is no such range; nothing changes then.
bool field_unselect(TextBuffer* field, s64 n);

// Writes the 24-byte record over the start of "remember.state" (created when missing, never
// truncated). Callers skip it in portable mode. Failures are silent. Nothing is written while
// the window is minimized (client area 0 x 0), so a restart never opens off screen.
void state_save(Window* window, int precision);

// The field's line in client pixels, as last drawn (scaled): from the left edge of its text's
// box to the client's right edge, one line high; the text scrolls in it, a margin short of
// that edge. {0, 0, 0, 0} before the first frame.
Rect field_line_rect(const TextBuffer* field);
// The caret (moving end of the field's last range) in client pixels, as last drawn. The
// unfocused fields have no caret: their rect is the start of their line, 0 pixels wide.
Rect field_caret_rect(const TextBuffer* field);
// The character boundary of field nearest client point (x, y), and the character there, with
// the field's text laid out as the last frame drew it (scrolled when focused, at its start
// when not). Rows above the field's line count as its first line, rows below its last line as
// its last.
TextHit field_hit(const TextBuffer* field, s32 x, s32 y);

//~ The mouse in the fields (mouse.cpp).
// EVENT_BUTTON and EVENT_POINTER, after the input table has recorded them: a left press on a
// field's line focuses it and places the caret (Shift extends, a double click selects a word,
// a triple click the line); dragging selects.
void mouse_handle_event(const InputEvent* event);
// Ends a drag (the window lost the keyboard, and with it the button's release).
void mouse_drag_end();
// The pointer's shape at client point (x, y): the I-beam over the fields' lines and during a
// drag, the arrow elsewhere.
u8 mouse_cursor_at(s32 x, s32 y);
// While a drag holds the pointer past a field's edge, the milliseconds until the line should
// scroll on; -1 otherwise. mouse_poll then scrolls it.
s32 mouse_sleep_ms();
void mouse_poll();
// The bytes from start to end of the field's text in client pixels, as last drawn (scaled, and
// scrolled with the field's view): on one line, from the pen at start to the pen at end, one
// line high; across lines, the box of those lines as wide as the widest. Empty (start == end)
// it is the caret's place, 0 pixels wide. {0, 0, 0, 0} before the first frame.
Rect field_text_rect(const TextBuffer* field, s64 start, s64 end);

// A fade of colour over the columns of a box's edge that text runs past: opaque at the edge,
// gone fade columns inwards. from_left: the left edge at x, else the right edge before x.
void fade_edge(Framebuffer* fb, Rect bounds, s32 x, s32 y, s32 height, s32 fade, bool from_left, u32 colour);

// One frame: re-evaluates when asked, draws the three fields, resets the arena, presents.
void app_frame();
// The window procedure's event callback.
void app_handle_event(InputEvent* event);

//~ Assistive technology: screen readers read and set the fields, magnifiers follow the caret.
// accessibility_win32.cpp on Windows, accessibility_atk.cpp (AT-SPI2) in the Linux program;
// accessibility_none.cpp where there is no such service, as in the tests (each call then does
// nothing).
// Once the window is shown: answers for main_window from now on and announces the focus.
void accessibility_start();
// After each frame and when the window gains or loses the keyboard focus: announces what
// changed since the last call (the focus, also when the window regains it; texts; the caret).
void accessibility_update();
// When the window takes the keyboard focus, the first time and each time it takes it back: the
// window is announced as activated, and its focused field as focused, as after Tab.
void accessibility_activated();
// Once the window is gone: every client's reference fails from now on.
void accessibility_stop();

//~ Memory given back once the program is idle (idle.cpp).
// How long the program must have been idle (no event, no frame drawn, no evaluation running)
// before it gives back what it no longer uses.
// NOTE: half a second: longer than the gaps between keystrokes, and short enough that the
// release's own cost (the system takes back the pages: tens of milliseconds for some hundred
// MB) is over within a second of the last input, after which an idle program uses no CPU.
enum : s32 { IDLE_RELEASE_MS = 500 };
// The note that an event reached the program or a frame was drawn: the wait starts again.
void idle_note_activity();
// How long the main loop may sleep before idle_poll has something to do; -1 when the memory
// was given back since the last activity, so that an idle program sleeps without waking.
s32 idle_sleep_ms();
// Gives the memory back when the program has been idle long enough.
void idle_poll();
// What the release gives back: the frame's and the worker's arenas above their retained part,
// a framebuffer far larger than the window, the fields' and the worker's copies' storage far
// above their texts, a clipboard text no paste can use any more, and the heap's free pages.
void memory_release();

// The whole start-up after platform_init: the steps above, then focus, font, window (placed,
// shown, its events handed to app_handle_event) and the first frame. Null when all of it is
// done; the text main_init reports when the arena or the window cannot be made.
const char* app_start();
// One turn of the main loop: wait, deliver the events, draw when asked. False once the window
// is gone.
bool main_loop_once();
// app_start, then the main loop. Returns the exit code: 1 when start-up fails, 0 when the
// main loop ends because the window is gone.
int main_init();
