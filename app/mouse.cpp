// The mouse in the fields: a press places the caret, Shift+press extends the selection, a
// double or triple click selects a word or the line, dragging selects and scrolls a long line,
// and the pointer is the I-beam over the lines. No OS headers.
#include "app/app.h"
#include "app/layout.h"

#include "edit/edit.h"
#include "platform/input.h"
#include "platform/window.h"

// What a drag extends by: the unit its press selected.
enum : u8 {
    DRAG_CHARACTERS = 1,
    DRAG_WORDS = 2,
    DRAG_LINES = 3,
};

struct Drag {
    TextBuffer* field;   // null: no drag
    u8 unit;
    CursorRange origin;  // what the press selected: the drag keeps it and grows from it
    s32 x, y;            // the pointer's last client position
};
static Drag drag;

// While the pointer is held past a line's edge, the line scrolls on at this pace.
static const s32 SCROLL_INTERVAL_MS = 50;

//~ Where the pointer is

static TextBuffer* const fields[] = {&app.expression_field, &app.result_field, &app.precision_field};

static bool rect_holds(Rect r, s32 x, s32 y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The field whose line holds client point (x, y), or null.
static TextBuffer* field_at(s32 x, s32 y) {
    for (TextBuffer* field : fields) {
        if (rect_holds(field_line_rect(field), x, y)) return field;
    }
    return nullptr;
}

// The selection from the press's unit to the one at the pointer's hit: characters from the
// pressed boundary, or whole words or lines around both ends.
static CursorRange drag_range(const TextBuffer* field, TextHit hit) {
    if (drag.unit == DRAG_CHARACTERS) return CursorRange{drag.origin.anchor, (s32)hit.boundary};
    CursorRange at = drag.unit == DRAG_WORDS ? edit_word_at(field, hit.character) : edit_line_at(field, hit.boundary);
    s32 low = range_low(drag.origin), high = range_high(drag.origin);
    if (range_low(at) < low) return CursorRange{high, range_low(at)};
    return CursorRange{low, range_high(at) > high ? range_high(at) : high};
}

//~ Events

static void mouse_press(const InputEvent* event, s32 x, s32 y) {
    TextBuffer* field = field_at(x, y);
    if (!field) return;
    // A field that gets the focus now is hit as it is drawn without it.
    TextHit hit = field_hit(field, x, y);
    bool was_focused = field == app.focused_field;
    u8 clicks = event->clicks ? event->clicks : (event->double_click ? 2 : 1);
    CursorRange range = {(s32)hit.boundary, (s32)hit.boundary};
    u8 unit = DRAG_CHARACTERS;
    if (clicks == 2) {
        range = edit_word_at(field, hit.character);
        unit = DRAG_WORDS;
    } else if (clicks >= 3) {
        range = edit_line_at(field, hit.boundary);
        unit = DRAG_LINES;
    } else if (input_key_down(KEY_SHIFT) && was_focused && app.edit_state.count > 0) {
        range.anchor = focused_range().anchor;
    }
    focus_field(field, FOCUS_AS_CLICK);
    field_select(field, range, true);
    drag = Drag{field, unit, range, x, y};
    // Shift+press drags on from the anchor it kept.
    drag.origin = CursorRange{range.anchor, range.anchor};
    if (unit != DRAG_CHARACTERS) drag.origin = range;
}

static void mouse_drag_to(s32 x, s32 y) {
    drag.x = x;
    drag.y = y;
    field_select(drag.field, drag_range(drag.field, field_hit(drag.field, x, y)), true);
}

void mouse_handle_event(const InputEvent* event) {
    if (!app.main_window) return;
    s32 x = event->x - app.main_window->client_x, y = event->y - app.main_window->client_y;
    // The focus may have moved away by key during a drag.
    if (drag.field && drag.field != app.focused_field) drag.field = nullptr;
    if (event->kind == EVENT_BUTTON) {
        if (event->code != CODE_MOUSE_LEFT) return;
        if (event->state == KEY_PRESSED) {
            mouse_press(event, x, y);
        } else if (drag.field) {
            mouse_drag_to(x, y);
            drag.field = nullptr;
        }
        return;
    }
    if (event->kind == EVENT_POINTER && drag.field && !(event->crossing & 0x2)) {
        // NOTE: a leaving pointer's position is where it left; the captured moves that follow
        // carry where it is.
        if (input_key_down(CODE_MOUSE_LEFT)) mouse_drag_to(x, y);
        else drag.field = nullptr;   // the release went elsewhere
    }
}

void mouse_drag_end() { drag.field = nullptr; }

u8 mouse_cursor_at(s32 x, s32 y) {
    return drag.field || field_at(x, y) ? CURSOR_IBEAM : CURSOR_ARROW;
}

//~ Scrolling while the pointer is held past an edge

// True when the drag's pointer lies left or right of its field's box, where the line scrolls.
static bool drag_past_edge() {
    if (!drag.field || drag.field != app.focused_field || !app.main_window) return false;
    Rect line = field_line_rect(drag.field);
    // The box ends a margin short of the client's right edge, where the line ends.
    s32 right = line.x + line.w - layout_for_dpi(app.main_window->dpi).margin;
    return drag.x < line.x || drag.x >= right;
}

s32 mouse_sleep_ms() { return drag_past_edge() ? SCROLL_INTERVAL_MS : -1; }

void mouse_poll() {
    // The view has moved since the last hit: the same pointer reaches further text.
    if (drag_past_edge()) mouse_drag_to(drag.x, drag.y);
}
