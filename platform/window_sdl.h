// What the SDL2 window backend offers beyond window.h: its waits can also serve GLib's main
// context, through which desktop services (the accessibility bus) talk to the program, and
// screen readers can see the keys first.
#pragma once

#include "platform/display_x11.h"

// On: wait_for_messages and wait_for_messages_timeout also serve GLib's default main context.
// They sleep on its file descriptors and timeouts together with the display connection, and
// dispatch what became ready before they return; window_wake wakes them too. Off (the default):
// they wait on SDL alone. False, and nothing changes, when no window's display connection is
// known (no window yet, or not X11).
bool window_serve_main_context(bool serve);

// Gets each key press and release of the program's windows before anything else does; true
// consumes the key.
typedef bool (*KeyFilter)(const DisplayKey* key);
// With a filter set, every key goes to it first, and a key it consumes reaches neither the
// event callback (EVENT_KEY) nor, as typed text, EVENT_CHAR. Null (the default) removes it;
// the keys then take the path they take without one, at no cost. Off X11 nothing changes.
void window_set_key_filter(KeyFilter filter);
