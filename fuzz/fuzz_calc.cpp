// libFuzzer target for the engine: any bytes, any precision from 0 to 200, and the result must
// be a number (-?[0-9]+(\.[0-9]+)?, without surplus zeros) or one of the engine's sixteen
// messages, never empty. Built by scripts/fuzz.
//
// Input layout: the first byte picks the precision (byte mod 201); the remaining bytes are the
// expression. An empty input is the empty expression at the default precision.
//
// Inputs up to CROSS_CHECK_BYTES long are also evaluated three times more: with the fast paths
// taken for every operand (packed words from one digit, the transform from one word, blocks for
// every long divisor), with the divisor's leading words (their quotient through their
// reciprocal) for every long divisor and every remainder on packed words, and with none of
// them (digit rows, long division, remainders on the lists): the four results must be the same
// bytes.
#include "base/base.h"
#include "calc/decimal_list.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const engine_messages[] = {
    "No expression.",
    "Invalid character.",
    "Number has multiple periods.",
    "No numbers attached to a period.",
    "Minus of negative number is not attached to the number.",
    "Number cannot be next to number.",
    "'(' must be preceded by an operator or '('.",
    "'(' must be followed by a number or '('.",
    "Found ')' with no matching '('.",
    "')' must be followed by an operator or ')'.",
    "')' must be preceded by a number or ')'.",
    "Exponent '^' is not supported.",
    "Operator must be preceded by number or ')'.",
    "Operator must be followed by number or '('.",
    "Found '(' with no matching ')'.",
    "ERROR! HELP!!",
};

static bool is_engine_message(Str text) {
    for (const char* message : engine_messages) {
        if (str_equal(text, str_from_cstr(message))) return true;
    }
    return false;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -?[0-9]+(\.[0-9]+)?
static bool is_number_text(Str text) {
    u64 i = 0;
    if (i < text.length && text.data[i] == '-') i += 1;
    u64 integer_start = i;
    while (i < text.length && is_digit(text.data[i])) i += 1;
    if (i == integer_start) return false;
    if (i == text.length) return true;
    if (text.data[i] != '.') return false;
    i += 1;
    u64 fraction_start = i;
    while (i < text.length && is_digit(text.data[i])) i += 1;
    return i > fraction_start && i == text.length;
}

// The engine's numbers are normalised and the result text trims the fraction, so a number is
// also canonical: no zero before the units digit (7, never 07) and no zero after the first
// fraction digit at the end (2.5 and 2.0, never 2.50).
static bool is_canonical_number(Str text) {
    u64 i = text.data[0] == '-' ? 1 : 0;
    if (text.data[i] == '0' && i + 1 < text.length && text.data[i + 1] != '.') return false;
    u64 point = i;
    while (point < text.length && text.data[point] != '.') point += 1;
    if (point == text.length) return true;
    u64 fraction_length = text.length - point - 1;
    return fraction_length == 1 || text.data[text.length - 1] != '0';
}

static void report_violation(const char* what, s32 precision, Str expression, Str result) {
    fprintf(stderr, "fuzz_calc: %s\n  precision %d\n  expression (%llu bytes): ", what,
            (int)precision, (unsigned long long)expression.length);
    fwrite(expression.data, 1, expression.length, stderr);
    fprintf(stderr, "\n  result (%llu bytes): ", (unsigned long long)result.length);
    if (result.data) fwrite(result.data, 1, result.length > 400 ? 400 : result.length, stderr);
    fprintf(stderr, "\n");
    abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    main_arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
    if (!main_arena.base) {
        fprintf(stderr, "fuzz_calc: cannot reserve the arena\n");
        exit(1);
    }
    return 0;
}

enum : s64 { NEVER = (s64)1 << 60 };
enum { CROSS_CHECK_BYTES = 1024 };

enum Paths { FAST_PATHS, LEADING_WORDS, PLAIN_PATHS };

static Str evaluate_on_paths(s32 precision, Str expression, Paths paths) {
    Engine engine = engine_make(&main_arena, precision, nullptr);
    bool fast = paths != PLAIN_PATHS;
    engine.mul_packed_from = fast ? 1 : NEVER;
    engine.ntt_from_words = fast ? 1 : NEVER;
    engine.ntt_long_from_words = fast ? 1 : NEVER;
    engine.short_divisor_digits = paths == FAST_PATHS ? 18 : 0;
    engine.blocks_divisor_ratio = paths == FAST_PATHS ? NEVER : 0;
    engine.leading_divisor_digits = paths == LEADING_WORDS ? 1 : NEVER;
    // The engine's own run takes the leading words' quotient word by word at these lengths;
    // this one through their reciprocal.
    if (paths == LEADING_WORDS) engine.leading_reciprocal_from_words = 1;
    engine.remainder_packed_from = fast ? 1 : NEVER;
    return evaluate_with_engine(&engine, expression);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    s32 precision = 50;
    Str expression = {0, nullptr};
    if (size > 0) {
        precision = data[0] % 201;
        expression = Str{size - 1, (const char*)data + 1};
    }
    // NOTE: libFuzzer's buffer ends exactly at size, so ASan catches any read past the text.
    engine_precision = precision;
    Str result = evaluate_expression(expression);

    if (result.length == 0) report_violation("empty result", precision, expression, result);
    if (!result.data) report_violation("result without data", precision, expression, result);
    if (!is_engine_message(result) && !is_number_text(result)) {
        report_violation("result is neither a number nor a message", precision, expression, result);
    }
    if (!is_engine_message(result) && !is_canonical_number(result)) {
        report_violation("number with surplus zeros", precision, expression, result);
    }
    if (size <= CROSS_CHECK_BYTES && !str_equal(result, STR("ERROR! HELP!!"))) {
        const char* differs[] = {
            "the fast paths give another result",
            "the divisor's leading words give another result",
            "digit rows and long division give another result",
        };
        for (int pass = FAST_PATHS; pass <= PLAIN_PATHS; pass++) {
            Paths paths = (Paths)pass;
            Str other = evaluate_on_paths(precision, expression, paths);
            if (!str_equal(other, result)) report_violation(differs[paths], precision, expression, other);
        }
    }
    arena_reset(&main_arena);
    return 0;
}
