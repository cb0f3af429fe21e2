// Headless layer of the window side: windows are records with a heap framebuffer and no OS
// behind them. Events come from a queue that tests fill; the pump applies what the Win32
// window procedure would (moves, sizes, focus, closing) and hands them to the callback.
// Presenting and the cursor only leave a record. No OS headers.
#include "platform/window_headless.h"

#include "base/base.h"
#include "base/thread.h"

HeadlessRecord headless_record = {0, 0, -1};
s32 headless_dpi = 96;
u32 headless_failing_creations;

static EventCallback event_callback;
static DynArray event_queue;   // of InputEvent, oldest first
static s64 event_queue_next;   // index of the next one to deliver

static bool window_usable(const Window* window) { return window && (window->flags & WINDOW_ALIVE); }

static void event_deliver(InputEvent* event) {
    if (event_callback) event_callback(event);
}

static bool event_apply(InputEvent* event);

static Window* newest_live_window() {
    for (u32 i = window_list.count; i > 0; i--) {
        if (window_usable(window_list.items[i - 1])) return window_list.items[i - 1];
    }
    return nullptr;
}

//~ Creation

void window_client_limit(s32* width, s32* height) {
    *width = HEADLESS_CLIENT_LIMIT;
    *height = HEADLESS_CLIENT_LIMIT;
}

Window* window_create(int width, int height, Str title, unsigned flags) {
    (void)title;
    if (headless_failing_creations) {
        headless_failing_creations -= 1;
        return nullptr;
    }
    // As SDL does: a side above the limit is refused, not cut.
    if (width > HEADLESS_CLIENT_LIMIT || height > HEADLESS_CLIENT_LIMIT) return nullptr;
    Window* window = (Window*)heap_alloc_zeroed(sizeof(Window));
    if (!window) return nullptr;
    if (!window_list_append(window)) {
        heap_free(window);
        return nullptr;
    }
    window->flags = (u16)(flags | WINDOW_ALIVE | WINDOW_FOCUSED);
    window->dpi = headless_dpi;
    // NOTE: no frame around the client area: the outer rectangle is the client rectangle.
    window->client_width = window->outer_width = width < 0 ? 0 : width;
    window->client_height = window->outer_height = height < 0 ? 0 : height;
    if (flags & WINDOW_FRAMEBUFFER) {
        if (!framebuffer_create(&window->framebuffer, window->client_width, window->client_height)) {
            window_list_remove(window);
            heap_free(window);
            return nullptr;
        }
    }
    window->flags &= (u16)~WINDOW_OPENGL;   // no GL context here
    return window;
}

static void window_teardown(Window* window) {
    window->flags &= (u16)~WINDOW_ALIVE;
    if (window->flags & WINDOW_FRAMEBUFFER) {
        framebuffer_destroy(&window->framebuffer);
        window->flags &= (u16)~WINDOW_FRAMEBUFFER;
    }
    window_list_remove(window);
}

//~ Placement and presentation

void window_show(Window* window, bool show) {
    if (!window_usable(window)) return;
    if (show) headless_record.shows += 1;
}

// The client origin moves to (x, y) and, as a native move does, the callback hears of it at
// once.
static void window_place(Window* window, int x, int y) {
    window->client_x = window->outer_x = x;
    window->client_y = window->outer_y = y;
    InputEvent event = {};
    event.kind = EVENT_MOVED;
    event.window = window;
    event.x = x;
    event.y = y;
    event_deliver(&event);
}

void window_move(Window* window, int x, int y, bool client_origin) {
    (void)client_origin;   // the same point: there is no frame
    if (!window_usable(window)) return;
    window_place(window, x, y);
}

void window_center(Window* window, const Monitor* monitor) {
    if (!window_usable(window) || !monitor) return;
    window_place(window, monitor->work_width / 2 - window->outer_width / 2,
                 monitor->work_height / 2 - window->outer_height / 2);
}

// As a native resize does, the callback hears of it at once.
void window_resize_client(Window* window, int width, int height) {
    if (!window_usable(window)) return;
    InputEvent event = {};
    event.kind = EVENT_RESIZED;
    event.window = window;
    event.width = width < 0 ? 0 : width;
    event.height = height < 0 ? 0 : height;
    event_apply(&event);
    event_deliver(&event);
}

