// The calculator engine: tokenizer and validator, exact decimal numbers as linked lists of
// digits, the four operations and the remainder, the evaluator and the result text. Everything
// an evaluation builds lives in its arena; the caller resets the arena afterwards.
#pragma once

#include "base/base.h"

#include <atomic>

//~ Settings

// The precision a program starts with, unless told another: digits a quotient keeps after its
// first significant one.
enum : s32 { DEFAULT_PRECISION = 50 };
// The precision evaluate_expression uses (DEFAULT_PRECISION until set).
extern s32 engine_precision;

// The precision field's text as a number: an optional leading '-', then every byte '0'..'9'
// counts (others are skipped), wrapping modulo 2^64; the low 32 bits read as signed; negative
// values give 0. Empty text gives 0.
s32 precision_from_text(Str text);

//~ Entry points

// Shared with the thread that runs an evaluation; every field may be read or written from
// another thread at any time.
struct EvalControl {
    std::atomic<bool> cancel{false};   // set by another thread: stop soon
    std::atomic<s64> digits_done{0};   // quotient digits produced by the running division
    std::atomic<s64> digits_goal{0};   // 1 + precision while a division runs, else 0
};

// The result text of expression at precision, all memory from arena (the caller resets it),
// exactly as evaluate_expression gives it. control may be null. Returns {0, nullptr} when
// control->cancel was set before it finished (the evaluation stops within a few milliseconds
// of the flag being set). Touches no process-wide state: two threads may evaluate at once,
// each with its own arena.
Str evaluate_expression_in(Arena* arena, s32 precision, Str expression, EvalControl* control);

// The decimal result of the expression at engine_precision or exactly one of the engine's
// sixteen messages, in main_arena (NUL-terminated). Never empty: when the arena runs out the
// text is "ERROR! HELP!!", from static storage if the arena cannot even hold that copy.
Str evaluate_expression(Str expression);

// The message of an evaluation that ran out of memory, in static storage.
inline constexpr char out_of_memory_message[] = "ERROR! HELP!!";

//~ One evaluation's state

struct DigitNode;

// Where the engine's faster methods take over: the one table of its crossovers, which
// engine_make puts into every Engine (tests and benchmarks move them to run either side on the
// same operands). Measured with bench/calc_bench (BM_product_*, BM_quotient_*,
// BM_short_quotient_*); why each bound holds is argued where it is used.
enum : s64 {
    MUL_PACKED_FROM = 20,    // digits of the shorter factor: products on packed words
                             // (multiply.cpp)
    NTT_FROM_WORDS = 1200,   // words of the shorter factor: products by the number-theoretic
                             // transform instead of word rows (words.cpp, ntt.cpp)
    NTT_LONG_FROM_WORDS = 513,   // the same when the other factor is at least LONG_FACTOR_RATIO
    LONG_FACTOR_RATIO = 8,       // times as long (BM_unbalanced_product_*; words.cpp)
    SHORT_DIVISOR_DIGITS = 18,   // divisors that fit in 64 bits: machine division
    BLOCKS_DIVISOR_RATIO = 1,    // block division while the divisor has at most this many times
                                 // the quotient's digits, else the divisor's leading words
    SHORT_BLOCK_RATIO = 3,   // ... and the last block of block division too, when the block
                             // has more than this many times (times the ratio above) its digits
    LEADING_DIVISOR_DIGITS = 1,   // other divisors of this many digits: the quotient from the
                                  // divisor's leading words (the long division is the tests'
                                  // reference only)
    LEADING_RECIPROCAL_FROM_WORDS = 150,   // leading words of the divisor: their quotient
                                           // through their reciprocal, not word by word
    REMAINDER_PACKED_FROM = 20,   // digits of the longer operand: remainders on packed words
};

// Everything one evaluation needs besides its operands: where memory comes from, the
// precision, the control block, and the pool digit nodes are carved from. Each evaluation
// makes its own; nothing in it is shared between threads except *control.
struct Engine {
    Arena* arena;
    s32 precision;          // digits a quotient keeps after its first significant one
    EvalControl* control;   // may be null
    bool cancelled;         // control->cancel was seen; every operation now fails
    DigitNode* pool_next;
    DigitNode* pool_end;
    u64 pool_chunk;
    // Where the faster methods take over: the table above, as engine_make sets it.
    s64 mul_packed_from;   // digits of the shorter factor from which products use packed words
    s64 ntt_from_words;    // words of the shorter factor from which packed products use the NTT
    s64 ntt_long_from_words;   // the same for a factor much longer than the other
    s64 ntt_max_words;     // longest product one transform makes (longer ones are split)
    s64 short_divisor_digits;   // divisors up to this many digits use machine division
    s64 blocks_divisor_ratio;   // longer divisors: block division while the divisor has at most
                                // this many times the quotient's digits (0: never)
    s64 leading_divisor_digits;   // divisors of this many digits or more that block division
                                  // leaves: the quotient from the divisor's leading words, else
                                  // long division
    s64 leading_reciprocal_from_words;   // the leading words' quotient from their reciprocal
                                         // when there are this many of them, else word by word
    s64 remainder_packed_from;    // remainders whose longer operand has this many digits or more:
                                  // one product and one difference on packed words
};

