// ATK (Linux) layer of assistive technology: the window as an AT-SPI2 application, built from
// ATK objects that the ATK bridge puts on the accessibility bus (Orca reads them, magnifiers
// follow their caret), and the events that tell clients what changed. Everything runs on the
// main thread: the bridge's D-Bus traffic is served by the main loop's waits, which sleep on
// the bridge's descriptors and the display's together (platform/window_sdl.h).
#include "app/app.h"
#include "app/announce.h"
#include "app/kept.h"

#include "base/base.h"
#include "app/compute.h"
#include "app/font/embedded_font.h"
#include "app/layout.h"
#include "base/os.h"
#include "draw/draw.h"
#include "draw/font.h"
#include "draw/text.h"
#include "edit/cursor.h"
#include "edit/edit.h"
#include "platform/display_x11.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

#include <SDL2/SDL.h>
#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>

#include <stdlib.h>
#include <string.h>

//~ The objects: the application, its frame, and the three fields in focus order.

enum Kind : int {
    KIND_APPLICATION,
    KIND_FRAME,
    KIND_EXPRESSION,   // the fields: KIND_EXPRESSION + their index
    KIND_RESULT,
    KIND_PRECISION,
    KIND_CLEAR = 15,   // the list's Clear button
    KIND_ROW = 16,     // the list's rows on screen: KIND_ROW + their index, top to bottom
};
enum { FIELD_COUNT = 3 };

struct Accessible {
    AtkObject parent;
    int kind;
};
struct AccessibleClass {
    AtkObjectClass parent;
};

static AtkObject* application_object;
static AtkObject* frame_object;
static AtkObject* field_objects[FIELD_COUNT];
// The rows' objects, made as rows first show and kept; the frame has as many row children as
// were last announced (rows_shown), so that its children change only with their events.
static GPtrArray* row_objects;
static s64 rows_shown;
// The Clear button, after the rows while it is shown (as last announced).
static AtkObject* clear_object;
static bool clear_shown;
static bool bridge_up;

static const char* const FIELD_NAMES[FIELD_COUNT] = {"Expression", "Result", "Precision"};

static TextBuffer* field_at(int index) {
    if (index == 0) return &app.expression_field;
    if (index == 1) return &app.result_field;
    return &app.precision_field;
}

static int index_of_field(const TextBuffer* field) {
    if (field == &app.expression_field) return 0;
    if (field == &app.result_field) return 1;
    return 2;
}

static int kind_of(gpointer object) { return ((Accessible*)object)->kind; }

// The field an object stands for; null for the application and the frame.
static TextBuffer* field_of(gpointer object) {
    int kind = kind_of(object);
    return kind >= KIND_EXPRESSION && kind <= KIND_PRECISION ? field_at(kind - KIND_EXPRESSION) : nullptr;
}

// The row an object stands for, as last drawn; null for every other object and for a row no
// longer drawn.
static const KeptRow* row_of(gpointer object) {
    s64 index = (s64)kind_of(object) - KIND_ROW;
    if (index < 0 || index >= kept.rows.count) return nullptr;
    return &((const KeptRow*)kept.rows.items)[index];
}

// True while the window can answer: requests after it is gone get empty answers.
static bool window_live() { return app.main_window && (app.main_window->flags & WINDOW_ALIVE); }

static bool window_focused() { return window_live() && (app.main_window->flags & WINDOW_FOCUSED); }

//~ Characters. Clients count characters (code points), the fields hold UTF-8 bytes: a valid
// sequence is one character, and so is every byte outside one (shown as U+FFFD), as the
// window's text input reads bytes that are not UTF-8. NUL counts as such a byte too, since
// D-Bus strings cannot hold it.

static const char REPLACEMENT[] = "\xEF\xBF\xBD";

// The length in bytes of the character at p, with left bytes from p on (left > 0); *valid tells
// whether it is a whole sequence.
static u32 char_size(const u8* p, u64 left, bool* valid) {
    u32 c = p[0], need = 0, value = 0;
    *valid = false;
    if (c == 0) return 1;
    if (c < 0x80) {
        *valid = true;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) need = 1, value = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) need = 2, value = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) need = 3, value = c & 0x07;
    else return 1;
    if (left <= need) return 1;
    for (u32 k = 1; k <= need; k++) {
        if ((p[k] & 0xC0) != 0x80) return 1;
        value = (value << 6) | (p[k] & 0x3F);
    }
    static const u32 lowest[4] = {0, 0x80, 0x800, 0x10000};
    if (value < lowest[need] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    *valid = true;
    return need + 1;
}

// The byte offset after count characters from byte from (the end when the text is shorter);
// with chars_out, how many characters that passed.
static u64 bytes_after_chars(const TextBuffer* field, u64 from, s64 count, s64* chars_out = nullptr) {
    const u8* data = (const u8*)field->data;
    s64 passed = 0;
    while (from < field->length && passed < count) {
        bool valid;
        from += char_size(data + from, field->length - from, &valid);
        passed += 1;
    }
    if (chars_out) *chars_out = passed;
    return from;
}

// The character offset of a byte offset (a byte inside a character counts as that character's
// start).
static s64 chars_before_byte(const TextBuffer* field, u64 byte) {
    const u8* data = (const u8*)field->data;
    u64 at = 0;
    s64 chars = 0;
    while (at < field->length && at < byte) {
        bool valid;
        u32 size = char_size(data + at, field->length - at, &valid);
        if (at + size > byte) break;
        at += size;
        chars += 1;
    }
    return chars;
}

static s64 char_count(const TextBuffer* field) { return chars_before_byte(field, field->length); }

// The byte offset of a character offset; negative offsets and offsets past the end clamp.
static u64 byte_of_char(const TextBuffer* field, s64 offset) {
    return offset <= 0 ? 0 : bytes_after_chars(field, 0, offset);
}

// The bytes from start to end as a NUL-terminated UTF-8 string that D-Bus accepts (the bytes
// outside sequences replaced), in GLib's heap for the caller (or the bridge) to g_free.
static gchar* text_copy(const TextBuffer* field, u64 start, u64 end) {
    const u8* data = (const u8*)field->data;
    GString* out = g_string_sized_new(end > start ? end - start + 1 : 1);
    for (u64 at = start; at < end && at < field->length;) {
        bool valid;
        u32 size = char_size(data + at, field->length - at, &valid);
        if (valid) g_string_append_len(out, (const char*)data + at, size);
        else g_string_append(out, REPLACEMENT);
        at += size;
    }
    return g_string_free(out, FALSE);
}

//~ The focused field's ranges, as clients see them