void window_present(Window* window) {
    if (!window_usable(window) || !(window->flags & WINDOW_FRAMEBUFFER)) return;
    headless_record.presents += 1;
}

//~ Monitors: one, 1920 x 1080 at 60 Hz, all of it work area.

static const Monitor headless_monitor = {0x1, 0, 0, 1920, 1080, 0, 0, 1920, 1080, 60, STR("headless"), nullptr};

const Monitor* monitors_get() { return &headless_monitor; }

u32 monitors_count() { return 1; }

//~ Cursor, callback, events

void set_cursor(u8 index) { headless_record.cursor = index; }

void set_event_callback(EventCallback callback) { event_callback = callback; }

void set_window_icon(Str) {}

// Nothing asks a headless window for an accessible object.
void set_accessible_callback(AccessibleCallback) {}

bool headless_queue_event(const InputEvent* event) {
    if (event_queue_next == event_queue.count) {
        event_queue.count = 0;   // everything delivered: start again at the front
        event_queue_next = 0;
    }
    // What is queued stays queued when the queue cannot grow.
    if (!dynarray_reserve_keeping(&event_queue, sizeof(InputEvent), (u64)event_queue.count + 1)) return false;
    dynarray_push(&event_queue, sizeof(InputEvent), event);
    return true;
}

u32 headless_queued_count() { return (u32)(event_queue.count - event_queue_next); }

// NOTE: nobody is left to cause events once the queue is empty, so waiting on it would wait
// forever: every live window is closed instead, as if the user had quit, and a main loop
// driven by a queued script ends when the script does.
// Raised by window_wake (from any thread); made by whichever thread comes first, once.
static Event* wake_event() {
    static Event* event = event_create();
    return event;
}

void window_wake() {
    if (Event* event = wake_event()) event_set(event);
}

void wait_for_messages_timeout(s32 milliseconds) {
    if (headless_queued_count()) return;
    if (Event* event = wake_event()) event_wait(event, milliseconds);
}

// With nothing queued and nobody waking it, a real program would sleep for ever: here the
// user closes the windows instead.
void wait_for_messages() {
    if (headless_queued_count()) return;
    if (Event* event = wake_event(); event && event_wait(event, 0)) return;
    for (u32 i = 0; i < window_list.count; i++) {
        InputEvent event = {};
        event.kind = EVENT_CLOSED;
        event.window = window_list.items[i];
        headless_queue_event(&event);
    }
}

// What the window procedure does to the record before an event is delivered; false when the
// event is not delivered at all.
static bool event_apply(InputEvent* event) {
    Window* window = event->window;
    if (!window_usable(window)) return false;
    switch (event->kind) {
    case EVENT_POINTER:
        if (event->crossing & 0x1) window->pointer_flags |= POINTER_INSIDE;
        if (event->crossing & 0x2) window->pointer_flags &= (u8)~POINTER_INSIDE;
        break;
    case EVENT_MOVED:
        window->client_x = window->outer_x = event->x;
        window->client_y = window->outer_y = event->y;
        break;
    case EVENT_RESIZED:
        window->client_width = window->outer_width = event->width;
        window->client_height = window->outer_height = event->height;
        if (window->flags & WINDOW_FRAMEBUFFER) framebuffer_resize(&window->framebuffer, event->width, event->height);
        break;
    case EVENT_FOCUS:
        if (event->gained) window->flags |= WINDOW_FOCUSED;
        else window->flags &= (u16)~WINDOW_FOCUSED;
        break;
    case EVENT_DPI_CHANGED:
        window->dpi = event->dpi;
        break;
    case EVENT_CLOSED:
        window_teardown(window);
        break;
    default:
        break;
    }
    return true;
}

int window_pump_messages() {
    int count = 0;
    // The callback may queue more; those are delivered in this pump too.
    while (event_queue_next < event_queue.count) {
        InputEvent event = DYNARRAY_AT(event_queue, InputEvent, event_queue_next);
        event_queue_next += 1;
        if (!event.window) event.window = newest_live_window();
        count += 1;
        if (event_apply(&event)) event_deliver(&event);
    }
    event_queue.count = 0;
    event_queue_next = 0;
    return count;
}
