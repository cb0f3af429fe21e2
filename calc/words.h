// Unsigned integers packed nine decimal digits to a word (base 10^9, least significant word
// first): the form the long products and quotients are computed in, converted from and back
// to digit lists once. All memory comes from the engine's arena.
#pragma once

#include "calc/decimal_list.h"

enum : u32 { WORD_BASE = 1000000000u };
enum { WORD_DIGITS = 9 };
// The longest product one number-theoretic transform makes (see ntt.cpp for why it is exact).
enum : s64 { NTT_MAX_WORDS = (s64)1 << 23 };

extern const u32 powers_of_ten[WORD_DIGITS + 1];

//~ Scratch memory

// Everything pushed onto the engine's arena after a mark goes at its release. NOTE: no digit
// node may be allocated between the two (the node pool would keep pointing into the released
// room); the fast paths compute into words first and build their nodes after the release.
static inline ArenaMark scratch_mark(Engine* engine) { return arena_mark(engine->arena); }
static inline void scratch_release(Engine* engine, ArenaMark mark) { arena_rewind(engine->arena, mark); }

// count uninitialised words; null when the arena is full or the evaluation is cancelled.
static inline u32* words_push(Engine* engine, s64 count) {
    return (u32*)engine_push(engine, (u64)(count > 0 ? count : 1) * sizeof(u32));
}

//~ Arithmetic on word arrays. Lengths may include leading zero words.

// Length without leading zero words (0 for zero).
static inline s64 words_length(const u32* a, s64 n) {
    while (n > 0 && a[n - 1] == 0) n--;
    return n;
}

// Swaps the operands of a product so that a is the longer.
static inline void words_longer_first(const u32** a, s64* na, const u32** b, s64* nb) {
    if (*na >= *nb) return;
    const u32* t = *a;
    *a = *b;
    *b = t;
    s64 n = *na;
    *na = *nb;
    *nb = n;
}

int words_compare(const u32* a, s64 na, const u32* b, s64 nb);
// a[0 .. na) += b[0 .. nb), nb <= na; returns the carry out of the top word.
u32 words_add(u32* a, s64 na, const u32* b, s64 nb);
// a[0 .. na) -= b[0 .. nb), nb <= na; returns the borrow out of the top word.
u32 words_sub(u32* a, s64 na, const u32* b, s64 nb);
// out[0 .. n) = a[0 .. n) x m (m < WORD_BASE); returns the word carried out.
u32 words_mul_small(u32* out, const u32* a, s64 n, u32 m);

// out[0 .. na + nb) = a x b; out overlaps neither operand. Chooses schoolbook rows or the
// number-theoretic transform by the shorter operand's length (engine->ntt_from_words, or
// engine->ntt_long_from_words when the other is much longer). False
// when the arena runs out or the evaluation is cancelled.
bool words_mul(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb);
bool words_mul_schoolbook(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb);
// Products longer than engine->ntt_max_words (at most NTT_MAX_WORDS) are split.
bool words_mul_ntt(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb);
// out[0 .. L) = a x b modulo 10^(9 L) - 1, by one transform of length L (a power of two,
// at most NTT_MAX_WORDS; na and nb at most L): half the transform of the whole product when
// only a small difference from the product is wanted. A product that is 0 there may come out
// as 10^(9 L) - 1 (all words 999999999).
bool words_mul_wrapped(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb, s64 L);
// The transform length for a difference below 10^(9 (n + 1)) taken modulo 10^(9 L) - 1 when
// the wrapped product pays (the engine would transform the whole product), else 0.
s64 wrapped_length(const Engine* engine, s64 n, s64 na, s64 nb);
// x[0 .. nx) -= a x b, the difference known to lie in [0, 10^(9 (n + 1))), through the
// product modulo 10^(9 L) - 1 for L = wrapped_length(engine, n, na, nb) (not 0; nx <= 2 L).
// False when the arena runs out or the evaluation is cancelled (x unchanged then).
bool words_sub_product_wrapped(Engine* engine, u32* x, s64 nx, const u32* a, s64 na, const u32* b,
                               s64 nb, s64 L);

//~ Conversion

// A number's digits, the point skipped, as words; returns the count of words written
// (ceil(digits / 9)), or -1 when the evaluation is cancelled (polled as the nodes are read).
s64 words_from_number(Engine* engine, const DecimalNumber* number, u32* out);
// Digits of a word array (leading zeros not counted; 1 for zero).
s64 words_digit_count(const u32* a, s64 n);
// A new number from a word array: its digits with f of them after the point, as many zeros in
// front as it takes to have one before the point, and no other zeros in front. Its nodes come
// from the recycled chain (linked by next) while that lasts. Null when the arena runs out or
// the evaluation is cancelled.
DecimalNumber* number_from_words(Engine* engine, const u32* w, s64 n, s32 f, u8 sign,
                                 DigitNode* recycled);

//~ Products kept packed along a chain

// A product as words: its digits with the point dropped, least significant word first, and
// how many of them follow the point. The words follow the record in the same arena block.
// The evaluator keeps a chain's running product this way from one '*' to the next, so each
// step costs a pass over words instead of over digit nodes; the list is built once, when
// another operator (or the end) needs it, and is the one the products of lists would give.
struct PackedProduct {
    s64 count;      // words, without leading zero words (one word 0 for zero)
    s32 fraction;   // digits after the point
    u8 sign;
    u32* words() { return (u32*)(this + 1); }
    const u32* words() const { return (const u32*)(this + 1); }
};

// One factor of a product: a list (number) or a packed product (packed), the other null.
struct Factor {
    const DecimalNumber* number;
    const PackedProduct* packed;
};

// True when the product of a and b is to be kept packed: one of them is packed already, or
// the longer one has engine->mul_packed_from digits or more while the shorter has fewer (a
// product of lists would then be made digit row by digit row, into a list of its own).
bool product_stays_packed(const Engine* engine, Factor a, Factor b);
// a x b as a packed product, the newest block in the arena; the factors stay as they are.
// Null when the arena runs out or the evaluation is cancelled.
PackedProduct* packed_product(Engine* engine, Factor a, Factor b);
// The product as a list, exactly as decimal_mul gives it. Null as number_from_words.
DecimalNumber* number_from_packed(Engine* engine, const PackedProduct* product);
// The product moved down to mark (it must lie above it): everything pushed since the mark is
// released, and its copy becomes the newest block. The node pool is dropped. Null when the
// evaluation is cancelled (the arena is then rewound to the mark).
PackedProduct* packed_moved_to(Engine* engine, const PackedProduct* product, ArenaMark mark);
