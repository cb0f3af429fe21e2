// A visible window that prints one line per event it receives, for tests that type keys and
// move the pointer with xdotool. Prints READY once the window is up, EXIT when it is gone.
#include "platform/window.h"

#include "base/os.h"

#include <stdio.h>

static void print_event(InputEvent* e) {
    switch (e->kind) {
    case EVENT_POINTER: printf("POINTER %d %d %u\n", e->x, e->y, e->crossing); break;
    case EVENT_BUTTON: printf("BUTTON %u %u %d %d %u\n", e->code, e->state, e->x, e->y, e->double_click); break;
    case EVENT_WHEEL: printf("WHEEL %d %d %d\n", e->direction, e->x, e->y); break;
    case EVENT_KEY: printf("KEY %u %u\n", e->code, e->state); break;
    case EVENT_CHAR: printf("CHAR %u\n", e->character); break;
    case EVENT_MOVED: printf("MOVED %d %d\n", e->x, e->y); break;
    case EVENT_RESIZED: printf("RESIZED %d %d\n", e->width, e->height); break;
    case EVENT_FOCUS: printf("FOCUS %u\n", e->gained); break;
    case EVENT_DROP: printf("DROP %u\n", e->count); break;
    case EVENT_CLOSED: printf("CLOSED\n"); break;
    default: printf("OTHER %u\n", e->kind); break;
    }
    fflush(stdout);
}

int main() {
    clock_init();
    Window* window = window_create(400, 200, STR("tallywick platform probe"), WINDOW_FRAMEBUFFER | WINDOW_HIDDEN);
    if (!window) {
        printf("FAILED\n");
        return 1;
    }
    window_move(window, 100, 100, true);
    window_show(window, true);
    for (s32 i = 0; i < window->framebuffer.width * window->framebuffer.height; i++) window->framebuffer.pixels[i] = 0xFF336699u;
    window_present(window);
    set_event_callback(print_event);
    printf("READY %d %d %d %d\n", window->client_x, window->client_y, window->client_width, window->client_height);
    fflush(stdout);
    while (window->flags & WINDOW_ALIVE) {
        wait_for_messages();
        window_pump_messages();
    }
    printf("EXIT\n");
    fflush(stdout);
    return 0;
}
