// The fast quotients: by a divisor that fits in a machine word, and by any divisor in blocks
// through its reciprocal. Both give exactly the digits of the long division (the truncated
// quotient of 1 + precision significant digits, or fewer where the long division comes out
// exactly and stops), which the differential tests check against it.
#include "calc/division.h"

//~ Reading the dividend and building the quotient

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

// The quotient as its digits come, appended at the tail. Nodes of numbers the division has
// used up (the divisor's, once it is packed into words) are taken before new ones.
struct QuotientBuilder {
    DecimalNumber* number;
    s64 count;
    s64 last_nonzero;   // 1-based index of the last non-zero digit, 0 while there is none
    DigitNode* recycled;
};

static bool builder_start(Engine* engine, QuotientBuilder* q, const DivisionOperands* d,
                          DigitNode* recycled) {
    q->number = number_new(engine, d->sign);
    q->count = 0;
    q->last_nonzero = 0;
    q->recycled = recycled;
    return q->number != nullptr;
}

static inline bool builder_push(Engine* engine, QuotientBuilder* q, u8 digit) {
    DigitNode* node = node_reuse(engine, &q->recycled);
    if (!node) return false;
    link_node_tail(q->number, node, digit, 0);
    q->count++;
    if (digit) q->last_nonzero = q->count;
    return true;
}

// The long division stops at the first digit after which the remainder is zero and every
// non-zero dividend digit has come down; from there on it would only make zeros. Called once
// that holds after the digits made so far: cuts them to where the long division stopped.
static void builder_stop_exact(QuotientBuilder* q, const DivisionOperands* d, s64 first_brought) {
    s64 keep = d->last_nonzero - first_brought + 1;   // digits until the last one came down
    if (keep < 1) keep = 1;
    if (keep < q->last_nonzero) keep = q->last_nonzero;
    DigitNode* tail = q->number->tail;
    for (s64 i = keep; i < q->count; i++) tail = tail->prev;
    tail->next = nullptr;
    q->number->tail = tail;
    q->count = keep;
}

static void publish_progress(Engine* engine, s64 done, s64 goal) {
    if (!engine->control) return;
    engine->control->digits_done.store(done, std::memory_order_relaxed);
    engine->control->digits_goal.store(goal, std::memory_order_relaxed);
}

// Where a quotient starts once the dividend digits before its first digit are down: how many
// of them there are, the first digit's place and the most digits the quotient gets.
struct QuotientPlan {
    s64 first_brought;   // dividend digits the first quotient digit uses
    s64 brought;         // dividend digits down so far
    s64 exponent;
    s64 goal;            // 1 + the precision's digits
};

static bool quotient_begin(Engine* engine, const DivisionOperands* d, bool integer_only,
                           s64 first_brought, QuotientPlan* plan, QuotientBuilder* q) {
    plan->first_brought = first_brought;
    plan->brought = first_brought - 1;
    plan->exponent = first_digit_exponent(d, first_brought);
    plan->goal = 1 + digits_wanted(engine, plan->exponent, integer_only);
    if (!builder_start(engine, q, d, d->b.head)) return false;
    publish_progress(engine, 0, plan->goal);
    return true;
}

static void builder_finish(const QuotientBuilder* q, s64 exponent, QuotientDigits* out) {
    *out = QuotientDigits{q->number, q->count - 1, exponent};
}

//~ Short divisors

