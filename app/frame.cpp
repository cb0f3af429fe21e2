// The calculator's frame, and its event callback with the focus order.
// No OS headers: everything here goes through the platform, draw, edit and calc layers.
#include "app/app.h"
#include "app/layout.h"

#include "app/compute.h"
#include "app/kept.h"
#include "calc/calc.h"
#include "draw/draw.h"
#include "draw/text.h"
#include "edit/cursor.h"
#include "edit/edit.h"
#include "platform/input.h"
#include "platform/window.h"

#include <string.h>

//~ Focus order: expression -> result -> precision -> expression; Shift+Tab runs backwards.
TextBuffer* focus_successor(const TextBuffer* field, bool backwards) {
    if (field == &app.expression_field) return backwards ? &app.precision_field : &app.result_field;
    if (field == &app.result_field) return backwards ? &app.expression_field : &app.precision_field;
    return backwards ? &app.result_field : &app.expression_field;
}

EditHistory* field_history(const TextBuffer* field) {
    if (field == &app.expression_field) return &app.expression_history;
    if (field == &app.precision_field) return &app.precision_history;
    return nullptr;
}

void focus_move(bool backwards) { focus_field(focus_successor(app.focused_field, backwards), FOCUS_AS_TAB); }

//~ Frame.
static Str str_from_buffer(const TextBuffer* buffer) {
    return Str{buffer->length, buffer->data};
}

static const EditState* edit_state_for(const TextBuffer* field) {
    return field == app.focused_field ? &app.edit_state : nullptr;
}

//~ Fields in their boxes.

// Each field's horizontal view and where the last frame drew it.
struct FieldView {
    const TextBuffer* field;
    s32 offset;   // pixels of text scrolled out at the box's left edge while focused
    Rect line;    // the line, client pixels: the box and the margin right of it
    Rect caret;
    s32 origin;   // client x of the text's start as drawn (left of the box when scrolled)
};
static FieldView field_views[3] = {{&app.expression_field, 0, {}, {}, 0},
                                   {&app.result_field, 0, {}, {}, 0},
                                   {&app.precision_field, 0, {}, {}, 0}};

static FieldView* view_of(const TextBuffer* field) {
    for (FieldView& view : field_views) {
        if (view.field == field) return &view;
    }
    return nullptr;
}

Rect field_line_rect(const TextBuffer* field) {
    const FieldView* view = view_of(field);
    return view ? view->line : Rect{0, 0, 0, 0};
}

Rect field_caret_rect(const TextBuffer* field) {
    const FieldView* view = view_of(field);
    return view ? view->caret : Rect{0, 0, 0, 0};
}

void focus_field(TextBuffer* field, u8 how) {
    if (field == app.focused_field) return;
    // Coming back to a field starts a new step there.
    edit_history_break(field_history(app.focused_field));
    app.focused_field = field;
    if (how == FOCUS_AS_TAB) {
        app.edit_state.count = 0;
        CursorRange all = {0, (s32)field->length};
        dynarray_push(&app.edit_state, sizeof(CursorRange), &all);
    } else if (FieldView* view = view_of(field)) {
        // A click was hit against the field as drawn unfocused.
        view->offset = 0;
    }
    app.redraw_requested = true;
}

//~ Edits and selections.
void field_edited(const TextBuffer* field) {
    if (field == &app.precision_field) app.precision_edited = true;
    app.recompute_requested = true;
    app.redraw_requested = true;
}

bool field_replace_text(TextBuffer* field, s64 start, s64 end, Str text) {
    if (text.length > 0x7FFFFFFF || start < 0 || start > end || end > (s64)field->length) return false;
    // The bytes replaced, in ranges of their own for this one edit: the focused field's take
    // the outcome only when the edit was made.
    CursorRange range = {(s32)start, (s32)end};
    EditState one = {1, 1, &range};
    // One step of the field's history, so that Ctrl+Z brings the text before it back.
    if (!edit_insert_step(field, &one, field_history(field), (u32)text.length, text.data)) return false;
    if (field == app.focused_field) edit_select(field, &app.edit_state, nullptr, range);
    field_edited(field);
    return true;
}

