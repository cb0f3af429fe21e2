// A visible window that prints one line per event it receives, for tests that type keys and
// move the pointer with xdotool. Prints READY once the window is up, EXIT when it is gone, and
// on Windows the window-menu and close commands that the default procedure starts. Built with
// the Win32 backend (event_probe.exe) and with the SDL one (event_probe_sdl).
#include "platform/window.h"

#include "base/os.h"

#include <stdio.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Sees every message sent to the window before the window procedure does, to report what
// the default procedure started: the window menu (SC_KEYMENU) or a close (SC_CLOSE).
static LRESULT CALLBACK watch_sent_messages(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT* sent = (const CWPSTRUCT*)lparam;
    if (code == HC_ACTION && sent->message == WM_SYSCOMMAND) {
        printf("SYSCOMMAND %04X\n", (unsigned)(sent->wParam & 0xFFF0));
        fflush(stdout);
    }
    if (code == HC_ACTION && sent->message == WM_ENTERMENULOOP) {
        printf("MENULOOP\n");
        fflush(stdout);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

#endif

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

int main(int argc, char** argv) {
    clock_init();
    // The caller names the window, so that it finds this one and no other.
    Str title = argc > 1 ? str_from_cstr(argv[1]) : STR("tallywick platform probe");
    Window* window = window_create(400, 200, title, WINDOW_FRAMEBUFFER | WINDOW_HIDDEN);
    if (!window) {
        printf("FAILED\n");
        return 1;
    }
    window_move(window, 100, 100, true);
    window_show(window, true);
    // Top half blue-grey, bottom half orange: a screenshot tells the rows' order.
    Framebuffer* fb = &window->framebuffer;
    for (s32 y = 0; y < fb->height; y++) {
        for (s32 x = 0; x < fb->width; x++) fb->pixels[y * fb->width + x] = y < fb->height / 2 ? 0xFF336699u : 0xFFCC3300u;
    }
    window_present(window);
#ifdef _WIN32
    SetWindowsHookExW(WH_CALLWNDPROC, watch_sent_messages, nullptr, GetCurrentThreadId());
#endif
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
