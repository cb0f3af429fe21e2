// Start-up without a window: the frame arena, portable mode from the executable's name, the
// remembered settings from "remember.state" (in the state directory: beside the exe on
// Windows, under $XDG_STATE_HOME on Linux), and the three text fields.
#include "app/app.h"

#include "app/kept.h"
#include "base/os.h"

#include <string.h>

App app;

void app_reset_settings() {
    app.saved_x = APP_DEFAULTS.saved_x;
    app.saved_y = APP_DEFAULTS.saved_y;
    app.saved_width = APP_DEFAULTS.saved_width;
    app.saved_height = APP_DEFAULTS.saved_height;
    app.saved_precision = APP_DEFAULTS.saved_precision;
    app.saved_from_file = APP_DEFAULTS.saved_from_file;
    app.portable_mode = APP_DEFAULTS.portable_mode;
    app.precision_value = APP_DEFAULTS.precision_value;
    app.redraw_requested = APP_DEFAULTS.redraw_requested;
    app.recompute_requested = APP_DEFAULTS.recompute_requested;
    app.precision_edited = APP_DEFAULTS.precision_edited;
}

bool name_is_portable(Str name) {
    static const char word[] = "portable";
    if (name.length < 8) return false;
    for (u64 at = 0; at + 8 <= name.length; at++) {
        u64 k = 0;
        while (k < 8 && (u8)(name.data[at + k] | 0x20) == (u8)word[k]) k++;
        if (k == 8) return true;
    }
    return false;
}

static s32 read_s32_le(const u8* p) {
    u32 v = (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
    return (s32)v;
}

static void write_s32_le(u8* p, s32 value) {
    u32 v = (u32)value;
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

void state_apply(Str contents) {
    // NOTE: the length is not consulted: file_read_head pads what it read with at least 64
    // zero bytes, so the fields of a short file read as 0 and go through the same clamps.
    const u8* p = (const u8*)contents.data;
    if (!p || read_s32_le(p) != STATE_VERSION) return;
    app.saved_from_file = true;
    app.saved_x = read_s32_le(p + 4);
    app.saved_y = read_s32_le(p + 8);
    s32 width = read_s32_le(p + 12);
    s32 height = read_s32_le(p + 16);
    s32 precision = read_s32_le(p + 20);
    app.saved_width = width < 100 ? 100 : width;
    app.saved_height = height < 100 ? 100 : height;
    app.saved_precision = precision < 0 ? 0 : precision;
}

void state_record(u8 out[STATE_RECORD_SIZE], s32 x, s32 y, s32 width, s32 height, s32 precision) {
    write_s32_le(out + 0, STATE_VERSION);
    write_s32_le(out + 4, x);
    write_s32_le(out + 8, y);
    write_s32_le(out + 12, width);
    write_s32_le(out + 16, height);
    write_s32_le(out + 20, precision);
}

bool startup_prepare() {
    // 0. The settings as the process started with them (the tests start up again in one).
    app_reset_settings();

    // 1. The frame arena: 1 GiB of address space, the first 1 MiB committed.
    main_arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
    if (!main_arena.base) return false;

    // 2. Portable mode, from the executable's file name.
    app.portable_mode = name_is_portable(exe_file_name());

    // 3. The remembered settings.
    if (!app.portable_mode) {
        Str path = state_file_path(&main_arena, false);
        if (path.data) {
            // The record's bytes and no more: a huge file costs no time or memory, and only a
            // regular file is read at all.
            Str contents = file_read_head(path, STATE_RECORD_SIZE);
            if (contents.data) {
                state_apply(contents);
                file_free(&contents);
            }
        }
    }

    // The kept calculations, from history.txt beside the state file (none in portable mode).
    kept_start(!app.portable_mode);

    // 4. The precision in force.
    app.precision_value = app.saved_precision;

    // 5. The fields.
    app.precision_field = textbuffer_init(PRECISION_FIRST_CAPACITY);
    app.expression_field = textbuffer_init(FIELD_FIRST_CAPACITY);
    app.result_field = textbuffer_init(FIELD_FIRST_CAPACITY);
    char text[16];
    u32 n = format_text(text, sizeof text, "%d", (int)app.precision_value);
    textbuffer_append(&app.precision_field, text, n);
    const char expression[] = "100/(40+7)";
    textbuffer_append(&app.expression_field, expression, sizeof(expression) - 1);
    return true;
}
