// main_init: start-up, the window bring-up with the first frame, and the main loop. No OS
// headers: the Windows entry point (main_win32.cpp) only prepares the process and calls in,
// and the tests drive the same code through the headless window backend.
#include "app/app.h"
#include "app/layout.h"

#include "app/compute.h"
#include "app/kept.h"
#include "app/font/embedded_font.h"
#include "base/os.h"
#include "draw/font.h"
#include "draw/text.h"
#include "edit/cursor.h"
#include "platform/input.h"
#include "platform/window.h"

// One turn of the main loop: sleeps until messages arrive (or the worker has a result, or the
// computing state is due for an update, or a drag past a field's edge scrolls on, or the
// program has been idle long enough to give memory back), lets the window procedure hand them
// to app_handle_event, and draws only when something asked for it.
// False when the window is gone.
bool main_loop_once() {
    input_reset_transients();
    s32 sleep = compute_sleep_ms();
    s32 scroll = mouse_sleep_ms();
    if (scroll >= 0 && (sleep < 0 || scroll < sleep)) sleep = scroll;
    s32 idle = idle_sleep_ms();
    if (idle >= 0 && (sleep < 0 || idle < sleep)) sleep = idle;
    if (sleep < 0) wait_for_messages();
    else wait_for_messages_timeout(sleep);
    window_pump_messages();
    if (!(app.main_window->flags & WINDOW_ALIVE)) {
        compute_stop();
        return false;
    }
    compute_poll();
    mouse_poll();

    if (input_state.table) {
        IVec2 p = input_state.table[CODE_POINTER].press_value;
        const Window* w = app.main_window;
        if (w->client_x <= p.x && p.x <= w->client_x + w->client_width &&
            w->client_y <= p.y && p.y <= w->client_y + w->client_height) {
            // The window class has no cursor of its own.
            set_cursor(mouse_cursor_at(p.x - w->client_x, p.y - w->client_y));
        }
    }
    // NOTE: messages that reach no event (Wine's system timer while the pointer rests on the
    // window, a repaint) are not activity, or they would put the release off for ever.
    if (app.redraw_requested) {
        app_frame();
        idle_note_activity();
    } else {
        idle_poll();
    }
    return true;
}

// Font: the compiled-in one in portable mode, otherwise "font.otf" beside the exe. A missing
// or unreadable file leaves main_font empty; text drawing then falls back to the compiled-in
// glyphs, loaded here, so that the calculator stays usable.
static Font fallback_font;

static void fonts_load() {
    Str embedded = Str{(u64)embedded_font_size, (const char*)embedded_font};
    if (app.portable_mode) {
        font_load(&main_font, embedded);
    } else {
        Str path = path_beside_exe(&main_arena, STR("font.otf"));
        // The bytes stay for the whole process: the Font reads glyphs from them in place.
        Str bytes = path.data ? file_read_all(path) : Str{0, nullptr};
        if (bytes.data) font_load(&main_font, bytes);
    }
    if (!main_font.info.data) {
        font_load(&fallback_font, embedded);
        text_fallback_font = &fallback_font;
    }
}

// The window at the remembered size, cut to what this system can make. When even that fails
// (a remembered state should never keep the program from starting) it opens as on a first run.
static Window* window_open() {
    s32 most_width = 0, most_height = 0;
    window_client_limit(&most_width, &most_height);
    s32 width = app.saved_width < most_width ? app.saved_width : most_width;
    s32 height = app.saved_height < most_height ? app.saved_height : most_height;
    unsigned flags = WINDOW_FRAMEBUFFER | WINDOW_HIDDEN;
    Window* window = window_create(width, height, STR("Tallywick  |  0.9"), flags);
    if (window || !app.saved_from_file) return window;
    app.saved_from_file = false;
    app.saved_x = APP_DEFAULTS.saved_x;
    app.saved_y = APP_DEFAULTS.saved_y;
    app.saved_width = APP_DEFAULTS.saved_width;
    app.saved_height = APP_DEFAULTS.saved_height;
    return window_create(app.saved_width, app.saved_height, STR("Tallywick  |  0.9"), flags);
}

// At the remembered place when one was kept and the user can reach the window there; centred
// on the first monitor as on a first run when there is none, or when the place lies off every
// monitor (moved there, or on a monitor that is gone).
static void window_place() {
    const Monitor* monitors = monitors_get();
    Window* w = app.main_window;
    if (app.saved_x != SAVED_CENTRE && app.saved_y != SAVED_CENTRE) {
        s32 frame_x = w->outer_x - w->client_x, frame_y = w->outer_y - w->client_y;
        s64 outer_x = (s64)app.saved_x + frame_x, outer_y = (s64)app.saved_y + frame_y;
        bool representable = outer_x >= -2147483647 - 1 && outer_x <= 2147483647 && outer_y >= -2147483647 - 1 &&
                             outer_y <= 2147483647;
        s32 band = -frame_y + PLACE_MIN_ROWS;
        if (representable && placement_reachable(monitors, monitors_count(), (s32)outer_x, (s32)outer_y,
                                                  w->outer_width, band)) {
            window_move(w, app.saved_x, app.saved_y, true);
            return;
        }
        if (monitors) {
            s32 x = 0, y = 0;
            placement_centred(monitors, w->outer_width, w->outer_height, &x, &y);
            window_move(w, x, y, false);
            return;
        }
    }
    window_center(w, monitors);
}

const char* app_start() {
    if (!startup_prepare()) return "failed to reserve the frame arena!\n";

    // Focus: the expression, wholly selected, the caret after its last byte; nothing to undo.
    app.focused_field = &app.expression_field;
    edit_history_clear(&app.expression_history);
    edit_history_clear(&app.precision_history);
    mouse_drag_end();
    app.edit_state = dynarray_make(sizeof(CursorRange), 16);
    CursorRange all = {0, (s32)app.expression_field.length};
    dynarray_push(&app.edit_state, sizeof(CursorRange), &all);

    fonts_load();

    // Window: created hidden with a framebuffer, placed, shown.
    app.main_window = window_open();
    if (!app.main_window) return "WTF failed to open window!\n";
    // A first run opens at 500 x 110 scaled to the display; a remembered size is in physical
    // pixels already.
    if (!app.saved_from_file) {
        Layout layout = layout_for_dpi(app.main_window->dpi);
        if (layout.default_width != app.main_window->client_width || layout.default_height != app.main_window->client_height) {
            window_resize_client(app.main_window, layout.default_width, layout.default_height);
        }
    }
    window_place();
    window_show(app.main_window, true);

    // From here on events reach the application: the placement above saved nothing.
    set_event_callback(app_handle_event);

    app_frame();
    idle_note_activity();
    accessibility_start();
    return nullptr;
}

int main_init() {
    // The report names main_init, of which app_start is the first part.
    const char* failure = app_start();
    if (failure) {
        REPORT("%s", failure);
        return 1;
    }
    while (main_loop_once()) {
    }
    accessibility_stop();
    // A keep's write under way is finished; nothing more is written at exit.
    kept_stop();
    return 0;
}
