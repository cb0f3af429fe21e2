// SDL2 layer of the window side, the Linux twin of window_win32.cpp: windows with a software
// framebuffer, placement, monitors, cursors, the event wait and pump, presentation, and the
// translation of SDL events into the same InputEvents (Windows virtual-key codes, UTF-16
// character units) that the Win32 window procedure delivers.
#include "platform/window.h"

#include "platform/display_x11.h"
#include "platform/icon.h"
#include "platform/keys_sdl.h"
#include "platform/window_sdl.h"

#include <SDL2/SDL.h>
#include <glib.h>

#include <atomic>

//~ Process-wide state

static bool video_ready;
// Registered with the video subsystem; read by window_wake on any thread.
static std::atomic<u32> wake_event_type{(u32)-1};
static EventCallback event_callback;

static SDL_Cursor* cursor_table[32];
static bool cursor_table_ready;
static SDL_Cursor* cursor_shown;
static bool cursor_hidden;

static DynArray monitor_list;
static bool monitors_enumerated;

// The double-click memory, one record per button (left, middle, right by input code).
static ClickRecord click_records[3];
static ClickRun click_runs[3];
// The Windows defaults: GetDoubleClickTime and SM_CXDOUBLECLK / SM_CYDOUBLECLK.
enum { DOUBLE_CLICK_MS = 500, DOUBLE_CLICK_BOX = 4 };

// The modifiers of the latest key event: text typed with Alt alone is not typed (see below).
static u16 key_modifiers;

// Screen readers' first look at the keys (window_set_key_filter), and whether the key of the
// X event just passed to it was consumed: SDL follows each such event with the key events it
// makes of it (the key, then its text), which are then passed over.
static KeyFilter key_filter;
static bool key_consumed;

// The dropped paths collected between SDL_DROPBEGIN and SDL_DROPCOMPLETE.
static DynArray drop_bytes;
static u32 drop_count;
static bool drop_failed;

//~ Helpers

static bool window_usable(const Window* window) { return window && (window->flags & WINDOW_ALIVE); }

// The icon of every window made (set_window_icon); {0, null} for none.
static Str window_icon;

// Gives the window the icon's largest image. NOTE: SDL copies the pixels into the window's
// _NET_WM_ICON at once, so the surface goes right after.
static void window_icon_apply(SDL_Window* sdl) {
    s32 side = icon_best_side(window_icon, 256);
    if (side <= 0) return;
    u32* pixels = (u32*)heap_alloc((u64)side * (u64)side * 4);
    if (!pixels) return;
    if (icon_read_image(window_icon, side, pixels)) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(pixels, side, side, 32, side * 4, 0x00FF0000, 0x0000FF00,
                                                        0x000000FF, 0xFF000000);
        if (surface) {
            SDL_SetWindowIcon(sdl, surface);
            SDL_FreeSurface(surface);
        }
    }
    heap_free(pixels);
}

static bool video_init() {
    if (video_ready) return true;
    // NOTE: a calculator must not switch off the desktop's compositor, SDL's default for
    // games; and keys sent while no window manager gives focus must still reach the window.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window surface as the display's own image (XShm on X11), not a GPU texture: the
    // pixels reach the screen unchanged, and SDL does not remake the window for a renderer
    // (which would forget where it was moved while hidden).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // NOTE: without a display SDL falls back to drivers that show nothing (offscreen, dummy),
    // where a window would sit unseen; that counts as no display, unless the user asked for
    // a driver by name (SDL_VIDEODRIVER).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    bool visible = driver && (SDL_strcmp(driver, "x11") == 0 || SDL_strcmp(driver, "wayland") == 0);
    if (!visible && !(asked && asked[0])) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    display_errors_survive();
    wake_event_type = SDL_RegisterEvents(1);
    video_ready = true;
    return true;
}

static void cursors_init() {
    static const SDL_SystemCursor system_cursors[12] = {
        SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_NO,
        // NOTE: SDL has no help cursor; the arrow stands in for it.
        SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_SIZEWE,
        SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW,
    };
    if (cursor_table_ready) return;
    for (int i = 0; i < 12; i++) cursor_table[i + 1] = SDL_CreateSystemCursor(system_cursors[i]);
    cursor_table_ready = true;
}

