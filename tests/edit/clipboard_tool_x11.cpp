// clipboard_tool's wait with the X11 twin: an X selection is served from SDL's event pump, so
// the tool keeps pumping until its standard input ends.
#include <SDL2/SDL.h>

#include <poll.h>
#include <unistd.h>

void clipboard_serve() {
    for (;;) {
        SDL_PumpEvents();
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 20) > 0) {
            char scratch[256];
            if (read(STDIN_FILENO, scratch, sizeof(scratch)) <= 0) return;
        }
    }
}
