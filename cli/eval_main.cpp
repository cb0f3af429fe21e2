// tallywick-eval: the calculator engine on the command line. Evaluates each EXPRESSION
// argument, or each line of standard input when there is none, and writes one result per line.
#include "base/base.h"
#include "calc/calc.h"
#include "cli/stdio_mode.h"

#include <stdio.h>
#include <string.h>

static const char usage_text[] =
    "usage: tallywick-eval [-p N | --precision N] [EXPRESSION ...]\n";
static const char cli_help_text[] =
    "usage: tallywick-eval [-p N | --precision N] [EXPRESSION ...]\n"
    "Evaluates each EXPRESSION, or each line of standard input when none is given, with exact\n"
    "decimal arithmetic and writes each result (a number or a message) on its own line.\n"
    "  -p N, --precision N  digits a quotient keeps after its first (0 to 2147483647, default 50)\n"
    "  -h, --help           show this help\n"
    "  --                   every later argument is an expression\n"
    "Exit status: 0 when every result is a number, 1 when any is a message or the input\n"
    "cannot be read or the output written, 2 usage error.\n";

static int usage_error() {
    fputs(usage_text, stderr);
    return 2;
}

// Everything written so far reached standard output; a diagnostic on stderr otherwise.
static bool output_written() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return true;
    fputs("tallywick-eval: cannot write to standard output\n", stderr);
    return false;
}

static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal integer from 0 to 2147483647, digits only.
static bool parse_precision(const char* text, s32* out) {
    if (!text[0]) return false;
    s64 value = 0;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > 2147483647) return false;
    }
    *out = (s32)value;
    return true;
}

static bool is_number_text(Str text) {
    u64 i = (text.length > 0 && text.data[0] == '-') ? 1 : 0;
    return i < text.length && text.data[i] >= '0' && text.data[i] <= '9';
}

// Evaluates one expression, writes its result and a LF, and empties the arena again.
static bool run_expression(Str expression) {
    Str result = evaluate_expression(expression);
    fwrite(result.data, 1, result.length, stdout);
    fputc('\n', stdout);
    bool number = is_number_text(result);
    arena_reset(&main_arena);
    return number;
}

// A line that ended in LF, without a CR before the LF.
static Str line_without_ending(const char* data, u64 length) {
    if (length > 0 && data[length - 1] == '\r') length--;
    return Str{length, data};
}

// Every line of standard input is one expression; the last one needs no line feed.
static bool run_stdin() {
    bool all_numbers = true;
    static char chunk[1 << 16];
    TextBuffer pending = textbuffer_init(256);   // a line that spans chunks
    bool have_pending = false;
    for (;;) {
        size_t got = fread(chunk, 1, sizeof chunk, stdin);
        if (got == 0) break;
        const char* at = chunk;
        const char* end = chunk + got;
        while (at < end) {
            const char* lf = (const char*)memchr(at, '\n', (size_t)(end - at));
            if (!lf) {
                if (!textbuffer_append(&pending, at, (u64)(end - at))) {
                    fputs("tallywick-eval: out of memory\n", stderr);
                    heap_free(pending.data);
                    return false;
                }
                have_pending = true;
                break;
            }
            if (have_pending) {
                if (!textbuffer_append(&pending, at, (u64)(lf - at))) {
                    fputs("tallywick-eval: out of memory\n", stderr);
                    heap_free(pending.data);
                    return false;
                }
                all_numbers &= run_expression(line_without_ending(pending.data, pending.length));
                textbuffer_set(&pending, nullptr, 0);
                have_pending = false;
            } else {
                all_numbers &= run_expression(line_without_ending(at, (u64)(lf - at)));
            }
            at = lf + 1;
        }
    }
    if (have_pending) {
        // The last line has no LF, so it has no CRLF either: a CR there is part of it.
        all_numbers &= run_expression(Str{pending.length, pending.data});
    }
    heap_free(pending.data);
    // fread gives 0 at the end of the input and on a read error alike.
    if (ferror(stdin)) {
        fputs("tallywick-eval: cannot read standard input\n", stderr);
        return false;
    }
    return all_numbers;
}

int main(int argc, char** argv) {
    stdio_binary_mode();
    s32 precision = DEFAULT_PRECISION;
    // The expressions are gathered at the front of argv, in their order.
    int expression_count = 0;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        bool option = !options_done && arg[0] == '-' &&
                      (is_letter(arg[1]) || (arg[1] == '-' && (arg[2] == 0 || is_letter(arg[2]))));
        if (!option) {
            argv[1 + expression_count++] = argv[i];
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(cli_help_text, stdout);
            return output_written() ? 0 : 1;
        } else if (strcmp(arg, "-p") == 0 || strcmp(arg, "--precision") == 0) {
            if (i + 1 >= argc || !parse_precision(argv[i + 1], &precision)) return usage_error();
            i++;
        } else {
            return usage_error();
        }
    }

    // NOTE: the same 1 GiB as the window's arena, with 64 MiB committed at once: committing
    // costs no memory until it is touched, and one large committed range lets the system back
    // long results with large pages.
    main_arena = arena_init(ARENA_RESERVE_SIZE, 64ull << 20);
    if (!main_arena.base) {
        fputs("tallywick-eval: cannot reserve the arena\n", stderr);
        return 1;
    }
    engine_precision = precision;
    static char out_buffer[1 << 16];
    setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

    bool all_numbers = true;
    if (expression_count == 0) {
        all_numbers = run_stdin();
    } else {
        for (int i = 1; i <= expression_count; i++) {
            all_numbers &= run_expression(str_from_cstr(argv[i]));
        }
    }
    if (!output_written()) return 1;
    return all_numbers ? 0 : 1;
}