static void window_refresh_rects(Window* window) {
    SDL_Window* sdl = (SDL_Window*)window->sdl_window;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    // Without a window manager there is no frame, and the outer rectangle is the client's.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    window->client_x = x;
    window->client_y = y;
    window->client_width = w;
    window->client_height = h;
    window->outer_x = x - left;
    window->outer_y = y - top;
    window->outer_width = w + left + right;
    window->outer_height = h + top + bottom;
}

static Window* window_from_id(u32 id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    if (!sdl) return nullptr;
    for (u32 i = 0; i < window_list.count; i++) {
        if ((SDL_Window*)window_list.items[i]->sdl_window == sdl) return window_list.items[i];
    }
    return nullptr;
}

//~ Creation

Window* window_create(int width, int height, Str title, unsigned flags) {
    if (!video_init()) return nullptr;
    cursors_init();

    u32 sdl_flags = 0;
    if (flags & WINDOW_HIDDEN) sdl_flags |= SDL_WINDOW_HIDDEN;
    else sdl_flags |= SDL_WINDOW_SHOWN;
    if (flags & (WINDOW_POPUP_AT_ORIGIN | WINDOW_BORDERLESS)) sdl_flags |= SDL_WINDOW_BORDERLESS;
    else if (!(flags & WINDOW_FIXED_SIZE)) sdl_flags |= SDL_WINDOW_RESIZABLE;
    if (flags & WINDOW_TOPMOST) sdl_flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (flags & WINDOW_TOOL_WINDOW) sdl_flags |= SDL_WINDOW_UTILITY;
    if (!(flags & WINDOW_FRAMEBUFFER) && (flags & WINDOW_OPENGL)) sdl_flags |= SDL_WINDOW_OPENGL;
    // NOTE: WINDOW_COLOR_KEY, WINDOW_CLICK_THROUGH and WINDOW_APP_WINDOW have no SDL form;
    // the window is made without them.

    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (flags & WINDOW_POPUP_AT_ORIGIN) {
        x = 0;
        y = 0;
        width = 100;
        height = 100;
    }

    Str name = title.length ? title : STR("Window");
    char* name_buffer = (char*)heap_alloc_zeroed(name.length + 1);
    if (!name_buffer) return nullptr;
    memcpy(name_buffer, name.data, name.length);
    SDL_Window* sdl = SDL_CreateWindow(name_buffer, x, y, width, height, sdl_flags);
    heap_free(name_buffer);
    if (!sdl) return nullptr;

    Window* window = (Window*)heap_alloc_zeroed(sizeof(Window));
    if (!window || !window_list_append(window)) {
        heap_free(window);
        SDL_DestroyWindow(sdl);
        return nullptr;
    }
    window->sdl_window = sdl;
    window->flags = (u16)(flags | WINDOW_ALIVE | WINDOW_FOCUSED);
    window->dpi = display_dpi_of_sdl_window(sdl);
    window_icon_apply(sdl);
    window_refresh_rects(window);

    if (flags & WINDOW_FRAMEBUFFER) {
        if (!framebuffer_create(&window->framebuffer, window->client_width, window->client_height)) {
            window_list_remove(window);
            SDL_DestroyWindow(sdl);
            heap_free(window);
            return nullptr;
        }
        window->flags |= WINDOW_FRAMEBUFFER;
    } else if (flags & WINDOW_OPENGL) {
        // NOTE: without a context the window stays a plain window with gl_context null.
        window->gl_context = SDL_GL_CreateContext(sdl);
    }
    return window;
}

// NOTE: SDL_CreateWindow refuses a side above 16384 ("Window is too large").
void window_client_limit(s32* width, s32* height) {
    *width = 16384;
    *height = 16384;
}

//~ Placement and presentation

void window_show(Window* window, bool show) {
    if (!window_usable(window)) return;
    if (show) SDL_ShowWindow((SDL_Window*)window->sdl_window);
    else SDL_HideWindow((SDL_Window*)window->sdl_window);
}