// The caret: the moving end of the focused field's last range, as the frame draws it.
static u64 caret_byte() {
    if (!app.edit_state.count) return 0;
    s32 head = DYNARRAY_AT(app.edit_state, CursorRange, app.edit_state.count - 1).head;
    return head < 0 ? 0 : (u64)head;
}

// The selections: the ranges of the focused field that select something, in order.
static u32 selection_count(const TextBuffer* field) {
    if (field != app.focused_field) return 0;
    u32 count = 0;
    for (s64 i = 0; i < app.edit_state.count; i++) {
        CursorRange r = DYNARRAY_AT(app.edit_state, CursorRange, i);
        if (r.anchor != r.head) count += 1;
    }
    return count;
}

static const CursorRange* selection_at(const TextBuffer* field, s64 n) {
    if (field != app.focused_field || n < 0) return nullptr;
    for (s64 i = 0; i < app.edit_state.count; i++) {
        const CursorRange* r = &DYNARRAY_AT(app.edit_state, CursorRange, i);
        if (r->anchor != r->head && n-- == 0) return r;
    }
    return nullptr;
}

//~ Geometry

// An object's box in client pixels: the frame is the client area, a field its line as drawn.
static Rect client_box(gpointer object) {
    if (!window_live()) return Rect{0, 0, 0, 0};
    if (kind_of(object) == KIND_CLEAR) return kept.clear_box;
    if (kind_of(object) >= KIND_ROW) {
        const KeptRow* row = row_of(object);
        if (!row) return Rect{0, 0, 0, 0};
        return Rect{row->expression.x, row->expression.y, app.main_window->client_width - row->expression.x, row->expression.h};
    }
    TextBuffer* field = field_of(object);
    if (!field) return Rect{0, 0, app.main_window->client_width, app.main_window->client_height};
    return field_line_rect(field);
}

// Client pixels in the coordinates a client asked for: the screen's, or the window's (the
// client area, which is also the frame every field lies in).
static void box_out(Rect r, AtkCoordType coords, gint* x, gint* y, gint* width, gint* height) {
    if (coords == ATK_XY_SCREEN && window_live()) {
        r.x += app.main_window->client_x;
        r.y += app.main_window->client_y;
    }
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (width) *width = r.w > 0 ? r.w : 0;
    if (height) *height = r.h > 0 ? r.h : 0;
}

// A point in client pixels from the coordinates a client gave.
static void point_in(gint* x, gint* y, AtkCoordType coords) {
    if (coords == ATK_XY_SCREEN && window_live()) {
        *x -= app.main_window->client_x;
        *y -= app.main_window->client_y;
    }
}

static bool rect_holds(Rect r, gint x, gint y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

//~ AtkObject

static gint object_n_children(AtkObject* object) {
    if (!window_live()) return 0;
    int kind = kind_of(object);
    if (kind == KIND_APPLICATION) return 1;
    return kind == KIND_FRAME ? FIELD_COUNT + (gint)rows_shown + (clear_shown ? 1 : 0) : 0;
}

static AtkObject* object_ref_child(AtkObject* object, gint index) {
    if (!window_live()) return nullptr;
    AtkObject* child = nullptr;
    int kind = kind_of(object);
    if (kind == KIND_APPLICATION && index == 0) child = frame_object;
    if (kind == KIND_FRAME && index >= 0 && index < FIELD_COUNT) child = field_objects[index];
    if (kind == KIND_FRAME && index >= FIELD_COUNT && index < FIELD_COUNT + rows_shown) {
        child = (AtkObject*)g_ptr_array_index(row_objects, index - FIELD_COUNT);
    }
    if (kind == KIND_FRAME && clear_shown && index == FIELD_COUNT + rows_shown) child = clear_object;
    return child ? (AtkObject*)g_object_ref(child) : nullptr;
}

static gint object_index_in_parent(AtkObject* object) {
    int kind = kind_of(object);
    if (kind == KIND_APPLICATION) return -1;
    if (kind == KIND_CLEAR) return clear_shown ? FIELD_COUNT + (gint)rows_shown : -1;
    if (kind >= KIND_ROW) return FIELD_COUNT + kind - KIND_ROW;
    return kind == KIND_FRAME ? 0 : kind - KIND_EXPRESSION;
}

static AtkStateSet* object_ref_state_set(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    int kind = kind_of(object);
    if (kind == KIND_APPLICATION) return set;
    if (!window_live()) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    // A minimized window has a client area of 0 x 0.
    if (app.main_window->client_width > 0 && app.main_window->client_height > 0) {
        atk_state_set_add_state(set, ATK_STATE_VISIBLE);
        atk_state_set_add_state(set, ATK_STATE_SHOWING);
    }
    if (kind == KIND_FRAME) {
        atk_state_set_add_state(set, ATK_STATE_RESIZABLE);
        if (window_focused()) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
        return set;
    }
    if (kind >= KIND_ROW) {
        atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
        return set;
    }
    // Not focusable: Tab cycles the three fields only.
    if (kind == KIND_CLEAR) return set;
    TextBuffer* field = field_of(object);
    atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE_TEXT);
    atk_state_set_add_state(set, field == &app.result_field ? ATK_STATE_READ_ONLY : ATK_STATE_EDITABLE);
    if (window_focused() && field == app.focused_field) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (field == &app.result_field && compute_pending()) atk_state_set_add_state(set, ATK_STATE_BUSY);
    return set;
}

//~ AtkComponent (the frame and the fields)

static void component_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                                  AtkCoordType coords) {
    box_out(client_box(component), coords, x, y, width, height);
}

static gboolean component_contains(AtkComponent* component, gint x, gint y, AtkCoordType coords) {
    point_in(&x, &y, coords);
    return window_live() && rect_holds(client_box(component), x, y);
}

static AtkObject* component_ref_accessible_at_point(AtkComponent* component, gint x, gint y, AtkCoordType coords) {
    if (!window_live() || kind_of(component) != KIND_FRAME) return nullptr;
    point_in(&x, &y, coords);
    for (int i = 0; i < FIELD_COUNT; i++) {
        if (rect_holds(field_line_rect(field_at(i)), x, y)) return (AtkObject*)g_object_ref(field_objects[i]);
    }
    // The button lies over the first row's right end.
    if (clear_shown && rect_holds(kept.clear_box, x, y)) return (AtkObject*)g_object_ref(clear_object);
    for (s64 i = 0; i < rows_shown; i++) {
        AtkObject* row = (AtkObject*)g_ptr_array_index(row_objects, i);
        if (rect_holds(client_box(row), x, y)) return (AtkObject*)g_object_ref(row);
    }
    return nullptr;
}

// Taking the focus moves the keyboard focus there with the whole text selected, as Tab would.
static gboolean component_grab_focus(AtkComponent* component) {
    TextBuffer* field = field_of(component);
    if (!window_live() || !field) return FALSE;
    focus_field(field, FOCUS_AS_TAB);
    return TRUE;
}

