// Products of decimal numbers: digit rows as on paper, and packed words for long factors.
#include "calc/words.h"

#include <string.h>

//~ Multiplication

static s64 digit_count(const DecimalNumber* number) {
    s64 count = -(s64)number->head->position;
    s32 fraction = fraction_digits(number);
    return fraction ? count + fraction : count;
}

// The product through packed words: both operands converted once, multiplied by
// words_mul, and the product's list built once, from the recycled nodes first.
static DecimalNumber* mul_packed(Engine* engine, const DecimalNumber* a, s64 na,
                                 const DecimalNumber* b, s64 nb, DigitNode* recycled) {
    s64 wa = (na + WORD_DIGITS - 1) / WORD_DIGITS;
    s64 wb = (nb + WORD_DIGITS - 1) / WORD_DIGITS;
    u32* product = words_push(engine, wa + wb);
    if (!product) return nullptr;
    ArenaMark mark = scratch_mark(engine);
    u32* x = words_push(engine, wa);
    u32* y = words_push(engine, wb);
    bool done = x && y;
    if (done) {
        done = words_from_number(engine, a, x) >= 0 && words_from_number(engine, b, y) >= 0 &&
               words_mul(engine, product, x, wa, y, wb);
    }
    scratch_release(engine, mark);
    if (!done) return nullptr;
    s32 f = fraction_digits(a) + fraction_digits(b);
    return number_from_words(engine, product, wa + wb, f, a->sign != b->sign ? '-' : '+',
                             recycled);
}

DecimalNumber* decimal_mul_reusing(Engine* engine, DecimalNumber* a, DecimalNumber* b) {
    s64 na = digit_count(a);
    s64 nb = digit_count(b);
    if ((na < nb ? na : nb) < engine->mul_packed_from) return decimal_mul(engine, a, b);
    // Both lists as one chain; the conversion to words walks them by prev only.
    a->tail->next = b->head;
    return mul_packed(engine, a, na, b, nb, a->head);
}

DecimalNumber* decimal_mul(Engine* engine, const DecimalNumber* a, const DecimalNumber* b) {
    s64 na = digit_count(a);
    s64 nb = digit_count(b);
    if ((na < nb ? na : nb) >= engine->mul_packed_from) return mul_packed(engine, a, na, b, nb, nullptr);
    // The longer operand is the multiplicand; on a tie a is the multiplier.
    const DecimalNumber* multiplicand = na > nb ? a : b;
    const DecimalNumber* multiplier = na > nb ? b : a;
    s64 n = na > nb ? na : nb;
    s64 m = na > nb ? nb : na;
    s32 f = fraction_digits(a) + fraction_digits(b);

    // The multiplicand's digits in a scratch row, so the inner loop follows one list only.
    u8* digits = (u8*)engine_push(engine, (u64)n);
    if (!digits) return nullptr;
    s64 at = 0;
    for (DigitNode* node = multiplicand->head; node; node = node->next) {
        if (node->value != DECIMAL_POINT) digits[at++] = node->value;
    }

    DecimalNumber* product = number_new(engine, a->sign != b->sign ? '-' : '+');
    if (!product) return nullptr;
    s64 length = n + m;
    if (length < f + 1) length = f + 1;
    for (s64 i = 0; i < length; i++) {
        if (!link_head(engine, product, 0, 0)) return nullptr;
    }

    // Schoolbook rows, the multiplier taken eighteen digits at a time (a row value below
    // 10^18 keeps every column sum below 2^64): the row cursor steps one group left per row,
    // and each row's cursor steps along the product with the multiplicand's digits.
    DigitNode* row = product->tail;
    DigitNode* node = multiplier->tail;
    u64 polled = 0;
    while (node) {
        // Each row costs n steps.
        polled += (u64)n;
        if (polled >= POLL_STEPS) {
            polled = 0;
            if (engine_cancelled(engine)) return nullptr;
        }
        u64 r = 0;
        u64 scale = 1;
        int group = 0;
        for (; node && group < 18; node = node->prev) {
            if (node->value == DECIMAL_POINT) continue;
            r += node->value * scale;
            scale *= 10;
            group++;
        }
        if (r != 0) {
            DigitNode* p = row;
            u64 carry = 0;
            for (s64 j = n - 1; j >= 0; j--) {
                u64 v = digits[j] * r + carry + p->value;
                carry = v / 10;
                p->value = (u8)(v - carry * 10);
                p = p->prev;
            }
            // These places are still zero: no earlier row reached them.
            for (; carry; p = p->prev) {
                u64 next = carry / 10;
                p->value = (u8)(carry - next * 10);
                carry = next;
            }
        }
        for (int i = 0; i < group && row; i++) row = row->prev;
    }

    if (f > 0) {
        DigitNode* at_point = product->tail;
        for (s32 i = 1; i < f; i++) at_point = at_point->prev;
        if (!link_after(engine, product, at_point->prev, DECIMAL_POINT)) return nullptr;
    }
    decimal_renumber(product);
    trim_head(product);
    return product;
}

