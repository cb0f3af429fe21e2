// Word arrays (base 10^9): comparison, sums and differences, schoolbook products, and the
// conversions from and to digit lists.
#include "calc/words.h"

const u32 powers_of_ten[WORD_DIGITS + 1] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
};

int words_compare(const u32* a, s64 na, const u32* b, s64 nb) {
    na = words_length(a, na);
    nb = words_length(b, nb);
    if (na != nb) return na > nb ? 1 : -1;
    for (s64 i = na - 1; i >= 0; i--) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

u32 words_add(u32* a, s64 na, const u32* b, s64 nb) {
    u32 carry = 0;
    s64 i = 0;
    for (; i < nb; i++) {
        u32 v = a[i] + b[i] + carry;
        carry = v >= WORD_BASE;
        a[i] = carry ? v - WORD_BASE : v;
    }
    for (; carry && i < na; i++) {
        u32 v = a[i] + 1;
        carry = v == WORD_BASE;
        a[i] = carry ? 0 : v;
    }
    return carry;
}

u32 words_sub(u32* a, s64 na, const u32* b, s64 nb) {
    u32 borrow = 0;
    s64 i = 0;
    for (; i < nb; i++) {
        u32 v = b[i] + borrow;
        borrow = a[i] < v;
        a[i] = borrow ? a[i] + WORD_BASE - v : a[i] - v;
    }
    for (; borrow && i < na; i++) {
        borrow = a[i] == 0;
        a[i] = borrow ? WORD_BASE - 1 : a[i] - 1;
    }
    return borrow;
}

u32 words_mul_small(u32* out, const u32* a, s64 n, u32 m) {
    u64 carry = 0;
    for (s64 i = 0; i < n; i++) {
        u64 t = (u64)a[i] * m + carry;
        carry = t / WORD_BASE;
        out[i] = (u32)(t - carry * WORD_BASE);
    }
    return (u32)carry;
}

// Rows of the shorter operand are added into 64-bit columns without carrying; a column takes
// ROWS_PER_CARRY products of at most (10^9 - 1)^2 on top of a carried-out value below 10^9 and
// stays below 2^64, so carries are propagated once per ROWS_PER_CARRY rows.
enum { ROWS_PER_CARRY = 17 };

bool words_mul_schoolbook(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb) {
    words_longer_first(&a, &na, &b, &nb);
    ArenaMark mark = scratch_mark(engine);
    u64* columns = (u64*)engine_push(engine, (u64)(na + nb) * sizeof(u64));
    if (!columns) return false;
    for (s64 i = 0; i < na + nb; i++) columns[i] = 0;
    u64 steps = 0;
    for (s64 first = 0; first < nb; first += ROWS_PER_CARRY) {
        s64 last = first + ROWS_PER_CARRY < nb ? first + ROWS_PER_CARRY : nb;
        for (s64 i = first; i < last; i++) {
            u64 m = b[i];
            u64* column = columns + i;
            for (s64 j = 0; j < na; j++) column[j] += m * a[j];
        }
        // Carry through the columns these rows reached; the rows so far make a number of
        // last + na words, so nothing is carried out of the top one.
        u64 carry = 0;
        for (s64 k = first; k < last + na; k++) {
            u64 t = columns[k] + carry;
            carry = t / WORD_BASE;
            columns[k] = t - carry * WORD_BASE;
        }
        steps += (u64)((last - first) * na);
        if (steps >= (u64)POLL_STEPS * 64) {
            steps = 0;
            if (engine_cancelled(engine)) return false;
        }
    }
    for (s64 i = 0; i < na + nb; i++) out[i] = (u32)columns[i];
    scratch_release(engine, mark);
    return true;
}

bool words_mul(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb) {
    s64 shorter = na < nb ? na : nb;
    if (shorter == 0) {
        for (s64 i = 0; i < na + nb; i++) out[i] = 0;
        return true;
    }
    s64 longer = na < nb ? nb : na;
    // A factor at least LONG_FACTOR_RATIO times the other goes in pieces, each transformed
    // with the shorter one at twice its length rounded up to a power of two. From 513 words
    // those transforms are 2,048 long and three quarters full, and beat word rows: by a
    // 1,000,000-digit factor, 512 words take 20.8 ms by rows and 21.5 ms by transforms, 513
    // words 19.9 and 15.5 ms (BM_unbalanced_product_*). Two factors of one length may leave
    // their one transform almost half empty, so rows last longer there.
    bool transform = shorter >= engine->ntt_from_words ||
                     (longer >= LONG_FACTOR_RATIO * shorter && shorter >= engine->ntt_long_from_words);
    if (!transform) return words_mul_schoolbook(engine, out, a, na, b, nb);
    return words_mul_ntt(engine, out, a, na, b, nb);
}

s64 words_from_number(Engine* engine, const DecimalNumber* number, u32* out) {
    s64 count = 0;
    u32 word = 0;
    int digit = 0;
    for (const DigitNode* node = number->tail; node; node = node->prev) {
        if (node->value == DECIMAL_POINT) continue;
        word += node->value * powers_of_ten[digit];
        if (++digit == WORD_DIGITS) {
            out[count++] = word;
            word = 0;
            digit = 0;
            if ((count & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return -1;
        }
    }
    if (digit) out[count++] = word;
    return count;
}

s64 words_digit_count(const u32* a, s64 n) {
    n = words_length(a, n);
    if (n == 0) return 1;
    s64 digits = (n - 1) * WORD_DIGITS;
    u32 top = a[n - 1];
    while (top) {
        digits++;
        top /= 10;
    }
    return digits;
}

// A new number from a word array: its digits with f of them after the point, as many zeros in
// front as it takes to have one before the point, and no other zeros in front. Its nodes come
// from the recycled chain (linked by next) while that lasts.
DecimalNumber* number_from_words(Engine* engine, const u32* w, s64 n, s32 f, u8 sign,
                                        DigitNode* recycled) {
    n = words_length(w, n);
    s64 significant = n ? words_digit_count(w, n) : 0;
    s64 total = significant > f + 1 ? significant : f + 1;
    DecimalNumber* number = number_new(engine, sign);
    if (!number) return nullptr;
    s32 position = -(s32)(total - f);
    auto append = [&](u8 value) -> bool {
        DigitNode* node = node_reuse(engine, &recycled);
        return node && link_node_tail(number, node, value, position++);
    };
    auto emit = [&](u8 digit) -> bool {
        if (position == 0 && f > 0 && !append(DECIMAL_POINT)) return false;
        return append(digit);
    };
    for (s64 i = significant; i < total; i++) {
        if (!emit(0)) return nullptr;
    }
    for (s64 i = n - 1; i >= 0; i--) {
        if ((i & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return nullptr;
        u8 digits[WORD_DIGITS];
        u32 word = w[i];
        for (int j = WORD_DIGITS - 1; j >= 0; j--) {
            digits[j] = (u8)(word % 10);
            word /= 10;
        }
        int first = 0;
        if (i == n - 1) {
            while (first < WORD_DIGITS - 1 && digits[first] == 0) first++;
        }
        for (int j = first; j < WORD_DIGITS; j++) {
            if (!emit(digits[j])) return nullptr;
        }
    }
    return number;
}