static AtkLayer component_get_layer(AtkComponent* component) {
    return kind_of(component) == KIND_FRAME ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

static void component_init(gpointer interface_table, gpointer) {
    AtkComponentIface* iface = (AtkComponentIface*)interface_table;
    iface->get_extents = component_get_extents;
    iface->contains = component_contains;
    iface->ref_accessible_at_point = component_ref_accessible_at_point;
    iface->grab_focus = component_grab_focus;
    iface->get_layer = component_get_layer;
}

//~ AtkText (the fields)

// The bytes of the characters from start to end (-1: to the end of the text); a start before
// the text counts from its beginning.
static void bytes_of_chars(const TextBuffer* field, gint start, gint end, u64* from, u64* to) {
    if (start < 0) start = 0;
    *from = byte_of_char(field, start);
    *to = end < 0 ? field->length : bytes_after_chars(field, *from, (s64)end - start);
}

static gchar* text_get_text(AtkText* text, gint start, gint end) {
    const TextBuffer* field = field_of(text);
    u64 from, to;
    bytes_of_chars(field, start, end, &from, &to);
    return text_copy(field, from, to);
}

static gint text_get_character_count(AtkText* text) {
    s64 count = char_count(field_of(text));
    return count > G_MAXINT ? G_MAXINT : (gint)count;
}

static gunichar text_get_character_at_offset(AtkText* text, gint offset) {
    const TextBuffer* field = field_of(text);
    if (offset < 0) return 0;
    u64 at = byte_of_char(field, offset);
    if (at >= field->length) return 0;
    bool valid;
    char_size((const u8*)field->data + at, field->length - at, &valid);
    return valid ? g_utf8_get_char(field->data + at) : 0xFFFD;
}

static gint text_get_caret_offset(AtkText* text) {
    const TextBuffer* field = field_of(text);
    // The unfocused fields keep no caret: the focus selects their whole text when it returns.
    if (field != app.focused_field) return -1;
    return (gint)chars_before_byte(field, caret_byte());
}

// A client's caret or selection (in bytes) becomes the focused field's one range. It does not
// end the run of the field's newest undo step.
static void client_select(TextBuffer* field, u64 anchor, u64 head) {
    field_select(field, CursorRange{(s32)anchor, (s32)head}, false);
}

static gboolean text_set_caret_offset(AtkText* text, gint offset) {
    TextBuffer* field = field_of(text);
    if (field != app.focused_field || !window_live()) return FALSE;
    u64 at = offset < 0 ? field->length : byte_of_char(field, offset);
    client_select(field, at, at);
    return TRUE;
}

// The client-pixel box of the characters from start to end (offsets in bytes).
static Rect chars_box(const TextBuffer* field, u64 start, u64 end) {
    // A newline ends its line: its box is the place after the line's last character.
    if (end == start + 1 && field->data[start] == '\n') end = start;
    return field_text_rect(field, (s64)start, (s64)end);
}

static void text_get_character_extents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                                       AtkCoordType coords) {
    const TextBuffer* field = field_of(text);
    u64 from = byte_of_char(field, offset);
    u64 to = bytes_after_chars(field, from, 1);
    box_out(chars_box(field, from, to), coords, x, y, width, height);
}

static void text_get_range_extents(AtkText* text, gint start, gint end, AtkCoordType coords, AtkTextRectangle* rect) {
    const TextBuffer* field = field_of(text);
    u64 from, to;
    bytes_of_chars(field, start, end, &from, &to);
    box_out(chars_box(field, from, to), coords, &rect->x, &rect->y, &rect->width, &rect->height);
}

// The character whose box holds the point; -1 outside the text. NOTE: a binary search over
// the pen's places (which only move right along a line, and down from line to line), so that
// a long text costs a few walks over it rather than one per character.
static gint text_get_offset_at_point(AtkText* text, gint x, gint y, AtkCoordType coords) {
    const TextBuffer* field = field_of(text);
    point_in(&x, &y, coords);
    if (!field->length) return -1;
    // The last byte whose pen place is not past the point (in line order, then x).
    u64 low = 0, high = field->length - 1;
    while (low < high) {
        u64 middle = low + (high - low + 1) / 2;
        Rect pen = field_text_rect(field, (s64)middle, (s64)middle);
        if (pen.y > y || (pen.y + pen.h > y && pen.x > x)) high = middle - 1;
        else low = middle;
    }
    u64 start = byte_of_char(field, chars_before_byte(field, low));
    u64 end = bytes_after_chars(field, start, 1);
    return rect_holds(chars_box(field, start, end), x, y) ? (gint)chars_before_byte(field, start) : -1;
}

static gint text_get_n_selections(AtkText* text) { return (gint)selection_count(field_of(text)); }

static gchar* text_get_selection(AtkText* text, gint n, gint* start, gint* end) {
    const TextBuffer* field = field_of(text);
    const CursorRange* r = selection_at(field, n);
    *start = *end = 0;
    if (!r) return nullptr;
    *start = (gint)chars_before_byte(field, (u64)range_low(*r));
    *end = (gint)chars_before_byte(field, (u64)range_high(*r));
    return text_copy(field, (u64)range_low(*r), (u64)range_high(*r));
}

// A client's selection replaces the focused field's ranges (the field keeps one range then).
static gboolean text_set_selection(AtkText* text, gint n, gint start, gint end) {
    TextBuffer* field = field_of(text);
    if (field != app.focused_field || !window_live() || n < 0 || n > (gint)selection_count(field)) return FALSE;
    client_select(field, byte_of_char(field, start), end < 0 ? field->length : byte_of_char(field, end));
    return TRUE;
}

static gboolean text_add_selection(AtkText* text, gint start, gint end) {
    TextBuffer* field = field_of(text);
    if (field != app.focused_field || !window_live()) return FALSE;
    client_select(field, byte_of_char(field, start), end < 0 ? field->length : byte_of_char(field, end));
    return TRUE;
}

static gboolean text_remove_selection(AtkText* text, gint n) {
    TextBuffer* field = field_of(text);
    if (!selection_at(field, n) || !window_live()) return FALSE;
    field_unselect(field, n);
    return TRUE;
}

//- Pieces of text by the editor's rules: a character; a word as Ctrl+Left and Ctrl+Right
// see them (a run of word bytes, or one separator character); a line with the line feed that
// ends it (a sentence and a paragraph are lines here too).

enum Unit { UNIT_CHAR, UNIT_WORD, UNIT_LINE };