// SDL places a window by its client area; x, y here are the outer corner.
static void window_move_outer(Window* window, int x, int y) {
    SDL_Window* sdl = (SDL_Window*)window->sdl_window;
    SDL_SetWindowPosition(sdl, x + (window->client_x - window->outer_x), y + (window->client_y - window->outer_y));
    // NOTE: the move event arrives later (if at all, without a window manager): the record
    // follows the request now, as MoveWindow's synchronous WM_MOVE makes it on Windows.
    window_refresh_rects(window);
}

void window_move(Window* window, int x, int y, bool client_origin) {
    if (!window_usable(window)) return;
    if (client_origin) {
        x += window->outer_x - window->client_x;
        y += window->outer_y - window->client_y;
    }
    window_move_outer(window, x, y);
}

void window_center(Window* window, const Monitor* monitor) {
    if (!window_usable(window) || !monitor) return;
    int x = monitor->work_width / 2 - window->outer_width / 2;
    int y = monitor->work_height / 2 - window->outer_height / 2;
    window_move_outer(window, x, y);
}

static void window_take_size(Window* window, bool minimized);

// Gives the client area width x height, keeping the top-left corner; as SetWindowPos does on
// Windows, the new size reaches the record, the framebuffer and the callback at once.
void window_resize_client(Window* window, int width, int height) {
    if (!window_usable(window)) return;
    SDL_SetWindowSize((SDL_Window*)window->sdl_window, width < 0 ? 0 : width, height < 0 ? 0 : height);
    window_take_size(window, false);
}

void window_present(Window* window) {
    if (!window_usable(window) || !(window->flags & WINDOW_FRAMEBUFFER)) return;
    Framebuffer* framebuffer = &window->framebuffer;
    if (!framebuffer->pixels || framebuffer->width <= 0 || framebuffer->height <= 0) return;
    SDL_Window* sdl = (SDL_Window*)window->sdl_window;
    // NOTE: SDL makes the window's surface at the window's whole size, and computes its bytes
    // in 32 bits: past 2^31 it asks for a negative size. A window larger than the framebuffer
    // is drawn up to the framebuffer's bound without it.
    if (framebuffer_bounded(window->client_width, window->client_height)) {
        display_present_part_of_sdl_window(sdl, framebuffer->pixels, framebuffer->width, framebuffer->height);
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(sdl);
    if (!target) return;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(framebuffer->pixels, framebuffer->width,
                                                             framebuffer->height, 32, framebuffer->width * 4,
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (!source) return;
    // A plain copy: no blending with what was there, no scaling when the sizes match.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    if (target->w == framebuffer->width && target->h == framebuffer->height) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
    } else {
        SDL_BlitScaled(source, nullptr, target, nullptr);
    }
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(sdl);
}

//~ Monitors

const Monitor* monitors_get() {
    if (!monitors_enumerated) {
        if (!video_init()) return nullptr;
        monitors_enumerated = true;
        monitor_list = dynarray_make(sizeof(Monitor), 8);
        int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count; i++) {
            Monitor monitor = {};
            monitor.handle = (void*)(intptr_t)(i + 1);
            // SDL lists the primary display first.
            if (i == 0) monitor.flags |= 0x1;
            SDL_Rect bounds = {}, work = {};
            SDL_GetDisplayBounds(i, &bounds);
            monitor.screen_x = bounds.x;
            monitor.screen_y = bounds.y;
            if (SDL_GetDisplayUsableBounds(i, &work) == 0) {
                monitor.work_x = work.x;
                monitor.work_y = work.y;
                monitor.work_width = work.w;
                monitor.work_height = work.h;
            } else {
                monitor.work_x = bounds.x;
                monitor.work_y = bounds.y;
            }
            const char* name = SDL_GetDisplayName(i);
            if (name) {
                u64 length = strlen(name);
                char* copy = (char*)heap_alloc(length + 1);
                if (copy) {
                    memcpy(copy, name, length + 1);
                    monitor.name = Str{length, copy};
                }
            }
            SDL_DisplayMode mode = {};
            bool have_mode = SDL_GetCurrentDisplayMode(i, &mode) == 0;
            monitor_apply_display_mode(&monitor, have_mode, mode.w, mode.h, mode.refresh_rate, bounds.w, bounds.h);
            dynarray_push(&monitor_list, sizeof(Monitor), &monitor);
        }
    }
    return monitor_list.count ? (const Monitor*)monitor_list.items : nullptr;
}