//~ Products kept packed along a chain

static s64 factor_digits(Factor f) {
    return f.number ? digit_count(f.number) : f.packed->count * WORD_DIGITS;
}

bool product_stays_packed(const Engine* engine, Factor a, Factor b) {
    if (a.packed || b.packed) return true;
    s64 na = digit_count(a.number);
    s64 nb = digit_count(b.number);
    s64 shorter = na < nb ? na : nb;
    s64 longer = na < nb ? nb : na;
    return shorter < engine->mul_packed_from && longer >= engine->mul_packed_from;
}

// A factor's words: the packed ones as they are, a list's converted into scratch. Null when
// the arena runs out or the evaluation is cancelled.
static const u32* factor_words(Engine* engine, Factor f, s64* count) {
    if (f.packed) {
        *count = f.packed->count;
        return f.packed->words();
    }
    *count = (digit_count(f.number) + WORD_DIGITS - 1) / WORD_DIGITS;
    u32* words = words_push(engine, *count);
    if (!words || words_from_number(engine, f.number, words) < 0) return nullptr;
    return words;
}

PackedProduct* packed_product(Engine* engine, Factor a, Factor b) {
    s64 wa = (factor_digits(a) + WORD_DIGITS - 1) / WORD_DIGITS;
    s64 wb = (factor_digits(b) + WORD_DIGITS - 1) / WORD_DIGITS;
    u64 size = sizeof(PackedProduct) + (u64)(wa + wb) * sizeof(u32);
    PackedProduct* product = (PackedProduct*)engine_push(engine, size);
    if (!product) return nullptr;
    ArenaMark mark = scratch_mark(engine);
    s64 na = 0;
    s64 nb = 0;
    const u32* x = factor_words(engine, a, &na);
    const u32* y = x ? factor_words(engine, b, &nb) : nullptr;
    bool done = y && words_mul(engine, product->words(), x, na, y, nb);
    scratch_release(engine, mark);
    if (!done) return nullptr;
    s64 count = words_length(product->words(), na + nb);
    product->count = count > 0 ? count : 1;
    u8 sign_a = a.number ? a.number->sign : a.packed->sign;
    u8 sign_b = b.number ? b.number->sign : b.packed->sign;
    product->sign = sign_a != sign_b ? '-' : '+';
    s32 fa = a.number ? fraction_digits(a.number) : a.packed->fraction;
    s32 fb = b.number ? fraction_digits(b.number) : b.packed->fraction;
    product->fraction = fa + fb;
    return product;
}

DecimalNumber* number_from_packed(Engine* engine, const PackedProduct* product) {
    return number_from_words(engine, product->words(), product->count, product->fraction,
                             product->sign, nullptr);
}

PackedProduct* packed_moved_to(Engine* engine, const PackedProduct* product, ArenaMark mark) {
    u64 size = sizeof(PackedProduct) + (u64)product->count * sizeof(u32);
    arena_rewind(engine->arena, mark);
    node_pool_drop(engine);
    // The copy starts at or below the product (which lies above the mark), so it can be
    // moved down in place; the copy's header goes below its data, where nothing of the
    // product's data lies.
    void* moved = engine_push(engine, size);
    if (!moved) return nullptr;
    ASSERT((const u8*)moved <= (const u8*)product);
    memmove(moved, product, size);
    return (PackedProduct*)moved;
}
