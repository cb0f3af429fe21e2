// What the SDL2 window backend offers beyond window.h: its waits can also serve GLib's main
// context, through which desktop services (the accessibility bus) talk to the program.
#pragma once

// On: wait_for_messages and wait_for_messages_timeout also serve GLib's default main context.
// They sleep on its file descriptors and timeouts together with the display connection, and
// dispatch what became ready before they return; window_wake wakes them too. Off (the default):
// they wait on SDL alone. False, and nothing changes, when no window's display connection is
// known (no window yet, or not X11).
bool window_serve_main_context(bool serve);
