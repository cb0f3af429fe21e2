// The desktop's scale as X11 programs follow it (the Xft.dpi resource of the display), the
// display connection's descriptor and root properties that other desktop services use, and
// the X error handler.
#include "platform/display_x11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>

#include <string.h>

// NOTE: not the display's physical DPI, which SDL reports from the monitor's size in mm: a
// desktop left at 100 % would then draw larger on every monitor that is not exactly 96 DPI.
s32 display_dpi_of_sdl_window(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window*)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return 96;
    const char* resources = XResourceManagerString(info.info.x11.display);
    const char* at = resources;
    while (at && (at = strstr(at, "Xft.dpi:")) && at != resources && at[-1] != '\n') at += 8;
    if (!at) return 96;
    at += 8;
    while (*at == ' ' || *at == '\t') at++;
    s64 value = 0;
    while (*at >= '0' && *at <= '9' && value < 100000) value = value * 10 + (*at++ - '0');
    if (*at == '.' && at[1] >= '5' && at[1] <= '9') value += 1;   // 143.9 is 144
    return value >= 24 && value <= 9600 ? (s32)value : 96;
}

int display_fd_of_sdl_window(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window*)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}

char* display_root_text_of_sdl_window(void* sdl_window, const char* name) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window*)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    Atom property = XInternAtom(display, name, True);
    if (property == None) return nullptr;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False, XA_STRING,
                                    &type, &format, &count, &left, &data);
    char* copy = nullptr;
    if (status == Success && data && type == XA_STRING && format == 8) {
        copy = (char*)heap_alloc(count + 1);
        if (copy) {
            memcpy(copy, data, count);
            copy[count] = 0;
        }
    }
    if (data) XFree(data);
    return copy;
}

static int error_ignored(Display*, XErrorEvent*) { return 0; }

// NOTE: SDL's own handler restores the display mode and then calls Xlib's, which exits: a
// request the server refuses (one too long for it, say) would end the calculator with all
// its text.
void display_errors_survive() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && strcmp(driver, "x11") == 0) XSetErrorHandler(error_ignored);
}