CursorRange focused_range() {
    if (app.edit_state.count <= 0) return CursorRange{0, 0};
    return DYNARRAY_AT(app.edit_state, CursorRange, app.edit_state.count - 1);
}

void field_select(TextBuffer* field, CursorRange range, bool ends_run) {
    if (field != app.focused_field) return;
    CursorRange before = focused_range();
    edit_select(field, &app.edit_state, ends_run ? field_history(field) : nullptr, range);
    CursorRange after = focused_range();
    if (app.edit_state.count != 1 || before.anchor != after.anchor || before.head != after.head) {
        app.redraw_requested = true;
    }
}

bool field_unselect(TextBuffer* field, s64 n) {
    if (field != app.focused_field || !edit_unselect(&app.edit_state, n)) return false;
    app.redraw_requested = true;
    return true;
}

//~ Where the fields were drawn.
TextHit field_hit(const TextBuffer* field, s32 x, s32 y) {
    const FieldView* view = view_of(field);
    if (!view || !app.main_window) return TextHit{0, 0};
    const Layout l = layout_for_dpi(app.main_window->dpi);
    Str text = str_from_buffer(field);
    s32 shown = field == app.focused_field ? view->offset : 0;
    s64 line = y < view->line.y ? 0 : (y - view->line.y) / l.text.line_height;
    // Below the last line is on the last line: count the lines there are (few, and memchr is
    // quick), so that the walk can stop near x on a long one.
    s64 lines = 0;
    for (const char* at = text.data; at && line > lines;) {
        at = (const char*)memchr(at, '\n', text.length - (u64)(at - text.data));
        if (!at) break;
        at += 1;
        lines += 1;
    }
    if (line > lines) line = lines;
    return text_hit(&l.text, text, (s64)x - (view->line.x - shown), line);
}

Rect field_text_rect(const TextBuffer* field, s64 start, s64 end) {
    const FieldView* view = view_of(field);
    if (!view || !app.main_window || view->line.h <= 0) return Rect{0, 0, 0, 0};
    const TextMetrics metrics = layout_for_dpi(app.main_window->dpi).text;
    Str text = Str{field->length, field->data};
    TextSpot from = text_spot(&metrics, text, start);
    TextSpot to = text_spot(&metrics, text, end > start ? end : start);
    s32 top = view->line.y + from.line * metrics.line_height;
    if (from.line == to.line) return Rect{view->origin + from.x, top, to.x - from.x, metrics.line_height};
    // Across lines: from the left edge to the widest line, over every line it touches.
    return Rect{view->origin, top, from.width, (to.line - from.line + 1) * metrics.line_height};
}

void fade_edge(Framebuffer* fb, Rect bounds, s32 x, s32 y, s32 height, s32 fade,
                      bool from_left, u32 colour) {
    for (s32 i = 0; i < fade; i++) {
        u32 alpha = (u32)(255 * (fade - i) / (fade + 1));
        s32 column = from_left ? x + i : x - 1 - i;
        blend_rect(fb, bounds, Rect{column, y, 1, height}, alpha << 24 | (colour & 0xffffff));
    }
}