bool short_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                    QuotientDigits* out) {
    u64 divisor = 0;
    for (const DigitNode* node = d->b.head; node; node = node->next) divisor = divisor * 10 + node->value;
    s64 length_b = d->b.length;

    // The first quotient digit uses length_b dividend digits, or one more when those are
    // below the divisor; r holds the digits before the one that makes it.
    DigitReader reader = {d->a_first};
    u64 r = 0;
    for (s64 i = 0; i + 1 < length_b; i++) r = r * 10 + read_digit(&reader);
    DigitReader peek = reader;
    u64 top = r * 10 + read_digit(&peek);
    s64 first_brought = length_b;
    if (top < divisor) {
        r = top;
        reader = peek;
        first_brought++;
    }
    QuotientPlan plan;
    QuotientBuilder q;
    if (!quotient_begin(engine, d, integer_only, first_brought, &plan, &q)) return false;
    s64 brought = plan.brought;
    s64 goal = plan.goal;
    u64 polled = 0;
    while (q.count < goal) {
        int k = goal - q.count < WORD_DIGITS ? (int)(goal - q.count) : WORD_DIGITS;
        u64 chunk = 0;
        for (int j = 0; j < k; j++) chunk = chunk * 10 + read_digit(&reader);
        brought += k;
        // r < divisor, so the k digits of the chunk's quotient are one division.
        u64 digits;
        if (divisor < WORD_BASE) {
            u64 x = r * powers_of_ten[k] + chunk;
            digits = x / divisor;
            r = x - digits * divisor;
        } else {
            unsigned __int128 x = (unsigned __int128)r * powers_of_ten[k] + chunk;
            digits = (u64)(x / divisor);
            r = (u64)(x - (unsigned __int128)digits * divisor);
        }
        u8 text[WORD_DIGITS];
        for (int j = k - 1; j >= 0; j--) {
            u64 next = digits / 10;
            text[j] = (u8)(digits - next * 10);
            digits = next;
        }
        for (int j = 0; j < k; j++) {
            if (!builder_push(engine, &q, text[j])) return false;
        }
        if (r == 0 && brought >= d->last_nonzero) {
            builder_stop_exact(&q, d, first_brought);
            break;
        }
        polled += (u64)k;
        if (polled >= POLL_STEPS) {
            polled = 0;
            if (engine_cancelled(engine)) return false;
            publish_progress(engine, q.count, goal);
        }
    }
    publish_progress(engine, 0, 0);
    builder_finish(&q, plan.exponent, out);
    return true;
}

//~ The reciprocal

// Compares a[0 .. n) with 10^(9 k).
static int compare_with_power(const u32* a, s64 n, s64 k) {
    n = words_length(a, n);
    if (n != k + 1) return n > k + 1 ? 1 : -1;
    if (a[k] != 1) return a[k] > 1 ? 1 : -1;
    return words_length(a, k) ? 1 : 0;
}

static const u32 word_one = 1;