// The piece of unit holding byte at: [*from, *to). At the end of the text a character is the
// empty piece there, a word or a line the last one.
static void piece_at(const TextBuffer* field, u64 at, Unit unit, u64* from, u64* to) {
    if (at > field->length) at = field->length;
    if (unit == UNIT_CHAR) {
        *from = at;
        *to = bytes_after_chars(field, at, 1);
    } else if (unit == UNIT_WORD) {
        CursorRange word = edit_word_at(field, (s64)at);
        *from = (u64)word.anchor;
        *to = (u64)word.head;
    } else {
        CursorRange line = edit_line_at(field, (s64)at);
        *from = (u64)line.anchor;
        *to = (u64)line.head + ((u64)line.head < field->length ? 1 : 0);
    }
}

// The piece before the one holding at (empty at the start), or after it (empty at the end).
static void piece_beside(const TextBuffer* field, u64 at, Unit unit, bool after, u64* from, u64* to) {
    u64 low, high;
    piece_at(field, at, unit, &low, &high);
    if (after) {
        if (unit == UNIT_CHAR && high == low) high = field->length;   // at the end already
        if (high >= field->length) *from = *to = field->length;
        else piece_at(field, high, unit, from, to);
        return;
    }
    if (low == 0) {
        *from = *to = 0;
        return;
    }
    // The start of the character before the piece.
    u64 before = byte_of_char(field, chars_before_byte(field, low) - 1);
    piece_at(field, before, unit, from, to);
}

// The piece as clients count it: character offsets and a copy of its text.
static gchar* piece_out(const TextBuffer* field, u64 from, u64 to, gint* start, gint* end) {
    *start = (gint)chars_before_byte(field, from);
    *end = (gint)chars_before_byte(field, to);
    return text_copy(field, from, to);
}

static Unit unit_of_granularity(AtkTextGranularity granularity) {
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) return UNIT_CHAR;
    return granularity == ATK_TEXT_GRANULARITY_WORD ? UNIT_WORD : UNIT_LINE;
}

// The boundaries name where a piece starts; every character of a field belongs to one word and
// one line, so the word and line pieces are the same whichever end a boundary names.
static Unit unit_of_boundary(AtkTextBoundary boundary) {
    if (boundary == ATK_TEXT_BOUNDARY_CHAR) return UNIT_CHAR;
    if (boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END) return UNIT_WORD;
    return UNIT_LINE;
}

static gchar* text_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                                        gint* end) {
    const TextBuffer* field = field_of(text);
    u64 from, to;
    piece_at(field, byte_of_char(field, offset), unit_of_granularity(granularity), &from, &to);
    return piece_out(field, from, to, start, end);
}

static gchar* text_get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const TextBuffer* field = field_of(text);
    u64 from, to;
    piece_at(field, byte_of_char(field, offset), unit_of_boundary(boundary), &from, &to);
    return piece_out(field, from, to, start, end);
}

static gchar* text_get_text_before_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                                          gint* end) {
    const TextBuffer* field = field_of(text);
    u64 from, to;
    piece_beside(field, byte_of_char(field, offset), unit_of_boundary(boundary), false, &from, &to);
    return piece_out(field, from, to, start, end);
}

static gchar* text_get_text_after_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                                         gint* end) {
    const TextBuffer* field = field_of(text);
    u64 from, to;
    piece_beside(field, byte_of_char(field, offset), unit_of_boundary(boundary), true, &from, &to);
    return piece_out(field, from, to, start, end);
}

//- Attributes: a field's text is drawn in one face, size and pair of colours, so its whole
// text is one run.

static AtkAttributeSet* attribute_add(AtkAttributeSet* set, AtkTextAttribute attribute, const char* value) {
    AtkAttribute* entry = (AtkAttribute*)g_malloc(sizeof(AtkAttribute));
    entry->name = g_strdup(atk_text_attribute_get_name(attribute));
    entry->value = g_strdup(value);
    return g_slist_prepend(set, entry);
}

