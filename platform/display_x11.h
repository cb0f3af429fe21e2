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

// Replaces Xlib's default error handler, which ends the process on any protocol error, by one
// that lets the failed request fail alone. Once SDL's video is up; does nothing off X11.
void display_errors_survive();