// Newton's iteration from the reciprocal of the top half: with x0 the half's reciprocal
// moved up, x1 = x0 + x0 (B - d x0) / B for B = 10^(18 n) roughly doubles the correct words;
// a last correction against d x1 makes it exactly the floor (d's top word at least half the
// base keeps x1 within a few units of it).
bool words_reciprocal(Engine* engine, const u32* d, s64 n, u32* v) {
    const u64 base = WORD_BASE;
    if (n == 1) {
        u64 x = base * base / d[0];
        v[0] = (u32)(x % base);
        v[1] = (u32)(x / base);
        return true;
    }
    if (n == 2) {
        u64 divisor = d[1] * base + d[0];
        unsigned __int128 x = (unsigned __int128)(base * base) * (base * base) / divisor;
        v[0] = (u32)(x % base);
        x /= base;
        v[1] = (u32)(x % base);
        v[2] = (u32)(x / base);
        return true;
    }
    s64 l = (n + 1) / 2;   // the top l words give the first approximation
    s64 s = n - l;
    ArenaMark mark = scratch_mark(engine);
    bool done = false;
    do {
        u32* half = words_push(engine, l + 1);
        if (!half || !words_reciprocal(engine, d + s, l, half)) break;
        // x0 = half x 10^(9 s), in v.
        for (s64 i = 0; i < s; i++) v[i] = 0;
        for (s64 i = 0; i <= l; i++) v[s + i] = half[i];
        // d x0 = (d x half) x 10^(9 s): compare d x half with 10^(9 (n + l)).
        s64 np = n + l + 1;
        u32* p = words_push(engine, np);
        if (!p || !words_mul(engine, p, d, n, half, l + 1)) break;
        int side = compare_with_power(p, np, n + l);
        // e = |10^(9 (n + l)) - d x half|, the error of x0 scaled down by 10^(9 s).
        u32* e = words_push(engine, np);
        if (!e) break;
        if (side <= 0) {
            for (s64 i = 0; i < np; i++) e[i] = i == n + l ? 1 : 0;
            words_sub(e, np, p, np);
        } else {
            for (s64 i = 0; i < np; i++) e[i] = p[i];
            words_sub(e + n + l, 1, &word_one, 1);
        }
        // The step x0 e' / B with e' = e x 10^(9 s) is half x e / 10^(18 l).
        s64 ne = words_length(e, np);
        if (ne > 0) {
            u32* t = words_push(engine, l + 1 + ne);
            if (!t || !words_mul(engine, t, half, l + 1, e, ne)) break;
            s64 nt = l + 1 + ne;
            if (nt > 2 * l) {
                const u32* step = t + 2 * l;
                s64 nstep = words_length(step, nt - 2 * l);
                if (side <= 0) words_add(v, n + 1, step, nstep);
                else words_sub(v, n + 1, step, nstep);
            }
            if (side > 0) words_sub(v, n + 1, &word_one, 1);
        }
        // Exactly the floor: 0 <= B - d v < d.
        s64 nr = 2 * n + 1;
        u32* r = words_push(engine, nr + 1);
        if (!r || !words_mul(engine, r, d, n, v, n + 1)) break;   // r = d v for now
        u64 steps = 0;
        while (compare_with_power(r, nr, 2 * n) > 0) {
            words_sub(v, n + 1, &word_one, 1);
            words_sub(r, nr, d, n);
            if (++steps % 64 == 0 && engine_cancelled(engine)) break;
        }
        u32* rest = words_push(engine, nr);
        if (!rest || engine->cancelled) break;
        for (s64 i = 0; i < nr; i++) rest[i] = i == 2 * n ? 1 : 0;
        words_sub(rest, nr, r, nr);
        while (words_compare(rest, nr, d, n) >= 0) {
            words_add(v, n + 1, &word_one, 1);
            words_sub(rest, nr, d, n);
            if (++steps % 64 == 0 && engine_cancelled(engine)) break;
        }
        done = !engine->cancelled;
    } while (false);
    scratch_release(engine, mark);
    return done;
}

//~ Blocks

// out[0 .. words) from count decimal digits, most significant first, zeros above them.
static void words_from_digits(const u8* digits, s64 count, u32* out, s64 words) {
    for (s64 i = 0; i < words; i++) out[i] = 0;
    s64 word = 0;
    int place = 0;
    for (s64 i = count - 1; i >= 0; i--) {
        out[word] += digits[i] * powers_of_ten[place];
        if (++place == WORD_DIGITS) {
            place = 0;
            word++;
        }
    }
}