static const char* colour_text(u32 colour, char out[16]) {
    format_text(out, 16, "%u,%u,%u", (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff);
    return out;
}

// True while the text is drawn with the font compiled into the program (also when font.otf
// holds the same bytes, as the one installed beside it does).
static bool builtin_face_draws() {
    Str bytes = main_font.bytes;
    return !bytes.data || (bytes.length == embedded_font_size && memcmp(bytes.data, embedded_font, bytes.length) == 0);
}

static AtkAttributeSet* text_get_default_attributes(AtkText* text) {
    const TextBuffer* field = field_of(text);
    AtkAttributeSet* set = nullptr;
    char buffer[32];
    s32 dpi = window_live() && app.main_window->dpi > 0 ? app.main_window->dpi : 96;
    TextMetrics metrics = text_metrics_for_dpi(dpi);
    // Points from the pixel height the text is drawn at.
    format_text(buffer, sizeof buffer, "%g", metrics.pixel_height * 72.0 / dpi);
    set = attribute_add(set, ATK_TEXT_ATTR_SIZE, buffer);
    if (builtin_face_draws()) set = attribute_add(set, ATK_TEXT_ATTR_FAMILY_NAME, "Tallywick Code");
    set = attribute_add(set, ATK_TEXT_ATTR_WEIGHT, "400");
    set = attribute_add(set, ATK_TEXT_ATTR_STYLE, "normal");
    set = attribute_add(set, ATK_TEXT_ATTR_FG_COLOR, colour_text(text_colour, buffer));
    u32 background = field == &app.expression_field ? BAND_COLOUR : BACKGROUND_COLOUR;
    set = attribute_add(set, ATK_TEXT_ATTR_BG_COLOR, colour_text(background, buffer));
    set = attribute_add(set, ATK_TEXT_ATTR_EDITABLE, field == &app.result_field ? "false" : "true");
    set = attribute_add(set, ATK_TEXT_ATTR_DIRECTION, "ltr");
    return set;
}

// Every offset from 0 to the end lies in the one run, the whole text (empty for an empty
// field); offsets outside the text lie in none.
static AtkAttributeSet* text_get_run_attributes(AtkText* text, gint offset, gint* start, gint* end) {
    const TextBuffer* field = field_of(text);
    s64 count = char_count(field);
    if (offset < 0 || offset > count) {
        *start = *end = -1;
        return nullptr;
    }
    *start = 0;
    *end = count > G_MAXINT ? G_MAXINT : (gint)count;
    return text_get_default_attributes(text);
}

static void text_init(gpointer interface_table, gpointer) {
    AtkTextIface* iface = (AtkTextIface*)interface_table;
    iface->get_text = text_get_text;
    iface->get_character_count = text_get_character_count;
    iface->get_character_at_offset = text_get_character_at_offset;
    iface->get_caret_offset = text_get_caret_offset;
    iface->set_caret_offset = text_set_caret_offset;
    iface->get_character_extents = text_get_character_extents;
    iface->get_range_extents = text_get_range_extents;
    iface->get_offset_at_point = text_get_offset_at_point;
    iface->get_n_selections = text_get_n_selections;
    iface->get_selection = text_get_selection;
    iface->set_selection = text_set_selection;
    iface->add_selection = text_add_selection;
    iface->remove_selection = text_remove_selection;
    iface->get_string_at_offset = text_get_string_at_offset;
    iface->get_text_at_offset = text_get_text_at_offset;
    iface->get_text_before_offset = text_get_text_before_offset;
    iface->get_text_after_offset = text_get_text_after_offset;
    iface->get_run_attributes = text_get_run_attributes;
    iface->get_default_attributes = text_get_default_attributes;
}

//~ AtkEditableText (the expression and the precision; the result has none: it is read-only)

static void editable_set_text_contents(AtkEditableText* editable, const gchar* string) {
    TextBuffer* field = field_of(editable);
    if (!window_live() || !string) return;
    field_replace_text(field, 0, (s64)field->length, Str{strlen(string), string});
}

static void editable_insert_text(AtkEditableText* editable, const gchar* string, gint length, gint* position) {
    TextBuffer* field = field_of(editable);
    if (!window_live() || !string || !position) return;
    u64 bytes = length < 0 ? strlen(string) : strnlen(string, (size_t)length);
    u64 at = byte_of_char(field, *position);
    if (field_replace_text(field, (s64)at, (s64)at, Str{bytes, string})) {
        *position = (gint)chars_before_byte(field, at + bytes);
    }
}

static void editable_delete_text(AtkEditableText* editable, gint start, gint end) {
    TextBuffer* field = field_of(editable);
    if (!window_live()) return;
    u64 from = byte_of_char(field, start);
    u64 to = end < 0 ? field->length : byte_of_char(field, end);
    if (to > from) field_replace_text(field, (s64)from, (s64)to, Str{0, nullptr});
}

static void editable_init(gpointer interface_table, gpointer) {
    AtkEditableTextIface* iface = (AtkEditableTextIface*)interface_table;
    iface->set_text_contents = editable_set_text_contents;
    iface->insert_text = editable_insert_text;
    iface->delete_text = editable_delete_text;
}

//~ Types: one object class, with the interfaces each kind has.

static void accessible_class_init(gpointer klass, gpointer) {
    AtkObjectClass* object = ATK_OBJECT_CLASS(klass);
    object->get_n_children = object_n_children;
    object->ref_child = object_ref_child;
    object->get_index_in_parent = object_index_in_parent;
    object->ref_state_set = object_ref_state_set;
}

static GType accessible_type() {
    static GType type = 0;
    if (!type) {
        type = g_type_register_static_simple(ATK_TYPE_OBJECT, "TallywickAccessible", sizeof(AccessibleClass),
                                             accessible_class_init, sizeof(Accessible), nullptr, GTypeFlags(0));
    }
    return type;
}

static void add_interface(GType type, GType iface, GInterfaceInitFunc init) {
    GInterfaceInfo info = {init, nullptr, nullptr};
    g_type_add_interface_static(type, iface, &info);
}

// The frame: a window (for its activation events) with a place on the screen.
static GType frame_type() {
    static GType type = 0;
    if (!type) {
        type = g_type_register_static_simple(accessible_type(), "TallywickFrame", sizeof(AccessibleClass), nullptr,
                                             sizeof(Accessible), nullptr, GTypeFlags(0));
        add_interface(type, ATK_TYPE_COMPONENT, component_init);
        add_interface(type, ATK_TYPE_WINDOW, nullptr);
    }
    return type;
}

// A row of the list: a read-only item named by its calculation, with its place on the screen.
static GType row_type() {
    static GType type = 0;
    if (!type) {
        type = g_type_register_static_simple(accessible_type(), "TallywickRow", sizeof(AccessibleClass), nullptr,
                                             sizeof(Accessible), nullptr, GTypeFlags(0));
        add_interface(type, ATK_TYPE_COMPONENT, component_init);
    }
    return type;
}

//~ AtkAction (the Clear button): its one action does what a click does.

static gint action_get_n_actions(AtkAction*) { return 1; }

static gboolean action_do_action(AtkAction*, gint index) {
    if (index != 0 || !window_live() || kept.clear_box.w <= 0) return FALSE;
    kept_clear();
    return TRUE;
}

static const gchar* action_get_name(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }

static void action_init(gpointer interface_table, gpointer) {
    AtkActionIface* iface = (AtkActionIface*)interface_table;
    iface->get_n_actions = action_get_n_actions;
    iface->do_action = action_do_action;
    iface->get_name = action_get_name;
}

// The Clear button: a push button with its place on the screen and its action.
static GType button_type() {
    static GType type = 0;
    if (!type) {
        type = g_type_register_static_simple(accessible_type(), "TallywickButton", sizeof(AccessibleClass), nullptr,
                                             sizeof(Accessible), nullptr, GTypeFlags(0));
        add_interface(type, ATK_TYPE_COMPONENT, component_init);
        add_interface(type, ATK_TYPE_ACTION, action_init);
    }
    return type;
}

static GType field_type() {
    static GType type = 0;
    if (!type) {
        type = g_type_register_static_simple(accessible_type(), "TallywickField", sizeof(AccessibleClass), nullptr,
                                             sizeof(Accessible), nullptr, GTypeFlags(0));
        add_interface(type, ATK_TYPE_COMPONENT, component_init);
        add_interface(type, ATK_TYPE_TEXT, text_init);
    }
    return type;
}

static GType editable_field_type() {
    static GType type = 0;
    if (!type) {
        type = g_type_register_static_simple(field_type(), "TallywickEditableField", sizeof(AccessibleClass),
                                             nullptr, sizeof(Accessible), nullptr, GTypeFlags(0));
        add_interface(type, ATK_TYPE_EDITABLE_TEXT, editable_init);
    }
    return type;
}

static AtkObject* object_make(GType type, int kind, AtkRole role, const char* name, AtkObject* parent) {
    AtkObject* object = (AtkObject*)g_object_new(type, nullptr);
    ((Accessible*)object)->kind = kind;
    atk_object_set_role(object, role);
    atk_object_set_name(object, name);
    if (parent) atk_object_set_parent(object, parent);
    return object;
}

//~ AtkUtil: the root, the toolkit's name, and the global event listeners the bridge sends
// its events from.

static AtkObject* util_get_root() { return application_object; }
static const gchar* util_get_toolkit_name() { return "Tallywick"; }
static const gchar* util_get_toolkit_version() { return "0.9"; }

struct Listener {
    guint signal;
    gulong hook;
};
static GArray* listeners;   // of Listener; a listener's id is its index + 1

// event_type is "Toolkit:Type:signal" ("Gtk:AtkText:text-insert"): an emission hook on that
// signal of that type. 0 for names of another form, types or signals that do not exist.
static guint listeners_live;
static guint listening_idle;

// NOTE: the bridge puts its listeners in place only once it has heard from the registry that a
// client listens, a moment after the window took the keyboard at start-up: that activation
// reached no one. Once they are in place, the window that has the keyboard is announced again.
static gboolean listening_began(gpointer) {
    listening_idle = 0;
    if (window_focused()) accessibility_activated();
    return G_SOURCE_REMOVE;
}

static guint util_add_global_event_listener(GSignalEmissionHook listener, const gchar* event_type) {
    gchar** parts = g_strsplit(event_type, ":", 3);
    guint id = 0;
    if (parts[0] && parts[1] && parts[2]) {
        GType type = g_type_from_name(parts[1]);
        guint signal = type ? g_signal_lookup(parts[2], type) : 0;
        if (signal) {
            Listener entry = {signal, g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr)};
            g_array_append_val(listeners, entry);
            id = listeners->len;
            if (listeners_live++ == 0 && !listening_idle) listening_idle = g_idle_add(listening_began, nullptr);
        }
    }
    g_strfreev(parts);
    return id;
}

