// The Linux program's entry: process set-up (the clock, the windows' icon), then main_init.
// SDL itself is started by the window twin (platform/window_sdl.cpp) when the window is made.
#include "app/app.h"
#include "app/icon/embedded_icon.h"

#include "base/os.h"
#include "platform/window.h"

int main(int, char**) {
    clock_init();
    // The icon Tallywick.exe carries as its resource, compiled in: no file is read for it.
    set_window_icon(Str{embedded_icon_size, (const char*)embedded_icon});
    return main_init();
}
