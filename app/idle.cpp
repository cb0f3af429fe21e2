// Memory given back once the program is idle: a big evaluation, a huge window or a long paste
// leaves pages and blocks behind that a calculator kept open all day should not hold. While
// the user types, and while one evaluation follows another, nothing is given back, so a
// keystroke costs what it always did. No OS headers.
#include "app/app.h"

#include "app/compute.h"
#include "app/worker.h"
#include "base/os.h"
#include "edit/clipboard.h"
#include "platform/window.h"

static u64 last_activity;   // perf_counter at the last message or frame
static bool released;       // given back since then

void idle_note_activity() {
    last_activity = perf_counter();
    released = false;
}

s32 idle_sleep_ms() {
    if (released) return -1;
    u64 since = ticks_to_microseconds(perf_counter() - last_activity) / 1000;
    return since >= (u64)IDLE_RELEASE_MS ? 0 : IDLE_RELEASE_MS - (s32)since;
}

void idle_poll() {
    // A running evaluation wakes the loop four times a second to draw its state: the release
    // comes IDLE_RELEASE_MS after its result.
    if (released || compute_pending() || idle_sleep_ms() != 0) return;
    memory_release();
    released = true;
}

void memory_release() {
    arena_release(&main_arena, ARENA_RETAINED_SIZE);
    worker_release_memory();
    if (app.main_window && (app.main_window->flags & WINDOW_ALIVE) && (app.main_window->flags & WINDOW_FRAMEBUFFER)) {
        framebuffer_fit(&app.main_window->framebuffer);
    }
    textbuffer_fit(&app.expression_field, FIELD_FIRST_CAPACITY);
    textbuffer_fit(&app.result_field, FIELD_FIRST_CAPACITY);
    textbuffer_fit(&app.precision_field, PRECISION_FIRST_CAPACITY);
    clipboard_trim();
    heap_trim();
}