// Draws field in the box from column x to column right on the line at y. The focused field
// scrolls so its caret stays in view; the others show their start. Text that fits is drawn
// exactly as it is; text past an edge is hidden beyond it (on the line's rows) and fades
// out at it. True when it painted over the columns left of x (the precision's label is then
// drawn again).
static bool draw_field(Framebuffer* fb, const Layout* l, TextBuffer* field, s32 x, s32 right,
                       s32 y, u32 background) {
    FieldView* view = view_of(field);
    Str text = str_from_buffer(field);
    const EditState* edit = edit_state_for(field);
    const s32 line = l->text.line_height, caret_width = l->text.caret_width;
    const s32 box_width = right > x ? right - x : 0;
    Rect bounds = {0, 0, fb->width, fb->height};
    bool repainted = false;

    s64 head = edit && edit->count ? DYNARRAY_AT(*edit, CursorRange, edit->count - 1).head : 0;
    // Unfocused, a field shows its start; its view is kept for when the focus comes back
    // (Tab selects the whole text, so the caret is where it was left: at the end).
    s32 shown = edit ? view->offset : 0;
    TextSpot spot;
    // NOTE: one walk over the text both draws and measures it, at the view of the last frame;
    // only when the caret has left that view is the line cleared and drawn again at the new
    // one (a long text costs a walk per frame, and text that fits is simply drawn). A text of
    // several lines is measured first instead: its later lines cannot be cleared alone.
    bool several_lines = text.length && memchr(text.data, '\n', text.length);
    if (edit && several_lines) {
        spot = text_spot(&l->text, text, head);
        shown = view_offset_update(shown, spot.x, caret_width, spot.width, box_width, l->view_margin);
        draw_text_scaled(fb, &l->text, x - shown, y, text, edit);
    } else {
        draw_text_spotted(fb, &l->text, x - shown, y, text, edit, head, &spot);
        s32 offset = edit ? view_offset_update(shown, spot.x, caret_width, spot.width, box_width,
                                               l->view_margin)
                          : 0;
        if (offset != shown) {
            fill_rect(fb, bounds, Rect{0, y, fb->width, line}, background);
            repainted = true;
            shown = offset;
            draw_text_scaled(fb, &l->text, x - shown, y, text, edit);
        }
    }
    if (edit) view->offset = shown;
    s32 origin = x - shown;

    if (shown > 0) {
        fill_rect(fb, bounds, Rect{0, y, x, line}, background);
        fade_edge(fb, bounds, x, y, line, l->fade_width, true, background);
        repainted = true;
    }
    if ((s64)origin + spot.width > right) {
        fill_rect(fb, bounds, Rect{right, y, fb->width - right, line}, background);
        fade_edge(fb, bounds, right, y, line, l->fade_width, false, background);
    }
    // The line reaches the client's right edge: the margin there belongs to the field too.
    view->line = Rect{x, y, app.main_window->client_width - x, line};
    view->origin = origin;
    view->caret = edit ? Rect{origin + spot.x, y + spot.line * line, caret_width, line} : Rect{x, y, 0, line};
    return repainted;
}

// The evaluation an edit asked for, before anything is drawn or kept.
static void frame_recompute() {
    if (!app.recompute_requested) return;
    app.recompute_requested = false;
    // NOTE: keyed on an edit of the precision field, not on its focus: a digit and the
    // Tab after it can arrive in one batch of messages, and the digit must still count.
    if (app.precision_edited) {
        app.precision_edited = false;
        app.precision_value = precision_from_text(str_from_buffer(&app.precision_field));
        if (!app.portable_mode) state_save(app.main_window, app.precision_value);
    }
    compute_result(str_from_buffer(&app.expression_field), app.precision_value);
}

void app_frame() {
    ASSERT(app.focused_field == &app.expression_field || app.focused_field == &app.result_field ||
           app.focused_field == &app.precision_field);
    app.redraw_requested = false;
    Framebuffer* fb = &app.main_window->framebuffer;
    clear_framebuffer(fb, BACKGROUND_COLOUR);

    frame_recompute();
    kept_frame();

    const Layout l = layout_for_dpi(app.main_window->dpi);
    s32 columns = app.main_window->client_width < fb->width ? app.main_window->client_width : fb->width;
    s32 right = columns - l.margin;
    Rect bounds = {0, 0, fb->width, fb->height};

    fill_rect(fb, bounds, Rect{0, 0, columns, l.band_rows}, BAND_COLOUR);
    draw_field(fb, &l, &app.expression_field, l.margin, right, l.expression_y, BAND_COLOUR);
    fill_rect(fb, bounds, Rect{0, l.separator_row, columns, 1}, SEPARATOR_COLOUR);
    if (compute_pending()) compute_draw(fb, &l.text, l.margin, l.result_y);   // under the field's caret
    draw_field(fb, &l, &app.result_field, l.margin, right, l.result_y, BACKGROUND_COLOUR);
    Str label = STR("Precision: ");
    s32 label_width = draw_text_scaled(fb, &l.text, l.margin, l.precision_y, label, nullptr).width;
    // The precision's text scrolled under the label is hidden there: the label is drawn again.
    if (draw_field(fb, &l, &app.precision_field, l.margin + label_width, right, l.precision_y, BACKGROUND_COLOUR)) {
        draw_text_scaled(fb, &l.text, l.margin, l.precision_y, label, nullptr);
    }
    kept_draw(fb, &l, columns, app.main_window->client_height < fb->height ? app.main_window->client_height : fb->height);

    arena_reset(&main_arena);
    window_present(app.main_window);
    accessibility_update();
}

