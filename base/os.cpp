// The parts of os.h that are the same on every OS: the executable's directory and file name
// cut from the twins' exe_path_copy, paths beside it, the state file's path in the twins'
// state directory, and the tick conversion over the twins' perf_frequency.
#include "base/os.h"

Str exe_directory() {
    static Str cached;
    static bool done;
    if (!done) {
        cached = path_keep_directory(exe_path_copy());
        done = true;
    }
    return cached;
}

Str exe_file_name() {
    static Str cached;
    static bool done;
    if (!done) {
        cached = path_keep_file_name(exe_path_copy());
        done = true;
    }
    return cached;
}

Str path_beside_exe(Arena* arena, Str file_name) {
    Str directory = exe_directory();
    if (!directory.data) return Str{0, nullptr};
    Str list[] = {directory, file_name, Str{0, nullptr}};
    return arena_concat(arena, list);
}

Str state_file_path(Arena* arena, bool create) {
    Str directory = state_directory(arena, create);
    if (!directory.data) return Str{0, nullptr};
    Str list[] = {directory, STR("remember.state"), Str{0, nullptr}};
    return arena_concat(arena, list);
}

Str history_file_path(Arena* arena, bool create) {
    Str directory = state_directory(arena, create);
    if (!directory.data) return Str{0, nullptr};
    Str list[] = {directory, STR("history.txt"), Str{0, nullptr}};
    return arena_concat(arena, list);
}

u64 ticks_to_microseconds(u64 ticks) { return ticks * 1000000ull / perf_frequency; }
