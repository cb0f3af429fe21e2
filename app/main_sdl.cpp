// The Linux program's entry: process set-up (the clock), then main_init. SDL itself is started
// by the window twin (platform/window_sdl.cpp) when the window is made.
#include "app/app.h"

#include "base/os.h"

int main(int, char**) {
    clock_init();
    return main_init();
}