//~ Event callback.
static void edit_focused_field(const InputEvent* event) {
    bool changed = false;
    edit_handle_event(app.focused_field, &app.edit_state, field_history(app.focused_field), event, &changed);
    if (changed) field_edited(app.focused_field);
}

// Enter keeps the calculation (in any field); Up and Down recall in the expression and step the
// precision. True when the key was one of these.
static bool kept_key(const InputEvent* event) {
    if (event->state == KEY_RELEASED) return false;
    // Any other key ends a run of precision steps (Shift, Ctrl and Alt alone do not).
    if (event->code != KEY_UP && event->code != KEY_DOWN && event->code != KEY_SHIFT && event->code != KEY_CTRL &&
        event->code != KEY_ALT) {
        kept.stepping = false;
    }
    if (event->code == KEY_ENTER) {
        // Held down, it keeps once. Kept at once, with the result of the edits before it: several
        // calculations, each with its Enter, can arrive in one batch of messages.
        if (event->state == KEY_PRESSED) {
            frame_recompute();
            kept.keep_requested = true;
            kept_frame();
            app.redraw_requested = true;
        }
        return true;
    }
    if (event->code != KEY_UP && event->code != KEY_DOWN) return false;
    if (app.focused_field == &app.result_field || input_key_down(KEY_CTRL) || input_key_down(KEY_ALT)) return false;
    if (app.focused_field == &app.expression_field) kept_recall(event->code == KEY_UP);
    else kept_step_precision(event->code == KEY_UP);
    return true;
}

void app_handle_event(InputEvent* event) {
    if (event->kind == EVENT_NONE) return;
    idle_note_activity();
    input_record_event(event);
    switch (event->kind) {
    case EVENT_KEY:
        // Only a fresh Tab press moves the focus; its auto-repeats go to the editor, which
        // ignores Tab, so holding Tab moves once. Ctrl and Alt are not consulted.
        if (event->state == KEY_PRESSED && event->code == KEY_TAB) {
            focus_move(input_key_down(KEY_SHIFT));
            return;
        }
        if (kept_key(event)) break;
        edit_focused_field(event);
        break;
    case EVENT_CHAR:
        if (event->character == 9 || event->character == 10) break;
        edit_focused_field(event);
        break;
    case EVENT_MOVED:
        if (!app.portable_mode) state_save(app.main_window, app.precision_value);
        break;
    case EVENT_DPI_CHANGED:
        // The layout follows the window's DPI at the next frame.
        app.redraw_requested = true;
        break;
    case EVENT_RESIZED:
        app.redraw_requested = true;
        if (!app.portable_mode) state_save(app.main_window, app.precision_value);
        break;
    case EVENT_BUTTON:
        if (event->state == KEY_PRESSED && event->code == CODE_MOUSE_LEFT && app.main_window &&
            kept_press(event->x - app.main_window->client_x, event->y - app.main_window->client_y,
                       event->clicks ? event->clicks : (event->double_click ? 2 : 1))) {
            break;
        }
        mouse_handle_event(event);
        break;
    case EVENT_POINTER:
        mouse_handle_event(event);
        break;
    case EVENT_WHEEL:
        if (app.main_window && event->y - app.main_window->client_y >= kept_list_top(layout_for_dpi(app.main_window->dpi))) {
            kept_scroll(event->direction);
        }
        break;
    case EVENT_FOCUS:
        // Nothing changes on screen; a screen reader is told which field has the focus now.
        if (!event->gained) mouse_drag_end();
        if (event->gained) accessibility_activated();
        else accessibility_update();
        break;
    default:
        // Drops and closing need nothing here.
        break;
    }
}
