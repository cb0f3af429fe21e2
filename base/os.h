// Operating-system services of the foundation other than memory: whole files, the
// executable's path, the clock and console output. Implemented twice, with the same results:
// os_win32.cpp and os_posix.cpp; what does not depend on the OS is in os.cpp.
#pragma once

#include "base/base.h"

//~ Files. Paths are UTF-8 Strs (need not be NUL-terminated).

// Only regular files are read and written (a link to one counts as one): a directory, FIFO,
// device or socket is never opened, so that no read or write can block on it.

// {size, block}: the file's bytes followed by ((size + 1) mod 64) + 64 zero bytes, in a heap
// block owned by the caller (release with file_free). {0, null} on failure.
Str file_read_all(Str path);
// The same for at most the first limit bytes: {min(size, limit), block}, padded alike. A
// reader that needs only a file's head reads no more of a huge one.
Str file_read_head(Str path, u64 limit);
void file_free(Str* contents);
// Writes count bytes at offset 0, creating the file when missing and never truncating it.
// 0 written, 1 opening or creating failed (also: the path names something other than a
// regular file, which is left as it is), 2 the write failed.
int file_write_all(Str path, u32 count, const void* data);

// For a file the program keeps whole (history.txt), stricter than the two above: a link is not
// followed, so only a regular file of that very name counts.
// {size, block} of at most the last limit bytes of the file, padded as file_read_head pads;
// *cut is set when the file is longer (the bytes then start inside it). {0, null} when the
// path is missing, is not a regular file (never opened then) or cannot be read.
Str file_read_tail(Str path, u64 limit, bool* cut);
// Replaces the file with count bytes so that it is never half-written: the bytes go to a
// temporary file beside it, which is flushed to the disk and then renamed over the file. 0
// done; 1 the path names something other than a regular file (left as it is) or the temporary
// file cannot be made; 2 the write, the flush or the rename failed (the old file stays, the
// temporary file is removed).
int file_replace(Str path, const void* data, u64 count);

// The last system error after the latest read, and its message (empty for 0).
// NOTE: only a read that opened its file sets them, and then whatever the system last
// reported, also after a read that succeeded; a read of a missing file leaves them as they
// were. Nothing in the program shows them: they are for a debugger.
extern u32 last_error_code;
extern char last_error_text[512];

//~ The running executable, with '/' separators; computed once and cached. Started through a
// symbolic link, these are the real file's (Windows: its final path; Linux: /proc/self/exe).
Str exe_directory();   // e.g. C:/Tools/Calc/ (trailing '/')
Str exe_file_name();   // e.g. calc.exe
// exe_directory() followed by file_name, NUL-terminated, in arena; {0, null} when either is
// missing or the arena is full.
Str path_beside_exe(Arena* arena, Str file_name);
// The full path in a fresh heap block with a NUL after it; {0, null} when the block cannot be
// had. Each twin's own part of the two above (base/os.cpp keeps the cutting and the cache).
Str exe_path_copy();

// Where the program keeps "remember.state", with a trailing '/', built in arena: the
// executable's directory on Windows; on Linux $XDG_STATE_HOME/tallywick/ when that variable
// holds an absolute path, else $HOME/.local/state/tallywick/. With create, the directories that
// are missing are made first (mode 0700). {0, null} when there is no such place (neither
// variable usable) or, with create, when it cannot be made.
Str state_directory(Arena* arena, bool create);
// The state file's full path, state_directory followed by "remember.state", NUL-terminated, in
// arena (create as for state_directory); {0, null} when there is no such place or the arena is
// full. The one place that names the file.
Str state_file_path(Arena* arena, bool create);
// The kept calculations' file, "history.txt" in the state directory, built as state_file_path
// builds its path.
Str history_file_path(Arena* arena, bool create);

//~ Clock.
extern u64 perf_frequency;     // ticks per second, stored by clock_init
void clock_init();
u64 perf_counter();
u64 ticks_to_microseconds(u64 ticks);   // ticks * 1e6 / frequency, wrapping modulo 2^64

//~ Console output (standard output only; lost output is ignored).
void stdout_write(Str s);
// printf-style through stb_sprintf, written in chunks of at most 1024 bytes.
void console_print(const char* format, ...);
// The C runtime's printf: only for the few fixed messages of the OpenGL loader and the DPI
// set-up, which have no prefix.
void stdio_print(const char* format, ...);

// A diagnostic report: "[function:line] " and then the formatted text, through console_print.
// Reports go through REPORT, which supplies the calling function's name and line.
void report_line(const char* function, int line, const char* format, ...);
#define REPORT(...) report_line(__func__, __LINE__, __VA_ARGS__)

//~ Formatting.
// printf-style through stb_sprintf into out (capacity bytes, > 0), cut to fit and always
// NUL-terminated; returns the length written without the NUL.
// NOTE: stb_sprintf negates a negative argument in its own type, which the most negative int
// or long long cannot survive (undefined behaviour): format values that cannot be that one.
u32 format_text(char* out, u32 capacity, const char* format, ...);