u32 monitors_count() {
    monitors_get();
    return (u32)monitor_list.count;
}

//~ Cursor, callback, waiting

void set_cursor(u8 index) {
    if (index >= 32 || !video_ready) return;
    cursors_init();
    SDL_Cursor* cursor = cursor_table[index];
    // Only changes reach the display: the main loop asks for the arrow after every batch.
    if (!cursor) {
        if (!cursor_hidden) SDL_ShowCursor(SDL_DISABLE);
        cursor_hidden = true;
        return;
    }
    if (cursor != cursor_shown) SDL_SetCursor(cursor);
    if (cursor_hidden) SDL_ShowCursor(SDL_ENABLE);
    cursor_shown = cursor;
    cursor_hidden = false;
}

void set_event_callback(EventCallback callback) { event_callback = callback; }

void set_window_icon(Str ico) { window_icon = ico; }

// NOTE: on Linux assistive technology asks the accessibility bus, not the window
// (app/accessibility_atk.cpp), so nothing asks an SDL window for an accessible object.
void set_accessible_callback(AccessibleCallback) {}

// NOTE: SDL_WaitEvent sleeps on the display connection (no polling) while only the video
// subsystem runs; SDL_PushEvent from another thread wakes it.
static void wait_sdl(s32 milliseconds) {
    if (milliseconds < 0) SDL_WaitEvent(nullptr);
    else SDL_WaitEventTimeout(nullptr, milliseconds);
}

//- The waits with GLib's main context

static std::atomic<bool> main_context_served{false};
static int display_fd = -1;
static GPollFD* poll_fds;
static gint poll_capacity;

bool window_serve_main_context(bool serve) {
    if (!serve) {
        main_context_served = false;
        return true;
    }
    for (u32 i = 0; display_fd < 0 && i < window_list.count; i++) {
        display_fd = display_fd_of_sdl_window(window_list.items[i]->sdl_window);
    }
    if (display_fd < 0) return false;
    main_context_served = true;
    return true;
}

// One wait on the display connection and the context's sources together: SDL's own wait sleeps
// on the connection alone. Events that SDL or Xlib already hold end it at once, and so does
// window_wake (g_main_context_wakeup reaches the poll). The context's ready sources are
// dispatched before it returns.
static void wait_served(s32 milliseconds) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        wait_sdl(milliseconds);
        return;
    }
    // Reads what the connection holds into SDL's queue, so that a poll does not sleep on
    // events already read.
    SDL_PumpEvents();
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    gint timeout = -1;
    gint count = 0;
    for (;;) {
        count = g_main_context_query(context, priority, &timeout, poll_fds, poll_capacity > 0 ? poll_capacity - 1 : 0);
        if (count < poll_capacity) break;
        GPollFD* grown = (GPollFD*)heap_alloc(sizeof(GPollFD) * (u64)(count + 8));
        if (!grown) break;
        heap_free(poll_fds);
        poll_fds = grown;
        poll_capacity = count + 8;
    }
    if (count >= poll_capacity) {
        // NOTE: no room for the descriptors (out of memory): the sources wait for the next turn.
        g_main_context_check(context, priority, nullptr, 0);
        g_main_context_release(context);
        wait_sdl(milliseconds);
        return;
    }
    poll_fds[count] = GPollFD{display_fd, G_IO_IN, 0};
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) timeout = 0;
    else if (milliseconds >= 0 && (timeout < 0 || milliseconds < timeout)) timeout = milliseconds;
    g_poll(poll_fds, (guint)count + 1, timeout);
    if (g_main_context_check(context, priority, poll_fds, count)) g_main_context_dispatch(context);
    g_main_context_release(context);
}

void wait_for_messages() {
    if (!video_ready) return;
    if (main_context_served) wait_served(-1);
    else wait_sdl(-1);
}

void wait_for_messages_timeout(s32 milliseconds) {
    if (!video_ready) return;
    if (main_context_served) wait_served(milliseconds);
    else wait_sdl(milliseconds);
}