static void util_remove_global_event_listener(guint id) {
    if (id == 0 || id > listeners->len) return;
    Listener* entry = &g_array_index(listeners, Listener, id - 1);
    if (!entry->hook) return;
    g_signal_remove_emission_hook(entry->signal, entry->hook);
    entry->hook = 0;
    listeners_live -= 1;
}

// Key listeners (a screen reader's, through the bridge): each key goes to every one of them
// before the program acts on it, and a key that one of them consumes is not acted on.
struct KeyListener {
    AtkKeySnoopFunc function;   // null once removed
    gpointer data;
};
static GArray* key_listeners;   // of KeyListener; a listener's id is its index + 1
static guint key_listeners_live;

static bool key_to_listeners(const DisplayKey* key) {
    AtkKeyEventStruct event = {};
    event.type = key->pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = key->state;
    event.keyval = key->keysym;
    event.length = (gint)key->length;
    event.string = (gchar*)key->text;
    event.keycode = (guint16)key->keycode;
    event.timestamp = key->time;
    bool consumed = false;
    // By index: a listener may add or remove listeners while it runs.
    for (guint i = 0; i < key_listeners->len; i++) {
        KeyListener listener = g_array_index(key_listeners, KeyListener, i);
        if (listener.function && listener.function(&event, listener.data)) consumed = true;
    }
    return consumed;
}

// The first listener puts the filter in the keys' way, and the last one's removal takes it out.
static guint util_add_key_event_listener(AtkKeySnoopFunc function, gpointer data) {
    if (!function) return 0;
    KeyListener listener = {function, data};
    g_array_append_val(key_listeners, listener);
    if (key_listeners_live++ == 0) window_set_key_filter(key_to_listeners);
    return key_listeners->len;
}

static void util_remove_key_event_listener(guint id) {
    if (id == 0 || id > key_listeners->len) return;
    KeyListener* listener = &g_array_index(key_listeners, KeyListener, id - 1);
    if (!listener->function) return;
    listener->function = nullptr;
    if (--key_listeners_live == 0) window_set_key_filter(nullptr);
}

static void util_install() {
    AtkUtilClass* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = util_get_root;
    util->get_toolkit_name = util_get_toolkit_name;
    util->get_toolkit_version = util_get_toolkit_version;
    util->add_global_event_listener = util_add_global_event_listener;
    util->remove_global_event_listener = util_remove_global_event_listener;
    util->add_key_event_listener = util_add_key_event_listener;
    util->remove_key_event_listener = util_remove_key_event_listener;
    listeners = g_array_new(FALSE, TRUE, sizeof(Listener));
    key_listeners = g_array_new(FALSE, TRUE, sizeof(KeyListener));
}

//~ Finding the accessibility bus without starting one

// True when a D-Bus server answers at address.
static bool bus_answers(const char* address) {
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection) return false;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return true;
}

// The session bus's address, only where one is set up: never one that D-Bus would start.
static gchar* session_bus_address() {
    const char* set = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set && set[0]) return g_strdup(set);
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !runtime[0]) return nullptr;
    gchar* path = g_build_filename(runtime, "bus", nullptr);
    gchar* address = nullptr;
    if (g_file_test(path, G_FILE_TEST_EXISTS)) {
        gchar* escaped = g_dbus_address_escape_value(path);
        address = g_strconcat("unix:path=", escaped, nullptr);
        g_free(escaped);
    }
    g_free(path);
    return address;
}

