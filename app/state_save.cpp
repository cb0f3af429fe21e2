// The state file's writer: the 24-byte record of the window's client rectangle and the
// precision, written over the start of "remember.state" in the state directory (beside the exe
// on Windows, made under $XDG_STATE_HOME on Linux when missing).
#include "app/app.h"

#include "base/os.h"
#include "platform/window.h"

void state_save(Window* window, int precision) {
    if (!window) return;
    // NOTE: a minimized window reports a 0 x 0 client area at a parking position far off
    // screen (-32000 on Windows); remembering that would reopen the window where nobody can
    // see it, so the last visible placement is kept instead.
    if (window->client_width == 0 && window->client_height == 0) return;
    Str path = state_file_path(&main_arena, true);
    if (!path.data) return;
    u8 record[STATE_RECORD_SIZE];
    state_record(record, window->client_x, window->client_y, window->client_width,
                 window->client_height, precision);
    file_write_all(path, STATE_RECORD_SIZE, record);
}

