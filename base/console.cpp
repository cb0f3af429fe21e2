// console_print (stb_sprintf, 1024-byte chunks through stdout_write), the diagnostic reports
// over it, stdio_print (the C runtime's printf), format_text, and the report of a failed
// ASSERT; also the one translation unit that compiles stb_sprintf.
#include "base/base.h"
#include "base/os.h"

#include <stdarg.h>
#include <stdio.h>

#define STB_SPRINTF_MIN 1024
#define STB_SPRINTF_IMPLEMENTATION
#define STB_SPRINTF_STATIC
#define STB_SPRINTF_NOUNALIGNED   // no misaligned stores (UBSan checks alignment)
#include <stb_sprintf.h>

static char* console_chunk(const char* buffer, void* user, int length) {
    stdout_write(Str{(u64)length, buffer});
    return (char*)user;
}

void console_print(const char* format, ...) {
    char buffer[STB_SPRINTF_MIN];
    va_list args;
    va_start(args, format);
    stbsp_vsprintfcb(console_chunk, buffer, buffer, format, args);
    va_end(args);
}

void report_line(const char* function, int line, const char* format, ...) {
    console_print("[%s:%i] ", function, line);
    char buffer[STB_SPRINTF_MIN];
    va_list args;
    va_start(args, format);
    stbsp_vsprintfcb(console_chunk, buffer, buffer, format, args);
    va_end(args);
}

u32 format_text(char* out, u32 capacity, const char* format, ...) {
    ASSERT(capacity > 0 && capacity <= 0x7fffffff);
    va_list args;
    va_start(args, format);
    int length = stbsp_vsnprintf(out, (int)capacity, format, args);
    va_end(args);
    // stb_sprintf answers the whole text's length; what fits is one byte short of capacity.
    if (length < 0) return 0;
    return (u32)length < capacity ? (u32)length : capacity - 1;
}

void stdio_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void assert_failed(const char* condition, const char* file, int line) {
    fprintf(stderr, "[%s:%i] ASSERT failed: %s\n", file, line, condition);
    fflush(stderr);
    __builtin_trap();
}
