// The desktop's scale for an SDL window, apart from window_sdl.cpp because X11's headers name
// a type Window as the platform layer does.
#pragma once

#include "base/base.h"

// The Xft.dpi resource of the window's X display (96 is 100 %), which desktops set for the
// scale they draw at; 96 without one, off X11, or for a value outside 24 to 9600.
s32 display_dpi_of_sdl_window(void* sdl_window);
// The file descriptor of the window's X display connection; -1 off X11.
int display_fd_of_sdl_window(void* sdl_window);
// The text (type STRING) of the root window's property name on the window's X display, as a
// heap block ending in a NUL that the caller frees; null without one, off X11, or when out of
// memory.
char* display_root_text_of_sdl_window(void* sdl_window, const char* name);

// A key as the X server sent it, before the window's own handling: for services that see keys
// first (screen readers), in the terms X11 toolkits hand them on.
struct DisplayKey {
    bool pressed;     // a press (auto-repeat included), else a release
    u32 keysym;       // the key symbol with the modifiers applied (XK_A with Shift, XK_a without)
    u32 keycode;      // the hardware key code
    u32 state;        // the modifier and button mask before the key (ShiftMask, ControlMask, ...)
    u32 time;         // the server's time, in milliseconds
    u32 length;       // bytes of text the key types, 0 for none (Left, Insert, a Ctrl letter)
    char text[64];    // that text (UTF-8) when the key types a visible character or Ctrl is held,
                      // otherwise the key symbol's name ("Left", "Insert", "space")
};

// Fills key from an SDL event (SDL_Event*) that wraps an X11 KeyPress or KeyRelease; false for
// every other event, and off X11.
bool display_key_of_sdl_event(const void* sdl_event, DisplayKey* key);

// Draws width x height pixels (0xAARRGGBB words, rows top-down) at the top-left corner of the
// window straight through Xlib, without the window surface SDL would make of the window's
// whole size: for windows larger than any framebuffer. False when it cannot (off X11, a
// visual of another pixel layout, no memory for the image's record).
bool display_present_part_of_sdl_window(void* sdl_window, const u32* pixels, s32 width, s32 height);

// Replaces Xlib's default error handler, which ends the process on any protocol error, by one
// that lets the failed request fail alone. Once SDL's video is up; does nothing off X11.
void display_errors_survive();
