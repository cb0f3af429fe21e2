// The calculator's frame, and its event callback with the focus order.
// No OS headers: everything here goes through the platform, draw, edit and calc layers.
#include "app/app.h"

#include "app/compute.h"
#include "calc/calc.h"
#include "draw/draw.h"
#include "draw/text.h"
#include "edit/cursor.h"
#include "edit/edit.h"
#include "platform/input.h"
#include "platform/window.h"

Window* main_window;
TextBuffer* focused_field;
bool redraw_requested = true;
bool recompute_requested = true;

//~ Layout and colours of the window's one table of fields, in units of the text's line_height.
enum : s32 {
    LEFT_MARGIN = 14,
    BAND_ROWS = line_height + 16,           // rows 0 to 36
    SEPARATOR_ROW = line_height + 16,       // row 37
    EXPRESSION_Y = 8,
    RESULT_Y = line_height + 26,            // 47
    PRECISION_Y = 2 * line_height + 32,     // 74
};
static const u32 BACKGROUND_COLOUR = 0xff000000;
static const u32 BAND_COLOUR = 0xff333333;
static const u32 SEPARATOR_COLOUR = 0xff7f7f7f;

//~ Focus order: expression -> result -> precision -> expression; Shift+Tab runs backwards.
TextBuffer* focus_successor(const TextBuffer* field, bool backwards) {
    if (field == &expression_field) return backwards ? &precision_field : &result_field;
    if (field == &result_field) return backwards ? &expression_field : &precision_field;
    return backwards ? &result_field : &expression_field;
}

void focus_move(bool backwards) {
    focused_field = focus_successor(focused_field, backwards);
    edit_state.count = 0;
    CursorRange all = {0, (s32)focused_field->length};
    dynarray_push(&edit_state, sizeof(CursorRange), &all);
    redraw_requested = true;
}

//~ Frame.
static Str str_from_buffer(const TextBuffer* buffer) {
    return Str{buffer->length, buffer->data};
}

static const EditState* edit_state_for(const TextBuffer* field) {
    return field == focused_field ? &edit_state : nullptr;
}

void app_frame() {
    ASSERT(focused_field == &expression_field || focused_field == &result_field ||
           focused_field == &precision_field);
    redraw_requested = false;
    Framebuffer* fb = &main_window->framebuffer;
    clear_framebuffer(fb, BACKGROUND_COLOUR);

    if (recompute_requested) {
        recompute_requested = false;
        if (focused_field == &precision_field) {
            precision_value = precision_from_text(str_from_buffer(&precision_field));
            if (!portable_mode) state_save(main_window, precision_value);
        }
        compute_result(str_from_buffer(&expression_field), precision_value);
    }

    s32 columns = main_window->client_width < fb->width ? main_window->client_width : fb->width;
    Rect bounds = {0, 0, fb->width, fb->height};

    fill_rect(fb, bounds, Rect{0, 0, columns, BAND_ROWS}, BAND_COLOUR);
    draw_text(fb, LEFT_MARGIN, EXPRESSION_Y, str_from_buffer(&expression_field),
              edit_state_for(&expression_field));
    fill_rect(fb, bounds, Rect{0, SEPARATOR_ROW, columns, 1}, SEPARATOR_COLOUR);
    if (compute_pending()) compute_draw(fb, LEFT_MARGIN, RESULT_Y);   // under the field's caret
    draw_text(fb, LEFT_MARGIN, RESULT_Y, str_from_buffer(&result_field),
              edit_state_for(&result_field));
    s32 label_width = draw_text(fb, LEFT_MARGIN, PRECISION_Y, STR("Precision: "), nullptr).width;
    draw_text(fb, LEFT_MARGIN + label_width, PRECISION_Y, str_from_buffer(&precision_field),
              edit_state_for(&precision_field));

    arena_reset(&main_arena);
    window_present(main_window);
    accessibility_update();
}

//~ Field geometry: where each field's text and caret are drawn, for assistive technology.

// The extent of text as draw_text lays it out, drawn nowhere: a 0 x 0 framebuffer clips it all.
static TextExtent text_measure(Str text) {
    Framebuffer nowhere = {};
    return draw_text(&nowhere, 0, 0, text, nullptr);
}

static IVec2 field_origin(const TextBuffer* field) {
    if (field == &expression_field) return IVec2{LEFT_MARGIN, EXPRESSION_Y};
    if (field == &result_field) return IVec2{LEFT_MARGIN, RESULT_Y};
    return IVec2{LEFT_MARGIN + text_measure(STR("Precision: ")).width, PRECISION_Y};
}

Rect field_line_rect(const TextBuffer* field) {
    IVec2 origin = field_origin(field);
    s32 right = main_window ? main_window->client_width : 0;
    return Rect{origin.x, origin.y, right - origin.x, line_height};
}

Rect field_caret_rect(const TextBuffer* field) {
    s64 head = (s64)field->length;
    if (field == focused_field && edit_state.count > 0) {
        head = DYNARRAY_AT(edit_state, CursorRange, edit_state.count - 1).head;
        if (head < 0 || head > (s64)field->length) head = (s64)field->length;
    }
    // The caret's line starts after the last line feed before it.
    s64 line_start = 0, line = 0;
    for (s64 k = 0; k < head; k++) {
        if (field->data[k] == 10) {
            line_start = k + 1;
            line += 1;
        }
    }
    // NOTE: the kerning between the bytes on either side of the caret is not counted; it
    // moves the caret by a pixel at most.
    IVec2 origin = field_origin(field);
    s64 x = (s64)origin.x + text_measure(Str{(u64)(head - line_start), field->data + line_start}).width;
    s64 y = (s64)origin.y + line * line_height;
    return Rect{x > INT32_MAX ? INT32_MAX : (s32)x, y > INT32_MAX ? INT32_MAX : (s32)y, 2, line_height};
}

//~ Event callback.
static void edit_focused_field(const InputEvent* event) {
    bool changed = false;
    edit_handle_event(focused_field, event, &changed);
    if (changed) {
        recompute_requested = true;
        redraw_requested = true;
    }
}

void app_handle_event(InputEvent* event) {
    if (event->kind == EVENT_NONE) return;
    input_record_event(event);
    switch (event->kind) {
    case EVENT_KEY:
        // Only a fresh Tab press moves the focus; its auto-repeats go to the editor, which
        // ignores Tab, so holding Tab moves once. Ctrl and Alt are not consulted.
        if (event->state == KEY_PRESSED && event->code == KEY_TAB) {
            focus_move(input_key_down(KEY_SHIFT));
            return;
        }
        edit_focused_field(event);
        break;
    case EVENT_CHAR:
        if (event->character == 9 || event->character == 10) break;
        edit_focused_field(event);
        break;
    case EVENT_MOVED:
        if (!portable_mode) state_save(main_window, precision_value);
        break;
    case EVENT_RESIZED:
        redraw_requested = true;
        if (!portable_mode) state_save(main_window, precision_value);
        break;
    case EVENT_FOCUS:
        // Nothing changes on screen; a screen reader is told which field has the focus now.
        accessibility_update();
        break;
    default:
        // Pointer, buttons and the wheel are only recorded; drops and closing need nothing
        // here.
        break;
    }
}
