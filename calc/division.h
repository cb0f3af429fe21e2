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

// The divisor has at most SHORT_DIVISOR_DIGITS digits: it fits in 64 bits, and the quotient
// comes from one machine division per nine digits.
enum { SHORT_DIVISOR_DIGITS = 18 };
// Quotients of this many digits or more use block division whatever the divisor's length: the
// long division would take that many passes over the divisor (256 passes over a
// 1,000,000-digit divisor take about 0.4 s, the reciprocal and a block about 0.3 s; over a
// 10,000-digit one 4 ms against 4 ms).
enum { BLOCKS_FROM_QUOTIENT_DIGITS = 256 };
bool short_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                    QuotientDigits* out);
// Any divisor: the quotient in blocks as long as the divisor, each from the divisor's
// reciprocal (Newton's iteration on packed words) and corrected to the exact digits.
bool block_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                    QuotientDigits* out);

// A quotient much shorter than its divisor: estimated from the divisor's leading words and
// made exact with one product by the whole divisor, in scratch of the operands' words.
bool leading_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                      QuotientDigits* out);

// v[0 .. n] = floor(10^(18 n) / d) for d of n words whose top word is at least 10^9 / 2.
bool words_reciprocal(Engine* engine, const u32* d, s64 n, u32* v);
// Its last step: v[0 .. n], within a few units of floor(10^(18 n) / d), becomes exactly that.
bool words_reciprocal_correct(Engine* engine, const u32* d, s64 n, u32* v);