// A wake-up is an event of our own type: it ends the current wait, or the next one if none
// is running, and the pump passes over it. SDL_PushEvent may be called from any thread, and so
// may g_main_context_wakeup.
void window_wake() {
    u32 type = wake_event_type.load();
    if (type == (u32)-1) return;
    SDL_Event event = {};
    event.type = type;
    SDL_PushEvent(&event);
    if (main_context_served) g_main_context_wakeup(nullptr);
}

//~ Events

// NOTE: SDL hands the X events on as SDL_SYSWMEVENT only while that event type is on; it
// stays off unless a filter wants the keys, so that without one no event costs more.
void window_set_key_filter(KeyFilter filter) {
    key_filter = filter;
    key_consumed = false;
    if (video_ready) SDL_EventState(SDL_SYSWMEVENT, filter ? SDL_ENABLE : SDL_DISABLE);
}

// An X event SDL passed on: a key goes to the filter, whose answer holds for the SDL events that
// follow, up to the next X event.
static void handle_system_event(const SDL_Event* e) {
    DisplayKey key;
    key_consumed = key_filter && display_key_of_sdl_event(e, &key) && key_filter(&key);
}

static void event_deliver(InputEvent* event) {
    EventCallback callback = event_callback;
    if (callback) callback(event);
}

// The pointer in screen coordinates: the client origin plus the client position.
static void event_set_pointer(InputEvent* event, const Window* window, s32 x, s32 y) {
    event->x = window->client_x + x;
    event->y = window->client_y + y;
}

static void event_set_pointer_now(InputEvent* event, const Window* window) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    event_set_pointer(event, window, x, y);
}

static void window_teardown(Window* window) {
    window->flags &= (u16)~WINDOW_ALIVE;
    if (window->gl_context) {
        SDL_GL_DeleteContext((SDL_GLContext)window->gl_context);
        window->gl_context = nullptr;
    }
    if (window->flags & WINDOW_FRAMEBUFFER) {
        framebuffer_destroy(&window->framebuffer);
        window->flags &= (u16)~WINDOW_FRAMEBUFFER;
    }
    if (window->sdl_window) SDL_DestroyWindow((SDL_Window*)window->sdl_window);
    window_list_remove(window);
}

static void window_close(Window* window) {
    if (!(window->flags & WINDOW_ALIVE)) return;
    window_teardown(window);
    InputEvent event = {};
    event.kind = EVENT_CLOSED;
    event.window = window;
    event_deliver(&event);
}

// Characters as a Windows window receives them: UTF-16 code units (a pair of surrogates for
// a character beyond U+FFFF), 13 as 10, never 8.
static void deliver_character(Window* window, u32 code_point) {
    if (code_point == 8) return;
    if (code_point == 13) code_point = 10;
    InputEvent event = {};
    event.kind = EVENT_CHAR;
    event.window = window;
    if (code_point >= 0x10000) {
        code_point -= 0x10000;
        event.character = 0xD800 + (code_point >> 10);
        event_deliver(&event);
        event = InputEvent{};
        event.kind = EVENT_CHAR;
        event.window = window;
        event.character = 0xDC00 + (code_point & 0x3FF);
    } else {
        event.character = code_point;
    }
    event_deliver(&event);
}

// Walks UTF-8 text; a malformed or cut-off sequence counts as U+FFFD and one byte.
static void deliver_text(Window* window, const char* text) {
    const u8* p = (const u8*)text;
    while (*p) {
        u32 c = p[0], need = 0, value = 0xFFFD;
        if (c < 0x80) need = 0, value = c;
        else if ((c & 0xE0) == 0xC0) need = 1, value = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) need = 2, value = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) need = 3, value = c & 0x07;
        else need = 99;
        u32 used = 1;
        if (need && need < 4) {
            u32 k = 1;
            while (k <= need && (p[k] & 0xC0) == 0x80) value = (value << 6) | (p[k++] & 0x3F);
            static const u32 lowest[4] = {0, 0x80, 0x800, 0x10000};
            bool valid = k == need + 1 && value >= lowest[need] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
            if (valid) used = k;
            else value = 0xFFFD;
        } else if (need) {
            value = 0xFFFD;
        }
        deliver_character(window, value);
        p += used;
    }
}