// Asks the session's bus launcher, when one runs, where the accessibility bus is. The call
// must not start a launcher: the program then stays off the bus, as it always was.
static gchar* launcher_bus_address() {
    gchar* session = session_bus_address();
    if (!session) return nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        session, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(session);
    if (!connection) return nullptr;
    gchar* address = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
    if (reply) {
        g_variant_get(reply, "(s)", &address);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return address;
}

// The accessibility bus, where the bridge would look for it (the environment, the display's
// root window, the session's launcher), when it answers; null otherwise. NOTE: the bridge
// itself would start a launcher through the session bus, and warn on the terminal when
// there is no bus or its address is stale; the address found here is the one it is given.
static gchar* accessibility_bus_address() {
    const char* set = getenv("AT_SPI_BUS_ADDRESS");
    if (set && set[0]) return g_strdup(set);
    gchar* address = nullptr;
    if (!getenv("WAYLAND_DISPLAY")) {
        char* root = display_root_text_of_sdl_window(app.main_window->sdl_window, "AT_SPI_BUS");
        if (root && root[0]) address = g_strdup(root);
        heap_free(root);
    }
    if (!address) address = launcher_bus_address();
    if (address && !bus_answers(address)) {
        g_free(address);
        address = nullptr;
    }
    return address;
}

//~ Announcements: what changed since the last call, as events.

struct Announced {
    const TextBuffer* focus;   // null before the first announcement
    bool window_focused;
    TextSeen texts[FIELD_COUNT];
    s64 caret;                 // character offset of the focused field's caret
    u64 caret_byte;            // and its byte offset
    u64 selection_low, selection_high;   // bytes of its first range
    s64 result_at;             // monotonic ms when the result's change was last sent
    guint result_timer;        // a delayed result announcement is waiting
    bool busy;                 // the result was announced busy
    char description[96];      // and described so
};
static Announced announced;

static s64 now_ms() { return g_get_monotonic_time() / 1000; }

// The focused field's ranges as last announced, which the texts' changes are read against.
struct Selected {
    const TextBuffer* field;
    u64 low, high, caret;   // bytes
};

// A change of a text: the bytes [start, old_end) of the text before became [start, new_end).
struct TextChange {
    u64 start, old_end, new_end;
};

// The bytes before and now have in common at their start and at their end, each counted alone
// (they may overlap when one text holds the other).
static void common_ends(const TextBuffer* before, const TextBuffer* now, u64* prefix, u64* suffix) {
    u64 limit = before->length < now->length ? before->length : now->length;
    u64 p = 0, q = 0;
    while (p < limit && before->data[p] == now->data[p]) p++;
    while (q < limit && before->data[before->length - 1 - q] == now->data[now->length - 1 - q]) q++;
    *prefix = p;
    *suffix = q;
}

// The change as the edit made it, where the texts tell: a selection the edit replaced (typing,
// pasting or deleting over it), a selection an undo put back (the text it brings back is
// selected again), or text typed or deleted at the caret (of several equal characters, the ones
// there). False when none of them fits the texts.
static bool change_as_edited(const TextBuffer* before, const TextBuffer* now, const Selected* old, u64 prefix,
                             u64 suffix, TextChange* change) {
    u64 b = before->length, n = now->length;
    if (old->high > old->low && old->high <= b && old->low <= prefix && b - old->high <= suffix &&
        old->low + (b - old->high) <= n) {
        *change = TextChange{old->low, old->high, n - (b - old->high)};
        return true;
    }
    if (now == app.focused_field && app.edit_state.count) {
        CursorRange r = DYNARRAY_AT(app.edit_state, CursorRange, 0);
        u64 low = (u64)range_low(r), high = (u64)range_high(r);
        if (high > low && high <= n && low <= prefix && n - high <= suffix && low + (n - high) <= b) {
            *change = TextChange{low, b - (n - high), high};
            return true;
        }
    }
    if (b == n || (old->field != now && now != app.focused_field)) return false;
    // One run of bytes inserted or removed: it may start anywhere from where the common end
    // allows to where the common start does; the carets before and after tell where.
    u64 shorter = b < n ? b : n, run = b < n ? n - b : b - n;
    u64 earliest = shorter > suffix ? shorter - suffix : 0, latest = prefix;
    u64 caret = old->field == now ? old->caret : ~(u64)0;
    if (now == app.focused_field && caret_byte() < caret) caret = caret_byte();
    if (caret < earliest || caret > latest) return false;
    *change = b < n ? TextChange{caret, caret, caret + run} : TextChange{caret, caret + run, caret};
    return true;
}

// Otherwise the least change: between the common start and end, on character boundaries of
// both texts (the bytes up to the start are the same).
static TextChange change_least(const TextBuffer* before, const TextBuffer* now, u64 prefix) {
    u64 limit = before->length < now->length ? before->length : now->length;
    u64 start = byte_of_char(now, chars_before_byte(now, prefix));
    // The common end: the shortest equal tail that starts on a character boundary of both.
    u64 suffix = 0;
    while (suffix < limit - start && before->data[before->length - 1 - suffix] == now->data[now->length - 1 - suffix]) {
        suffix++;
    }
    u64 old_end = start, new_end = start;
    for (;;) {
        while (old_end < before->length - suffix) old_end = bytes_after_chars(before, old_end, 1);
        while (new_end < now->length - suffix) new_end = bytes_after_chars(now, new_end, 1);
        if (before->length - old_end == now->length - new_end) break;
        suffix = before->length - old_end < now->length - new_end ? before->length - old_end : now->length - new_end;
    }
    return TextChange{start, old_end, new_end};
}

// Sends the difference between the text last announced and the field's text now as toolkits
// report an edit: the removal of the bytes it replaced, then the insertion of the new ones, at
// the offsets of the text before and after. Then keeps the new text. A copy that cannot grow
// is forgotten, so the next change is sent whole.
static void text_announce(int index, const Selected* old) {
    const TextBuffer* now = field_at(index);
    TextSeen* seen = &announced.texts[index];
    if (!text_seen_differs(seen, now)) return;
    TextBuffer empty = {};
    const TextBuffer* before = seen->known ? &seen->copy : &empty;

    u64 prefix, suffix;
    common_ends(before, now, &prefix, &suffix);
    Selected none = {};
    TextChange change;
    if (!change_as_edited(before, now, old->field == now ? old : &none, prefix, suffix, &change)) {
        change = change_least(before, now, prefix);
    }
    gint position = (gint)chars_before_byte(now, change.start);
    AtkObject* object = field_objects[index];
    if (change.old_end > change.start) {
        gchar* removed = text_copy(before, change.start, change.old_end);
        gint length = (gint)g_utf8_strlen(removed, -1);
        g_signal_emit_by_name(object, "text-remove", position, length, removed);
        g_free(removed);
    }
    if (change.new_end > change.start) {
        gchar* inserted = text_copy(now, change.start, change.new_end);
        gint length = (gint)g_utf8_strlen(inserted, -1);
        g_signal_emit_by_name(object, "text-insert", position, length, inserted);
        g_free(inserted);
    }
    text_seen_keep(seen, now);
}

static void result_announce_due();

static gboolean result_timer_fired(gpointer) {
    announced.result_timer = 0;
    if (window_live()) result_announce_due();
    return G_SOURCE_REMOVE;
}

// The result's change goes out now when the last one is an interval old, otherwise once the
// interval is over (the text then sent is the newest).
static void result_announce_due() {
    if (!text_seen_differs(&announced.texts[1], &app.result_field)) return;
    s64 wait = result_wait_ms(announced.result_at, now_ms());
    if (wait > 0) {
        if (!announced.result_timer) announced.result_timer = g_timeout_add((guint)wait, result_timer_fired, nullptr);
        return;
    }
    announced.result_at = now_ms();
    Selected none = {};
    text_announce(1, &none);
}

// While the result is computed it is busy, and described as the window shows the work; when
// the number arrives the busy state clears first, then its text follows.
static void busy_announce() {
    Str status = compute_status();
    char description[sizeof announced.description];
    u64 length = status.length < sizeof description - 1 ? status.length : sizeof description - 1;
    if (length) memcpy(description, status.data, length);
    description[length] = 0;
    AtkObject* result = field_objects[1];
    if (strcmp(description, announced.description) != 0) {
        memcpy(announced.description, description, length + 1);
        atk_object_set_description(result, description);
    }
    bool busy = compute_pending();
    if (busy != announced.busy) atk_object_notify_state_change(result, ATK_STATE_BUSY, busy);
    announced.busy = busy;
}

static void focus_announce() {
    bool focused = window_focused();
    if (focused != announced.window_focused) {
        atk_object_notify_state_change(frame_object, ATK_STATE_ACTIVE, focused);
        g_signal_emit_by_name(frame_object, focused ? "activate" : "deactivate");
    }
    // A window that gets the keyboard back announces its field again.
    bool moved = announced.focus != app.focused_field;
    if (announced.focus && (moved || !focused) && announced.window_focused) {
        atk_object_notify_state_change(field_objects[index_of_field(announced.focus)], ATK_STATE_FOCUSED, FALSE);
    }
    if (focused && (moved || !announced.window_focused)) {
        atk_object_notify_state_change(field_objects[index_of_field(app.focused_field)], ATK_STATE_FOCUSED, TRUE);
    }
    if (moved) announced.caret = -1;
    announced.focus = app.focused_field;
    announced.window_focused = focused;
}

// The focused field's caret and selection, after its text's change.
static void caret_announce() {
    AtkObject* object = field_objects[index_of_field(app.focused_field)];
    s64 caret = chars_before_byte(app.focused_field, caret_byte());
    if (caret != announced.caret) g_signal_emit_by_name(object, "text-caret-moved", (gint)caret);
    announced.caret = caret;
    announced.caret_byte = caret_byte();
    CursorRange first = app.edit_state.count ? DYNARRAY_AT(app.edit_state, CursorRange, 0) : CursorRange{0, 0};
    u64 low = (u64)range_low(first), high = (u64)range_high(first);
    if (low != announced.selection_low || high != announced.selection_high) {
        if (high > low || announced.selection_high > announced.selection_low) {
            g_signal_emit_by_name(object, "text-selection-changed");
        }
    }
    announced.selection_low = low;
    announced.selection_high = high;
}

// The rows drawn now: each row's object named by its calculation, and the frame's children
// added or removed where the count changed.
static void rows_announce() {
    s64 count = kept.rows.count;
    TextBuffer name = {};
    for (s64 i = 0; i < count; i++) {
        if ((s64)row_objects->len <= i) {
            g_ptr_array_add(row_objects, object_make(row_type(), KIND_ROW + (int)i, ATK_ROLE_LIST_ITEM, "", frame_object));
        }
        AtkObject* row = (AtkObject*)g_ptr_array_index(row_objects, i);
        if (!kept_row_name(&name, &((const KeptRow*)kept.rows.items)[i])) continue;
        gchar* text = text_copy(&name, 0, name.length);
        const gchar* before = atk_object_get_name(row);
        if (!before || strcmp(before, text) != 0) atk_object_set_name(row, text);
        g_free(text);
    }
    heap_free(name.data);
    // The button follows the rows: it leaves before their count changes and comes back after.
    bool clear_now = kept.clear_box.w > 0;
    if (clear_shown && (!clear_now || rows_shown != count)) {
        clear_shown = false;
        g_signal_emit_by_name(frame_object, "children-changed::remove", (gint)(FIELD_COUNT + rows_shown), clear_object);
    }
    while (rows_shown > count) {
        rows_shown -= 1;
        g_signal_emit_by_name(frame_object, "children-changed::remove", (gint)(FIELD_COUNT + rows_shown),
                              g_ptr_array_index(row_objects, rows_shown));
    }
    while (rows_shown < count) {
        rows_shown += 1;
        g_signal_emit_by_name(frame_object, "children-changed::add", (gint)(FIELD_COUNT + rows_shown - 1),
                              g_ptr_array_index(row_objects, rows_shown - 1));
    }
    if (clear_now && !clear_shown) {
        clear_shown = true;
        g_signal_emit_by_name(frame_object, "children-changed::add", (gint)(FIELD_COUNT + rows_shown), clear_object);
    }
}

//~ Entry points

void accessibility_start() {
    if (bridge_up || !window_live() || getenv("NO_AT_BRIDGE")) return;
    // Without a bus nothing is made: the program runs as it would without this file.
    gchar* address = accessibility_bus_address();
    if (!address) return;
    // The bridge reads the address from here: the one that was found to answer.
    g_setenv("AT_SPI_BUS_ADDRESS", address, TRUE);
    g_free(address);

    util_install();
    const char* title = SDL_GetWindowTitle((SDL_Window*)app.main_window->sdl_window);
    application_object = object_make(accessible_type(), KIND_APPLICATION, ATK_ROLE_APPLICATION, "Tallywick", nullptr);
    frame_object = object_make(frame_type(), KIND_FRAME, ATK_ROLE_FRAME, title ? title : "Tallywick", application_object);
    for (int i = 0; i < FIELD_COUNT; i++) {
        GType type = i == 1 ? field_type() : editable_field_type();
        field_objects[i] = object_make(type, KIND_EXPRESSION + i, ATK_ROLE_ENTRY, FIELD_NAMES[i], frame_object);
    }
    // ATK announces no change of a description that was never set, so the result starts with
    // an empty one: the first "Computing..." is then heard as the later ones are.
    atk_object_set_description(field_objects[1], "");
    row_objects = g_ptr_array_new();
    rows_shown = 0;
    clear_object = object_make(button_type(), KIND_CLEAR, ATK_ROLE_PUSH_BUTTON, "Clear kept calculations", frame_object);
    clear_shown = false;
    if (!window_serve_main_context(true)) return;
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        window_serve_main_context(false);
        return;
    }
    bridge_up = true;
    // The texts as they start are read with the focus, not announced as changes; the focus is
    // announced when the window takes the keyboard (accessibility_activated).
    for (int i = 0; i < FIELD_COUNT; i++) text_seen_keep(&announced.texts[i], field_at(i));
    announced.caret = -1;
    announced.focus = app.focused_field;
    announced.window_focused = window_focused();
    accessibility_update();
}

void accessibility_update() {
    if (!bridge_up || !window_live()) return;
    Selected old = {announced.focus, announced.selection_low, announced.selection_high, announced.caret_byte};
    focus_announce();
    // The editable fields' changes go out at once, as an entry's do.
    text_announce(0, &old);
    text_announce(2, &old);
    busy_announce();
    result_announce_due();
    caret_announce();
    rows_announce();
}

void accessibility_activated() {
    if (!bridge_up || !window_live()) return;
    // As if the window had not had the keyboard: the frame is activated, its field focused.
    announced.window_focused = false;
    accessibility_update();
}

void accessibility_stop() {
    if (!bridge_up) return;
    bridge_up = false;
    if (announced.result_timer) g_source_remove(announced.result_timer);
    announced.result_timer = 0;
    if (listening_idle) g_source_remove(listening_idle);
    listening_idle = 0;
    // Clients are told that the window is gone, and the bridge leaves the bus.
    atk_bridge_adaptor_cleanup();
    window_serve_main_context(false);
}