bool block_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                    QuotientDigits* out) {
    s64 length_b = d->b.length;
    s64 n = (length_b + WORD_DIGITS - 1) / WORD_DIGITS;
    s64 block = n * WORD_DIGITS;   // quotient digits per block: 10^block = 10^(9 n)

    // Kept through the loop: the divisor, its scaled reciprocal, the block's dividend
    // (low n words: the digits brought down; high n words: the remainder), its quotient and a
    // row of digits.
    u32* divisor = words_push(engine, n);
    u32* w = words_push(engine, n + 2);
    u32* dividend = words_push(engine, 2 * n);
    u32* q = words_push(engine, n + 1);
    u8* digits = (u8*)engine_push(engine, (u64)block);
    if (!divisor || !w || !dividend || !q || !digits) return false;
    DecimalNumber run = {d->b.head, d->b.tail, '+'};
    words_from_number(&run, divisor);

    // w = f x floor(10^(18 n) / (f x divisor)), with f scaling the divisor's top word to at
    // least half the base. Then for any x < divisor x 10^(9 n), floor(x w / 10^(18 n)) is
    // floor(x / divisor) or one less.
    {
        ArenaMark mark = scratch_mark(engine);
        u32 f = WORD_BASE / (divisor[n - 1] + 1);
        u32* scaled = words_push(engine, n);
        u32* v = words_push(engine, n + 1);
        bool made = scaled && v;
        if (made) {
            words_mul_small(scaled, divisor, n, f);
            made = words_reciprocal(engine, scaled, n, v);
        }
        if (made) w[n + 1] = words_mul_small(w, v, n + 1, f);
        scratch_release(engine, mark);
        if (!made) return false;
    }

    // The first quotient digit uses length_b dividend digits, or one more when those are
    // below the divisor; the digits before the one that makes it start the remainder.
    DigitReader reader = {d->a_first};
    for (s64 i = 0; i + 1 < length_b; i++) digits[i] = read_digit(&reader);
    DigitReader peek = reader;
    digits[length_b - 1] = read_digit(&peek);
    words_from_digits(digits, length_b, dividend + n, n);
    s64 first_brought = length_b;
    if (words_compare(dividend + n, n, divisor, n) < 0) {
        reader = peek;
        first_brought++;
    } else {
        words_from_digits(digits, length_b - 1, dividend + n, n);
    }
    QuotientPlan plan;
    QuotientBuilder built;
    if (!quotient_begin(engine, d, integer_only, first_brought, &plan, &built)) return false;
    s64 brought = plan.brought;
    s64 goal = plan.goal;
    while (built.count < goal) {
        // This block's digits, the last one cut short by the precision and padded with zeros:
        // its first k quotient digits are those of the shorter block.
        s64 k = goal - built.count < block ? goal - built.count : block;
        for (s64 i = 0; i < k; i++) digits[i] = read_digit(&reader);
        for (s64 i = k; i < block; i++) digits[i] = 0;
        brought += k;
        words_from_digits(digits, block, dividend, n);

        ArenaMark mark = scratch_mark(engine);
        u32* t = words_push(engine, 3 * n + 2);
        u32* p = words_push(engine, 2 * n);
        bool made = t && p && words_mul(engine, t, dividend, 2 * n, w, n + 2);
        if (made) {
            for (s64 i = 0; i < n; i++) q[i] = t[2 * n + i];
            q[n] = 0;
            made = words_mul(engine, p, q, n, divisor, n);
        }
        if (made) {
            // dividend - q x divisor is below twice the divisor.
            words_sub(dividend, 2 * n, p, 2 * n);
            if (words_compare(dividend, 2 * n, divisor, n) >= 0) {
                words_sub(dividend, 2 * n, divisor, n);
                words_add(q, n + 1, &word_one, 1);
            }
        }
        scratch_release(engine, mark);
        if (!made) return false;
        // The remainder (below the divisor, so n words) moves up for the next block.
        bool remainder_zero = words_length(dividend, n) == 0;
        for (s64 i = 0; i < n; i++) dividend[n + i] = dividend[i];

        for (s64 i = n - 1; i >= 0; i--) {
            u32 word = q[i];
            u8* place = digits + (n - 1 - i) * WORD_DIGITS;
            for (int j = WORD_DIGITS - 1; j >= 0; j--) {
                place[j] = (u8)(word % 10);
                word /= 10;
            }
        }
        bool padding_zero = true;
        for (s64 i = k; i < block; i++) padding_zero = padding_zero && digits[i] == 0;
        for (s64 i = 0; i < k; i++) {
            if (!builder_push(engine, &built, digits[i])) return false;
        }
        if (remainder_zero && padding_zero && brought >= d->last_nonzero) {
            builder_stop_exact(&built, d, first_brought);
            break;
        }
        if (engine_cancelled(engine)) return false;
        publish_progress(engine, built.count, goal);
    }
    publish_progress(engine, 0, 0);
    builder_finish(&built, plan.exponent, out);
    return true;
}