static void handle_key(Window* window, const SDL_KeyboardEvent* key) {
    key_modifiers = key->keysym.mod;
    u16 code = virtual_key_from_sdl(key->keysym.sym, key->keysym.scancode, key->keysym.mod);
    if (!code) return;
    bool down = key->type == SDL_KEYDOWN;
    InputEvent event = {};
    event.kind = EVENT_KEY;
    event.window = window;
    event.code = code;
    event.state = !down ? KEY_RELEASED : (key->repeat ? KEY_REPEATED : KEY_PRESSED);
    event_deliver(&event);
    if (!down || !(window->flags & WINDOW_ALIVE)) return;

    bool ctrl = (key->keysym.mod & KMOD_CTRL) != 0;
    bool alt = (key->keysym.mod & KMOD_ALT) != 0;
    u32 character = control_character_from_key(code, ctrl, alt);
    if (character) deliver_character(window, character);
    // NOTE: no window manager may be there to turn Alt+F4 into a close, so the window does
    // it itself, as the default window procedure does on Windows.
    if (code == 0x73 && alt && !ctrl && !key->repeat) window_close(window);
}

static void handle_button(Window* window, const SDL_MouseButtonEvent* button) {
    u16 code = 0;
    if (button->button == SDL_BUTTON_LEFT) code = CODE_MOUSE_LEFT;
    else if (button->button == SDL_BUTTON_MIDDLE) code = CODE_MOUSE_MIDDLE;
    else if (button->button == SDL_BUTTON_RIGHT) code = CODE_MOUSE_RIGHT;
    if (!code) return;   // the side buttons make no event on Windows either
    InputEvent event = {};
    event.kind = EVENT_BUTTON;
    event.window = window;
    event.code = code;
    if (button->type == SDL_MOUSEBUTTONDOWN) {
        SDL_CaptureMouse(SDL_TRUE);
        event.state = KEY_PRESSED;
        event.double_click = double_click_test(&click_records[code - CODE_MOUSE_LEFT], button->timestamp,
                                               button->x, button->y, DOUBLE_CLICK_MS, DOUBLE_CLICK_BOX,
                                               DOUBLE_CLICK_BOX);
        event.clicks = click_run_count(&click_runs[code - CODE_MOUSE_LEFT], event.double_click, button->timestamp,
                                       button->x, button->y, DOUBLE_CLICK_MS, DOUBLE_CLICK_BOX, DOUBLE_CLICK_BOX);
    } else {
        SDL_CaptureMouse(SDL_FALSE);
        event.state = KEY_RELEASED;
    }
    event_set_pointer(&event, window, button->x, button->y);
    event_deliver(&event);
}

// Takes the window's size (0 x 0 while minimized, as on Windows, where SDL keeps the old one)
// and, when the framebuffer does not have it yet, resizes the framebuffer and delivers
// EVENT_RESIZED. A size that a resize of our own already took is not delivered twice.
static void window_take_size(Window* window, bool minimized) {
    window_refresh_rects(window);
    if (minimized) window->client_width = window->client_height = 0;
    bool framebuffer = (window->flags & WINDOW_FRAMEBUFFER) != 0;
    if (framebuffer && window->framebuffer.width == window->client_width &&
        window->framebuffer.height == window->client_height) {
        return;
    }
    if (framebuffer) framebuffer_resize(&window->framebuffer, window->client_width, window->client_height);
    InputEvent event = {};
    event.kind = EVENT_RESIZED;
    event.window = window;
    // As WM_SIZE's lParam carries them: the low 16 bits of each.
    event.width = (u16)window->client_width;
    event.height = (u16)window->client_height;
    event_deliver(&event);
}

static void handle_window_event(Window* window, const SDL_WindowEvent* change) {
    InputEvent event = {};
    event.window = window;
    switch (change->event) {
    case SDL_WINDOWEVENT_MOVED:
        window_refresh_rects(window);
        event.kind = EVENT_MOVED;
        event.x = window->client_x;
        event.y = window->client_y;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MINIMIZED:
        window_take_size(window, change->event == SDL_WINDOWEVENT_MINIMIZED);
        return;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        window->flags |= WINDOW_FOCUSED;
        event.kind = EVENT_FOCUS;
        event.gained = 1;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        window->flags &= (u16)~WINDOW_FOCUSED;
        event.kind = EVENT_FOCUS;
        event.gained = 0;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        window->pointer_flags &= (u8)~POINTER_INSIDE;
        event.kind = EVENT_POINTER;
        event.crossing = 0x2;
        event_set_pointer_now(&event, window);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        window_close(window);
        return;
    default:
        return;
    }
    event_deliver(&event);
}