// An engine over arena with an empty node pool. The nodes it hands out live in arena, so
// after an arena_reset the engine must be made afresh.
Engine engine_make(Arena* arena, s32 precision, EvalControl* control);

// True when the evaluation is to stop: control->cancel is set. Cheap enough to call every few
// thousand steps of a loop.
inline bool engine_cancelled(Engine* engine) {
    if (engine->control && engine->control->cancel.load(std::memory_order_relaxed)) {
        engine->cancelled = true;
    }
    return engine->cancelled;
}

//~ Tokens

struct DecimalNumber;

struct Token {
    u8 kind;                 // '0' number, '(' or ')', or the operator character
    u64 length;              // bytes of expression text covered
    const char* text;        // first byte inside the expression text
    DecimalNumber* number;   // set by validate_tokens (numbers only)
};

// Cuts the text into tokens in the engine's arena. Returns {0, null} on success (tokens and count set)
// or the message that stops it; "ERROR! HELP!!" when the arena cannot hold the tokens.
Str tokenize_expression(Engine* engine, Str expression, Token** tokens, u64* count);
// Checks the tokens against their neighbours and converts every number token. Returns
// {0, null} when the expression is well formed, otherwise its message ("ERROR! HELP!!" when
// the arena cannot hold a number).
Str validate_tokens(Engine* engine, Token* tokens, u64 count, Str expression);
// Reduces validated tokens to one number with the usual precedence, left to right within a
// level; parentheses are handled with explicit stacks, so any depth the arena holds works.
// Null when the arena runs out or the list is not a validated expression.
DecimalNumber* evaluate_tokens(Engine* engine, Token* tokens, u64 count);

//~ Decimal numbers

enum { DECIMAL_POINT = 46 };   // node value of the decimal point ('.')

struct DigitNode {
    u8 value;         // 0..9, or DECIMAL_POINT
    s32 position;     // place relative to the point: ... -2 -1 [point 0] +1 +2 ...
    DigitNode* next;  // one place less significant
    DigitNode* prev;  // one place more significant
};

struct DecimalNumber {
    DigitNode* head;  // most significant node
    DigitNode* tail;  // least significant node
    u8 sign;          // '+' or '-'
};

// Every operation that allocates returns null (or false) when the arena runs out or the
// evaluation is cancelled; the numbers involved are then unusable and the evaluation ends with
// "ERROR! HELP!!" (or nothing, when cancelled).

// Converts a number token's text (optional sign, digits with at most one '.', not ending
// with '.'). Leading zeros go; fraction zeros go only when the integer part is zero.
DecimalNumber* decimal_parse(Engine* engine, u64 length, const char* text);
void decimal_renumber(DecimalNumber* number);
// Add a node for '.' or '0'..'9' at the tail or the head; positions are not updated.
bool decimal_append(Engine* engine, char character, DecimalNumber* number);
bool decimal_prepend(Engine* engine, char character, DecimalNumber* number);
bool decimal_times_ten(Engine* engine, DecimalNumber* number);
// Multiplies by 10^k in place (divides for negative k).
bool decimal_shift_point(Engine* engine, DecimalNumber* number, s32 k);
// Drops fraction zeros after the first fraction digit and zeros before the units digit.
void decimal_trim(DecimalNumber* number);
DecimalNumber* decimal_copy(Engine* engine, const DecimalNumber* number);
bool decimal_is_zero(const DecimalNumber* number);
// -1, 0 or +1 comparing |a| with |b|; both normalised, positions current.
int decimal_compare_magnitude(const DecimalNumber* a, const DecimalNumber* b);

// a op b for '+', '-', '*', '/', '%'; consumes both operands; the result is renumbered.
// Division or remainder by zero, and a zero dividend, give the number 0.
DecimalNumber* decimal_apply(Engine* engine, DecimalNumber* a, char op, DecimalNumber* b);
// Adds the magnitudes into a or b (returned), whose sign stays. Null when the arena runs out.
DecimalNumber* decimal_add_magnitudes(Engine* engine, DecimalNumber* a, DecimalNumber* b);
// |a| = |a| - |b| in place (needs |a| >= |b|), a's sign stays; b is only read.
DecimalNumber* decimal_sub_magnitude(Engine* engine, DecimalNumber* a, const DecimalNumber* b);
// The exact product, a new number; the operands stay unchanged.
DecimalNumber* decimal_mul(Engine* engine, const DecimalNumber* a, const DecimalNumber* b);
// a / b cut to 1 + engine->precision significant digits; needs a != 0 and b != 0. Consumes
// both operands.
DecimalNumber* decimal_div(Engine* engine, DecimalNumber* a, DecimalNumber* b);

// arena_push from the engine's arena at an 8-byte boundary (the engine's records hold
// pointers). Null when the arena is full or the evaluation is cancelled.
void* engine_push(Engine* engine, u64 size);
