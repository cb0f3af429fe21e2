// The desktop's scale as X11 programs follow it: the Xft.dpi resource of the display.
#include "platform/display_sdl.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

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