static void drop_reset() {
    heap_free(drop_bytes.items);
    drop_bytes = DynArray{};
    drop_count = 0;
    drop_failed = false;
}

static void drop_append(const char* bytes, u64 count) {
    for (u64 i = 0; i < count && !drop_failed; i++) {
        if (!drop_bytes.capacity) drop_bytes = dynarray_make(1, 256);
        if (!dynarray_push(&drop_bytes, 1, bytes + i)) drop_failed = true;
    }
}

// SDL hands over one path per event between SDL_DROPBEGIN and SDL_DROPCOMPLETE; the list is
// delivered whole at the end, as WM_DROPFILES delivers it.
static void handle_drop(const SDL_DropEvent* drop) {
    if (drop->type == SDL_DROPBEGIN) drop_reset();
    if (drop->type == SDL_DROPFILE && drop->file) {
        drop_append(drop->file, strlen(drop->file) + 1);
        drop_count += 1;
    }
    if (drop->type != SDL_DROPCOMPLETE) return;
    drop_append("", 1);
    Window* window = window_from_id(drop->windowID);
    // NOTE: a list that could not be kept whole is dropped, as on Windows.
    if (window && !drop_failed) {
        InputEvent event = {};
        event.kind = EVENT_DROP;
        event.window = window;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        event.x = x;
        event.y = y;
        event.paths = (const char*)drop_bytes.items;
        event.count = drop_count;
        event_deliver(&event);
    }
    drop_reset();
}

static void event_dispatch(const SDL_Event* e) {
    switch (e->type) {
    case SDL_QUIT:
        // Every window closes (the session ends, or the process was asked to stop).
        while (window_list.count) window_close(window_list.items[0]);
        return;
    case SDL_WINDOWEVENT: {
        Window* window = window_from_id(e->window.windowID);
        if (window) handle_window_event(window, &e->window);
        return;
    }
    case SDL_SYSWMEVENT:
        handle_system_event(e);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (key_consumed) return;
        Window* window = window_from_id(e->key.windowID);
        if (window) handle_key(window, &e->key);
        return;
    }
    case SDL_TEXTINPUT: {
        if (key_consumed) return;
        Window* window = window_from_id(e->text.windowID);
        // NOTE: Alt with a key makes WM_SYSCHAR on Windows, which types nothing; AltGr
        // (the right Alt on most layouts) types its characters.
        bool alt_alone = (key_modifiers & KMOD_LALT) && !(key_modifiers & KMOD_CTRL);
        if (window && !alt_alone) deliver_text(window, e->text.text);
        return;
    }
    case SDL_MOUSEMOTION: {
        Window* window = window_from_id(e->motion.windowID);
        if (!window) return;
        InputEvent event = {};
        event.kind = EVENT_POINTER;
        event.window = window;
        event_set_pointer(&event, window, e->motion.x, e->motion.y);
        if (!(window->pointer_flags & POINTER_INSIDE)) {
            window->pointer_flags |= POINTER_INSIDE;
            event.crossing = 0x1;
        }
        event_deliver(&event);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        Window* window = window_from_id(e->button.windowID);
        if (window) handle_button(window, &e->button);
        return;
    }
    case SDL_MOUSEWHEEL: {
        Window* window = window_from_id(e->wheel.windowID);
        s32 delta = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
        if (!window || delta == 0) return;   // sideways scrolling makes no event on Windows
        InputEvent event = {};
        event.kind = EVENT_WHEEL;
        event.window = window;
        event.direction = delta < 0 ? -1 : 1;
        event_set_pointer_now(&event, window);
        event_deliver(&event);
        return;
    }
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
        handle_drop(&e->drop);
        if (e->drop.file) SDL_free(e->drop.file);
        return;
    default:
        return;
    }
}

int window_pump_messages() {
    if (!video_ready) return 0;
    int count = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        event_dispatch(&e);
        count += 1;
    }
    return count;
}
