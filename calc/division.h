// What the engine's division paths share: the operands read as digit strings, the quotient's
// digits before the point is placed, and the paths themselves.
#pragma once

#include "calc/words.h"

// A run of digit nodes read as an integer: no point, no leading zeros, length 0 for zero.
struct DigitRun {
    DigitNode* head;
    DigitNode* tail;
    s64 length;
};

// The operands of a division as digit strings. The divisor's digits are b's own nodes with its
// point unlinked; the dividend's are read in place from its first non-zero digit.
struct DivisionOperands {
    DigitNode* a_first;   // the dividend's first non-zero digit
    s64 length_a;         // dividend digits from a_first on, the point not counted
    s64 last_nonzero;     // 1-based index (from a_first) of the dividend's last non-zero digit
    DigitRun b;           // the divisor's significant digits
    s64 scale_a;          // fraction digits of each operand
    s64 scale_b;
    u8 sign;
};

// The quotient's digits as a division yields them, before the point is placed.
struct QuotientDigits {
    DecimalNumber* number;   // further + 1 digits, positions not set
    s64 further;             // digits after the first
    s64 exponent;            // place of the first digit: the quotient is digits x 10^(exponent - further)
    // What the division leaves, when the path keeps it as words (null otherwise): x - digits
    // x divisor for x the dividend's digits down to the quotient's last one (zeros past its
    // end), both read as integers. Lives until the arena's reset.
    const u32* remainder;
    s64 remainder_words;
};

// Where the long division's first digit lands, given how many dividend digits it used.
static inline s64 first_digit_exponent(const DivisionOperands* d, s64 brought) {
    return (d->length_a - brought) + d->scale_b - d->scale_a;
}

// The further digits a division makes: the engine's precision, or with integer_only no more
// than reach the units digit.
static inline s64 digits_wanted(const Engine* engine, s64 exponent, bool integer_only) {
    s64 precision = engine->precision;
    if (integer_only && precision > exponent) precision = exponent > 0 ? exponent : 0;
    return precision;
}

// The dividend's digits from its first significant one on, the point skipped; zeros once the
// list ends.
struct DigitReader {
    const DigitNode* node;
};

static inline u8 read_digit(DigitReader* reader) {
    const DigitNode* node = reader->node;
    if (node && node->value == DECIMAL_POINT) node = node->next;
    if (!node) {
        reader->node = nullptr;
        return 0;
    }
    reader->node = node->next;
    return node->value;
}

//~ The quotient builder (division.cpp), which every path but the reference one fills

// The quotient as its digits come, appended at the tail. Nodes of numbers the division has
// used up (the divisor's, once it is packed into words) are taken before new ones.
struct QuotientBuilder {
    DecimalNumber* number;
    s64 count;
    s64 last_nonzero;   // 1-based index of the last non-zero digit, 0 while there is none
    DigitNode* recycled;
};

static inline bool builder_push(Engine* engine, QuotientBuilder* q, u8 digit) {
    DigitNode* node = node_reuse(engine, &q->recycled);
    if (!node) return false;
    link_node_tail(q->number, node, digit, 0);
    q->count++;
    if (digit) q->last_nonzero = q->count;
    return true;
}

// Called once the remainder is zero and every non-zero dividend digit has come down: cuts the
// digits made so far to where the long division would have stopped.
void builder_stop_exact(QuotientBuilder* q, const DivisionOperands* d, s64 first_brought);
// The running division's progress for the window (nothing without a control block); (0, 0)
// once it is done.
void publish_progress(Engine* engine, s64 done, s64 goal);

// Where a quotient starts once the dividend digits before its first digit are down: how many
// of them there are, the first digit's place and the most digits the quotient gets.
struct QuotientPlan {
    s64 first_brought;   // dividend digits the first quotient digit uses
    s64 brought;         // dividend digits down so far
    s64 exponent;
    s64 goal;            // 1 + the precision's digits
};

// The plan for a quotient whose first digit uses first_brought dividend digits, and its empty
// builder (which will reuse the divisor's nodes); false when the arena runs out.
bool quotient_begin(Engine* engine, const DivisionOperands* d, bool integer_only,
                    s64 first_brought, QuotientPlan* plan, QuotientBuilder* q);
void builder_finish(const QuotientBuilder* q, s64 exponent, QuotientDigits* out);

//~ The paths. Each fills out with the quotient's digits; false when the arena runs out or the
// evaluation is cancelled. Which one runs is divide's choice (division.cpp), by the engine's
// crossovers (calc.h).

// Divisors of at most SHORT_DIVISOR_DIGITS digits: one machine division per nine digits
// (division.cpp).
bool short_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                    QuotientDigits* out);
// Any divisor: the quotient in blocks as long as the divisor, each from the divisor's
// reciprocal (Newton's iteration on packed words) and corrected to the exact digits
// (division_words.cpp).
bool block_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                    QuotientDigits* out);
// A quotient much shorter than its divisor: estimated from the divisor's leading words and
// made exact with one product by the whole divisor, in scratch of the operands' words
// (division_words.cpp).
bool leading_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                      QuotientDigits* out);

// v[0 .. n] = floor(10^(18 n) / d) for d of n words whose top word is at least 10^9 / 2.
bool words_reciprocal(Engine* engine, const u32* d, s64 n, u32* v);
// Its last step: v[0 .. n], within a few units of floor(10^(18 n) / d), becomes exactly that.
bool words_reciprocal_correct(Engine* engine, const u32* d, s64 n, u32* v);
