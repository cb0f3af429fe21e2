// Quotients and remainders of decimal numbers. The division's operands are read as digit
// strings; one of four paths makes the quotient's digits: the long division digit by digit,
// machine words for divisors that fit in 64 bits, blocks through the divisor's reciprocal for
// long quotients, and the divisor's leading words for quotients much shorter than their
// divisors (see divide for which one runs). The fast paths give exactly the digits of the long
// division (the truncated quotient of 1 + precision significant digits, or fewer where the
// long division comes out exactly and stops), which the differential tests check against it.
// The remainder is the dividend less the quotient's integer part times the divisor, on packed
// words: from what the quotient's path leaves when it keeps that as words, else with one
// product.
//
// Why at most two corrections make a block's quotient exact: with the divisor D of n words,
// the base b = 10^9 and B = b^(2 n), f = floor(b / (D's top word + 1)) scales D so that f D has
// its top word at least b / 2 and still n words (f D < b^n), and w = f floor(B / (f D)) then
// lies in (B / D - f, B / D]. A block's dividend x is the remainder so far (below D) followed
// by at most n words of new digits, so x < D b^n. Only x's top words take part: x' =
// floor(x / b^s) with s = n - 2 (0 for divisors of one or two words), and q = floor(x' b^s w /
// B). From above, x' b^s <= x and w <= B / D, so q <= x / D. From below, x' b^s > x - b^s,
// so x' b^s w / B > (x - b^s) (1 / D - f / B) > x / D - b^s / D - x f / B, where b^s / D <=
// 1 / b (D >= b^(n - 1)) and x f / B < D f / b^n < 1. So q is floor(x / D), one less or (rarely)
// two less: x - q D is below 3 D, and at most two subtractions of D end the block. With s = 0
// the b^s / D term is gone and one correction is the most. The reciprocal itself is exact
// (words_reciprocal ends by correcting it against D), and the tests force blocks whose
// quotients end in runs of nines, where q is most often short.
//
// Why one correction makes a short quotient from the divisor's leading words exact: the
// quotient Q = floor(x / D) has g digits, so x < 10^g D. Leave out D's low s words: D' =
// floor(D / b^s) has t words (so D' >= b^(t - 1)), x' = floor(x / b^s), and the estimate is
// Q' = floor(x' / D'). From below: Q D' b^s <= Q D <= x < (x' + 1) b^s, so Q D' <= x' and
// Q <= Q'. From above: x' / D' - x / D <= x' / D' - x' / (D' + 1) = x' / (D' (D' + 1)), and
// x' <= x / b^s < 10^g (D' + 1), so the difference is below 10^g / D' <= 10^g / b^(t - 1).
// With t = ceil(g / 9) + 2 words that is below 10^-9, so Q' < x / D + 1 and Q' is Q or Q + 1:
// x - Q' D, one product with the whole divisor, is negative only in the second case, and
// adding D back once ends it. The tests make dividends d q + r with r = 0, 1 and d - 1.
#include "calc/division.h"

//~ The operands

// Digits from node to the number's tail, the point not counted, read off the positions
// (the node is a digit).
static s64 digits_from(const DigitNode* node, s32 fraction) {
    return node->position < 0 ? (s64)fraction - node->position : (s64)fraction - node->position + 1;
}

// False when either operand is zero (no nodes are changed then). The lengths come from the
// positions, so only the zeros at either end and the shorter side of the divisor's point are
// walked: a division of long operands does not pay for two more passes over both.
static bool division_operands(DecimalNumber* a, DecimalNumber* b, DivisionOperands* out) {
    out->sign = a->sign != b->sign ? '-' : '+';
    out->scale_a = fraction_digits(a);
    out->scale_b = fraction_digits(b);

    DigitNode* source = a->head;
    while (source && (source->value == 0 || source->value == DECIMAL_POINT)) source = source->next;
    DigitNode* head_b = b->head;
    while (head_b && (head_b->value == 0 || head_b->value == DECIMAL_POINT)) head_b = head_b->next;
    if (!source || !head_b) return false;
    out->a_first = source;
    out->length_a = digits_from(source, (s32)out->scale_a);
    s64 trailing = 0;
    for (const DigitNode* node = a->tail; node->value == 0 || node->value == DECIMAL_POINT; node = node->prev) {
        if (node->value == 0) trailing++;
    }
    out->last_nonzero = out->length_a - trailing;

    // The divisor's point, when it has one after its first significant digit, leaves the list.
    if (out->scale_b > 0 && head_b->position < 0) {
        DigitNode* point;
        if (out->scale_b <= -head_b->position) {
            point = b->tail;
            for (s64 i = 0; i < out->scale_b; i++) point = point->prev;
        } else {
            point = head_b;
            for (s32 i = head_b->position; i < 0; i++) point = point->next;
        }
        ASSERT(point->value == DECIMAL_POINT);
        point->prev->next = point->next;
        point->next->prev = point->prev;
    }
    head_b->prev = nullptr;
    out->b = DigitRun{head_b, b->tail, digits_from(head_b, (s32)out->scale_b)};
#if TALLYWICK_ASSERTS
    // The positions say what a walk would find.
    s64 length_a = 0, last_nonzero = 0, length_b = 0;
    for (const DigitNode* node = source; node; node = node->next) {
        if (node->value == DECIMAL_POINT) continue;
        length_a++;
        if (node->value != 0) last_nonzero = length_a;
    }
    for (const DigitNode* node = head_b; node; node = node->next) {
        ASSERT(node->value != DECIMAL_POINT);
        length_b++;
    }
    ASSERT(length_a == out->length_a && last_nonzero == out->last_nonzero && length_b == out->b.length);
#endif
    return true;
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

//~ Building the quotient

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
    *out = QuotientDigits{q->number, q->count - 1, exponent, nullptr, 0};
}

//~ Long division

static int run_compare(const DigitRun* x, const DigitRun* y) {
    if (x->length != y->length) return x->length > y->length ? 1 : -1;
    const DigitNode* b = y->head;
    for (const DigitNode* a = x->head; a; a = a->next, b = b->next) {
        if (a->value != b->value) return a->value > b->value ? 1 : -1;
    }
    return 0;
}

// The working remainder of a long division. Leading zeros that a subtraction leaves are
// unlinked onto a spare list and reused when the next digit comes down, so the remainder stays
// at most one digit longer than the divisor and costs no new node per quotient digit.
struct Remainder {
    DigitRun digits;
    DigitNode* spare;
};

static bool remainder_bring_down(Engine* engine, Remainder* r, u8 digit) {
    if (r->digits.length == 0 && digit == 0) return true;
    DigitNode* node = r->spare;
    if (node) r->spare = node->next;
    else if (!(node = node_alloc(engine))) return false;
    node->value = digit;
    node->position = 0;
    node->next = nullptr;
    node->prev = r->digits.tail;
    if (r->digits.tail) r->digits.tail->next = node;
    else r->digits.head = node;
    r->digits.tail = node;
    r->digits.length++;
    return true;
}

// r -= m, needs r >= m.
static void remainder_subtract(Remainder* r, const DigitRun* m) {
    DigitNode* x = r->digits.tail;
    int borrow = 0;
    for (const DigitNode* y = m->tail; y; y = y->prev, x = x->prev) {
        int d = (int)x->value - (int)y->value - borrow;
        borrow = d < 0;
        x->value = (u8)(borrow ? d + 10 : d);
    }
    for (; borrow; x = x->prev) {
        if (x->value == 0) {
            x->value = 9;
        } else {
            x->value--;
            borrow = 0;
        }
    }
    DigitNode* head = r->digits.head;
    while (head && head->value == 0) {
        DigitNode* zero = head;
        head = zero->next;
        zero->next = r->spare;
        r->spare = zero;
        r->digits.length--;
    }
    r->digits.head = head;
    if (head) head->prev = nullptr;
    else r->digits.tail = nullptr;
}

// sum = x + y as a new run.
static bool run_add(Engine* engine, DigitRun* sum, const DigitRun* x, const DigitRun* y) {
    DecimalNumber list = {};
    const DigitNode* a = x->tail;
    const DigitNode* b = y->tail;
    u8 carry = 0;
    s64 length = 0;
    while (a || b || carry) {
        u8 v = (u8)((a ? a->value : 0) + (b ? b->value : 0) + carry);
        carry = v > 9;
        if (!link_head(engine, &list, carry ? (u8)(v - 10) : v, 0)) return false;
        length++;
        if (a) a = a->prev;
        if (b) b = b->prev;
    }
    *sum = DigitRun{list.head, list.tail, length};
    return true;
}

// Long division of the digit strings. The dividend's digits come down one at a time (zeros
// once they run out) into a remainder below ten times the divisor; each quotient digit is the
// largest d with d x divisor <= remainder, found among the divisor's nine multiples (made
// once) and taken off with one subtraction the divisor's length long. The digits, and where
// the division stops, are those of the repeated-subtraction division of both operands scaled
// to N.0 with the divisor aligned under the dividend.
static bool long_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                          QuotientDigits* out) {
    DigitRun multiples[10];   // multiples[k] = k x divisor, for k = 1 .. 9
    multiples[1] = d->b;
    for (int k = 2; k <= 9; k++) {
        if (!run_add(engine, &multiples[k], &multiples[k - 1], &multiples[1])) return false;
    }
    s64 length_b = d->b.length;

    DigitNode* source = d->a_first;
    Remainder r = {};
    s64 brought = 0;
    auto bring_down = [&]() -> bool {
        if (source && source->value == DECIMAL_POINT) source = source->next;
        u8 digit = 0;
        if (source) {
            digit = source->value;
            source = source->next;
        }
        brought++;
        return remainder_bring_down(engine, &r, digit);
    };

    // The first quotient digit uses as many dividend digits as the divisor has, or one more.
    for (s64 i = 0; i < length_b; i++) {
        if (!bring_down()) return false;
    }
    if (run_compare(&r.digits, &multiples[1]) < 0 && !bring_down()) return false;
    s64 exponent = first_digit_exponent(d, brought);
    s64 precision = digits_wanted(engine, exponent, integer_only);

    DecimalNumber* quotient = number_new(engine, d->sign);
    if (!quotient) return false;
    EvalControl* control = engine->control;
    if (control) control->digits_goal.store(1 + precision, std::memory_order_relaxed);
    // The divisor's first digits (at most eight) estimate each quotient digit from the
    // remainder's first digits; comparisons with the multiples then settle it.
    s64 top_digits = length_b < 8 ? length_b : 8;
    u32 top_b = 0;
    {
        const DigitNode* node = multiples[1].head;
        for (s64 i = 0; i < top_digits; i++, node = node->next) top_b = top_b * 10 + node->value;
    }
    // Each digit costs about length_b steps; poll about every POLL_STEPS of them.
    s64 poll_every = length_b >= POLL_STEPS ? 1 : POLL_STEPS / length_b;
    s64 further = 0;   // digits after the first
    for (;;) {
        // Largest k with multiples[k] <= r (0 when r is below the divisor).
        int k = 0;
        if (r.digits.length >= length_b) {
            s64 take = top_digits + (r.digits.length - length_b);   // one more when r is longer
            u32 top_r = 0;
            const DigitNode* node = r.digits.head;
            for (s64 i = 0; i < take; i++, node = node->next) top_r = top_r * 10 + node->value;
            u32 estimate = top_r / top_b;
            k = estimate > 9 ? 9 : (int)estimate;
            // With the whole divisor in top_b the estimate is exact.
            if (length_b > top_digits) {
                while (k > 0 && run_compare(&r.digits, &multiples[k]) < 0) k--;
                while (k < 9 && run_compare(&r.digits, &multiples[k + 1]) >= 0) k++;
            }
        }
        if (k > 0) remainder_subtract(&r, &multiples[k]);
        if (!link_tail(engine, quotient, (u8)k, 0)) return false;
        bool exact = r.digits.length == 0 && brought >= d->last_nonzero;
        if (exact || further >= precision) break;
        if (!bring_down()) return false;
        further++;
        if (further % poll_every == 0) {
            if (engine_cancelled(engine)) return false;
            if (control) control->digits_done.store(further, std::memory_order_relaxed);
        }
    }
    if (control) {
        control->digits_done.store(0, std::memory_order_relaxed);
        control->digits_goal.store(0, std::memory_order_relaxed);
    }
    *out = QuotientDigits{quotient, further, exponent, nullptr, 0};
    return true;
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
    u32* rest = words_push(engine, 2);
    if (!rest) return false;
    rest[0] = (u32)(r % WORD_BASE);
    rest[1] = (u32)(r / WORD_BASE);
    publish_progress(engine, 0, 0);
    builder_finish(&q, plan.exponent, out);
    out->remainder = rest;
    out->remainder_words = 2;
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

// v = floor(B / d) for B = 10^(18 n), from a v within a few units of it, through d v modulo
// M = 10^(9 L) - 1 (L from wrapped_length for n + 1): the error B - d v is below 10^(9 (n + 2))
// either way, far below M / 2, so its residue says both its size and its sign.
static bool reciprocal_correct_wrapped(Engine* engine, const u32* d, s64 n, u32* v, s64 L) {
    ArenaMark mark = scratch_mark(engine);
    u32* p = words_push(engine, L);
    u32* e = words_push(engine, L);
    bool made = p && e && words_mul_wrapped(engine, p, d, n, v, n + 1, L);
    if (made) {
        // B is 10^(9 (2 n mod L)) modulo M; e = B - d v modulo M.
        for (s64 i = 0; i < L; i++) e[i] = 0;
        e[(2 * n) % L] = 1;
        if (words_compare(e, L, p, L) >= 0) {
            words_sub(e, L, p, L);
        } else {
            for (s64 i = 0; i < L; i++) p[i] = WORD_BASE - 1 - p[i];
            words_add(e, L, p, L);
        }
        u64 steps = 0;
        if (words_length(e, L) > n + 2) {
            // Negative: M - e = d v - B, which each step down of v lessens by d.
            for (s64 i = 0; i < L; i++) e[i] = WORD_BASE - 1 - e[i];
            while (words_length(e, L) > 0) {
                words_sub(v, n + 1, &word_one, 1);
                if (words_compare(e, L, d, n) < 0) {
                    // B - d v = d - e now.
                    for (s64 i = 0; i < L; i++) p[i] = i < n ? d[i] : 0;
                    words_sub(p, L, e, L);
                    for (s64 i = 0; i < L; i++) e[i] = p[i];
                    break;
                }
                words_sub(e, L, d, n);
                if (++steps % 64 == 0 && engine_cancelled(engine)) break;
            }
        }
        while (!engine->cancelled && words_compare(e, L, d, n) >= 0) {
            words_add(v, n + 1, &word_one, 1);
            words_sub(e, L, d, n);
            if (++steps % 64 == 0) engine_cancelled(engine);
        }
        made = !engine->cancelled;
    }
    scratch_release(engine, mark);
    return made;
}

// The last step of the reciprocal, with d v itself.
static bool reciprocal_correct_plain(Engine* engine, const u32* d, s64 n, u32* v) {
    ArenaMark mark = scratch_mark(engine);
    bool done = false;
    do {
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

bool words_reciprocal_correct(Engine* engine, const u32* d, s64 n, u32* v) {
    s64 L = wrapped_length(engine, n + 1, n, n + 1);
    return L ? reciprocal_correct_wrapped(engine, d, n, v, L) : reciprocal_correct_plain(engine, d, n, v);
}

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
        done = words_reciprocal_correct(engine, d, n, v);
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
    // (low n words: the digits brought down; high n words: the remainder), its quotient, the
    // remainder moved down, and a row of digits.
    u32* divisor = words_push(engine, n);
    u32* w = words_push(engine, n + 2);
    u32* dividend = words_push(engine, 2 * n);
    u32* q = words_push(engine, n + 1);
    u32* rest = words_push(engine, n + 1);
    u8* digits = (u8*)engine_push(engine, (u64)block);
    if (!divisor || !w || !dividend || !q || !rest || !digits) return false;
    DecimalNumber run = {d->b.head, d->b.tail, '+'};
    if (words_from_number(engine, &run, divisor) < 0) return false;

    // w = f x floor(10^(18 n) / (f x divisor)), with f scaling the divisor's top word to at
    // least half the base. Then for any x < divisor x 10^(9 n), floor(x w / 10^(18 n)) is
    // floor(x / divisor) or one less, and with x's low words left out at most two less (the
    // argument is at the top of this file).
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
        // This block's dividend: the remainder so far followed by the next k digits (a whole
        // block, or the last one cut short by the precision), below divisor x 10^k, so that
        // its quotient has k digits and what it leaves is the remainder after them.
        s64 k = goal - built.count < block ? goal - built.count : block;
        for (s64 i = 0; i < k; i++) digits[i] = read_digit(&reader);
        brought += k;
        for (s64 i = 0; i < n; i++) rest[i] = dividend[n + i];
        rest[n] = words_mul_small(rest, rest, n, powers_of_ten[k % WORD_DIGITS]);
        words_from_digits(digits, k, dividend, 2 * n);
        s64 low = k / WORD_DIGITS;
        s64 nrest = words_length(rest, n + 1);
        ASSERT(nrest <= 2 * n - low);
        words_add(dividend + low, 2 * n - low, rest, nrest);

        // The estimate from the dividend's top n + 2 words only: a product half as long as
        // the whole dividend's, at most one more correction (see the top of the file).
        ArenaMark mark = scratch_mark(engine);
        s64 dropped = n > 2 ? n - 2 : 0;
        s64 nx = 2 * n - dropped;
        u32* t = words_push(engine, nx + n + 2);
        u32* p = words_push(engine, 2 * n);
        bool made = t && p && words_mul(engine, t, dividend + dropped, nx, w, n + 2);
        // dividend - q x divisor is below three times the divisor, so below 10^(9 (n + 1)):
        // a product modulo 10^(9 L) - 1 with L about n gives it, where it pays.
        s64 L = wrapped_length(engine, n, n, n);
        if (made) {
            for (s64 i = 0; i < n; i++) q[i] = t[nx + i];
            q[n] = 0;
            if (L) {
                made = words_sub_product_wrapped(engine, dividend, 2 * n, q, n, divisor, n, L);
            } else {
                made = words_mul(engine, p, q, n, divisor, n);
                if (made) words_sub(dividend, 2 * n, p, 2 * n);
            }
        }
        if (made) {
            for (int i = 0; i < 2 && words_compare(dividend, 2 * n, divisor, n) >= 0; i++) {
                words_sub(dividend, 2 * n, divisor, n);
                words_add(q, n + 1, &word_one, 1);
            }
            ASSERT(words_compare(dividend, 2 * n, divisor, n) < 0);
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
        for (s64 i = block - k; i < block; i++) {
            if (!builder_push(engine, &built, digits[i])) return false;
        }
        if (remainder_zero && brought >= d->last_nonzero) {
            builder_stop_exact(&built, d, first_brought);
            break;
        }
        if (engine_cancelled(engine)) return false;
        publish_progress(engine, built.count, goal);
    }
    publish_progress(engine, 0, 0);
    builder_finish(&built, plan.exponent, out);
    out->remainder = dividend + n;
    out->remainder_words = n;
    return true;
}

//~ Short quotients of long divisors

// q[0 .. nu - nv] = floor(u / v) by schoolbook division of words (the divisor scaled so that
// its top word is at least half the base, each quotient word estimated from the top two words
// and corrected at most twice); u[0 .. nu) with nu >= nv, v[0 .. nv) with a non-zero top word.
// The scratch (nu + nv + 1 words) goes at the end; false when the arena runs out or the
// evaluation is cancelled.
static bool words_divide(Engine* engine, const u32* u, s64 nu, const u32* v, s64 nv, u32* q) {
    const u64 base = WORD_BASE;
    ArenaMark mark = scratch_mark(engine);
    u32* un = words_push(engine, nu + 1);
    u32* vn = words_push(engine, nv);
    if (!un || !vn) return false;
    u32 f = (u32)(base / ((u64)v[nv - 1] + 1));
    words_mul_small(vn, v, nv, f);
    un[nu] = words_mul_small(un, u, nu, f);
    u64 top = vn[nv - 1];
    u64 second = nv >= 2 ? vn[nv - 2] : 0;
    for (s64 j = nu - nv; j >= 0; j--) {
        u64 head = (u64)un[j + nv] * base + un[j + nv - 1];
        u64 qhat = head / top;
        u64 rhat = head - qhat * top;
        u64 next = nv >= 2 ? un[j + nv - 2] : 0;
        while (qhat >= base || qhat * second > rhat * base + next) {
            qhat--;
            rhat += top;
            if (rhat >= base) break;
        }
        // un[j .. j + nv] -= qhat x vn; a borrow out of the top means qhat was one too large.
        u64 carry = 0;
        s64 borrow = 0;
        for (s64 i = 0; i < nv; i++) {
            u64 p = qhat * vn[i] + carry;
            carry = p / base;
            s64 t = (s64)un[i + j] - (s64)(p - carry * base) - borrow;
            borrow = t < 0;
            un[i + j] = (u32)(borrow ? t + (s64)base : t);
        }
        s64 t = (s64)un[j + nv] - (s64)carry - borrow;
        un[j + nv] = (u32)(t < 0 ? t + (s64)base : t);
        if (t < 0) {
            qhat--;
            words_add(un + j, nv + 1, vn, nv);   // the carry out of the top cancels the borrow
        }
        q[j] = (u32)qhat;
        if ((j & 63) == 0 && engine_cancelled(engine)) break;
    }
    scratch_release(engine, mark);
    return !engine->cancelled;
}

// out[0 .. words) = the next count digits of the reader, most significant first, zeros above
// them. Polls the cancel flag; false when it is set.
static bool words_from_reader(Engine* engine, DigitReader* reader, s64 count, u32* out, s64 words) {
    for (s64 i = 0; i < words; i++) out[i] = 0;
    for (s64 i = 0; i < count; i++) {
        s64 place = count - 1 - i;
        out[place / WORD_DIGITS] += read_digit(reader) * powers_of_ten[place % WORD_DIGITS];
        if ((i & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return false;
    }
    return true;
}

// Is the dividend's first length_b digits' value below the divisor's? Both read from their
// first digits until they differ.
static bool prefix_below_divisor(Engine* engine, const DivisionOperands* d, bool* below) {
    DigitReader reader = {d->a_first};
    s64 i = 0;
    for (const DigitNode* node = d->b.head; node; node = node->next, i++) {
        u8 digit = read_digit(&reader);
        if (digit != node->value) {
            *below = digit < node->value;
            return true;
        }
        if ((i & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return false;
    }
    *below = false;
    return true;
}

// The goal digits of floor(x / divisor) for x the dividend's first `brought` digits (nx
// words, where x - quotient x divisor is left), the scratch released before returning.
static bool leading_quotient(Engine* engine, const DivisionOperands* d, s64 brought, s64 goal,
                             u8* digits, u32* x, s64 nx) {
    s64 nb = (d->b.length + WORD_DIGITS - 1) / WORD_DIGITS;
    s64 nq = nx - nb + 1;
    ArenaMark mark = scratch_mark(engine);
    bool made = false;
    do {
        u32* divisor = words_push(engine, nb);
        u32* q = words_push(engine, nq);
        u32* p = words_push(engine, nq + nb);
        if (!divisor || !q || !p) break;
        DecimalNumber run = {d->b.head, d->b.tail, '+'};
        if (words_from_number(engine, &run, divisor) < 0) break;
        DigitReader reader = {d->a_first};
        if (!words_from_reader(engine, &reader, brought, x, nx)) break;
        // The estimate from the divisor's top t words (all of them when it has few) and x's
        // words above the ones left out: the quotient or one more (see the top of the file).
        s64 t = (goal + WORD_DIGITS - 1) / WORD_DIGITS + 2;
        if (t > nb) t = nb;
        s64 s = nb - t;
        if (!words_divide(engine, x + s, nx - s, divisor + s, t, q)) break;
        // One product with the whole divisor settles which.
        if (!words_mul(engine, p, q, nq, divisor, nb)) break;
        if (words_compare(p, nq + nb, x, nx) > 0) {
            words_sub(q, nq, &word_one, 1);
            words_sub(p, nq + nb, divisor, nb);
        }
        words_sub(x, nx, p, words_length(p, nq + nb));
        ASSERT(words_compare(x, nx, divisor, nb) < 0);
        ASSERT(words_digit_count(q, nq) == goal);
        for (s64 i = 0; i < goal; i++) {
            s64 place = goal - 1 - i;
            digits[i] = (u8)(q[place / WORD_DIGITS] / powers_of_ten[place % WORD_DIGITS] % 10);
        }
        made = true;
    } while (false);
    scratch_release(engine, mark);
    return made;
}

bool leading_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                      QuotientDigits* out) {
    bool below;
    if (!prefix_below_divisor(engine, d, &below)) return false;
    s64 first_brought = below ? d->b.length + 1 : d->b.length;
    QuotientPlan plan;
    QuotientBuilder built;
    if (!quotient_begin(engine, d, integer_only, first_brought, &plan, &built)) return false;
    s64 goal = plan.goal;
    // x's first first_brought digits are at least the divisor and below ten times it, so
    // floor(x / divisor) has exactly goal digits.
    s64 brought = first_brought + goal - 1;
    u8* digits = (u8*)engine_push(engine, (u64)goal);
    s64 nx = (brought + WORD_DIGITS - 1) / WORD_DIGITS;
    u32* x = words_push(engine, nx);
    if (!digits || !x || !leading_quotient(engine, d, brought, goal, digits, x, nx)) return false;
    bool remainder_zero = words_length(x, nx) == 0;
    // The builder reuses the divisor's nodes: only now, with the divisor packed and done with.
    for (s64 i = 0; i < goal; i++) {
        if (!builder_push(engine, &built, digits[i])) return false;
    }
    if (remainder_zero && brought >= d->last_nonzero) builder_stop_exact(&built, d, first_brought);
    publish_progress(engine, 0, 0);
    builder_finish(&built, plan.exponent, out);
    out->remainder = x;
    out->remainder_words = nx;
    return true;
}

//~ Choosing the path

// The digits become the quotient: an integer of further + 1 digits shifted by the place of
// its first digit.
static DecimalNumber* place_point(Engine* engine, const QuotientDigits* q) {
    DecimalNumber* quotient = q->number;
    s64 shift = q->exponent - q->further;
    if (shift == 0) {
        decimal_renumber(quotient);
    } else {
        quotient->head->position = -(s32)(q->further + 1);
        quotient->tail->position = -1;
        if (!decimal_shift_point(engine, quotient, (s32)shift)) return nullptr;
    }
    return quotient;
}

// With integer_only, digits past the units digit are not made unless the precision cuts the
// quotient before it: the integer part comes out as with the full precision.
// What a remainder needs of its division besides the quotient: the words the quotient's path
// left (null when it keeps none) and the place of the quotient's last digit.
struct DivisionRest {
    const u32* words;
    s64 count;
    s64 last_place;   // the quotient is its digits x 10^last_place
};

static DecimalNumber* divide(Engine* engine, DecimalNumber* a, DecimalNumber* b, bool integer_only,
                             DivisionRest* rest) {
    DivisionOperands operands;
    if (!division_operands(a, b, &operands)) return number_zero(engine);
    QuotientDigits q;
    s64 length_b = operands.b.length;
    s64 quotient_digits = 1 + digits_wanted(engine, first_digit_exponent(&operands, length_b),
                                            integer_only);
    // Block division makes the divisor's whole reciprocal: not worth it for a quotient much
    // shorter than the divisor, unless the long division would run for long anyway.
    bool blocks = engine->blocks_divisor_ratio > 0 &&
                  (length_b / engine->blocks_divisor_ratio <= quotient_digits ||
                   quotient_digits >= BLOCKS_FROM_QUOTIENT_DIGITS);
    bool done;
    if (length_b <= engine->short_divisor_digits) {
        done = short_division(engine, &operands, integer_only, &q);
    } else if (blocks) {
        done = block_division(engine, &operands, integer_only, &q);
    } else if (length_b >= engine->leading_divisor_digits) {
        done = leading_division(engine, &operands, integer_only, &q);
    } else {
        done = long_division(engine, &operands, integer_only, &q);
    }
    if (!done) return nullptr;
    if (rest) *rest = DivisionRest{q.remainder, q.remainder_words, q.exponent - q.further};
    return place_point(engine, &q);
}

DecimalNumber* decimal_div(Engine* engine, DecimalNumber* a, DecimalNumber* b) {
    return divide(engine, a, b, false, nullptr);
}

//~ Remainder

// Every digit node, leading zero included, read off the positions.
static s64 digits_of(const DecimalNumber* number) {
    s64 count = digits_from(number->head, fraction_digits(number));
#if TALLYWICK_ASSERTS
    s64 walked = 0;
    for (const DigitNode* node = number->head; node; node = node->next) {
        if (node->value != DECIMAL_POINT) walked++;
    }
    ASSERT(walked == count);
#endif
    return count;
}

// out[0 .. words) = the number's digits, the point skipped, times 10^shift. False when the
// evaluation is cancelled.
static bool words_shifted_from_number(Engine* engine, const DecimalNumber* number, s64 shift,
                                      u32* out, s64 words) {
    s64 low = shift / WORD_DIGITS;
    for (s64 i = 0; i < words; i++) out[i] = 0;
    s64 n = words_from_number(engine, number, out + low);
    if (n < 0) return false;
    u32 carry = words_mul_small(out + low, out + low, n, powers_of_ten[shift % WORD_DIGITS]);
    if (carry) out[low + n] = carry;
    return true;
}

// x -= q's integer part x y: the quotient packed, one product and one difference.
static bool remainder_by_product(Engine* engine, const DecimalNumber* q, u32* x, s64 na,
                                 const u32* y, s64 nb) {
    s64 nq = digits_of(q) / WORD_DIGITS + 1;
    ArenaMark mark = scratch_mark(engine);
    u32* qw = words_push(engine, nq);
    u32* p = words_push(engine, nq + nb);
    bool made = qw && p;
    if (made) {
        // The quotient's integer part (it is cut to the precision's digits).
        DigitNode* tail = has_point(q) ? find_point(q)->prev : q->tail;
        for (s64 i = 0; i < nq; i++) qw[i] = 0;
        DecimalNumber run = {q->head, tail, '+'};
        made = words_from_number(engine, &run, qw) >= 0 && words_mul(engine, p, qw, nq, y, nb);
    }
    if (made) {
        s64 np = words_length(p, nq + nb);
        ASSERT(words_compare(p, np, x, na) <= 0);
        words_sub(x, na, p, np);
    }
    scratch_release(engine, mark);
    return made;
}

// |a| - q |b| with both operands read as integers scaled to the longer fraction: the two
// packed once, before the division consumes them, then one product and one difference, and
// the remainder's list built once from the used-up nodes. The digits are those of the list
// operations below (the difference's fraction as long as the longer one, then trimmed).
static DecimalNumber* remainder_packed(Engine* engine, DecimalNumber* a, DecimalNumber* b) {
    s32 fa = fraction_digits(a);
    s32 fb = fraction_digits(b);
    s32 f = fa > fb ? fa : fb;
    s64 na = (digits_of(a) + (f - fa)) / WORD_DIGITS + 2;
    s64 nb = (digits_of(b) + (f - fb)) / WORD_DIGITS + 2;
    u32* x = words_push(engine, na);
    u32* y = words_push(engine, nb);
    if (!x || !y) return nullptr;
    if (!words_shifted_from_number(engine, a, f - fa, x, na) ||
        !words_shifted_from_number(engine, b, f - fb, y, nb)) {
        return nullptr;
    }
    nb = words_length(y, nb);
    u8 sign = a->sign;
    DigitNode* recycled = a->head;
    DigitNode* a_tail = a->tail;

    // NOTE: only the quotient's integer part is used, so its fraction digits are not made:
    // at a precision in the billions they would run the arena out.
    DivisionRest rest;
    DecimalNumber* q = divide(engine, a, b, true, &rest);
    if (!q) return nullptr;
    // The quotient is Q x 10^e for its digits Q, and the division left x' - Q y' for x' the
    // dividend's digits down to Q's last one: with K = e + f - fb, the remainder x - Q y 10^K is
    // that times 10^K plus the digits of x below 10^K (zero when x' ran past the dividend's
    // end, because then K counts only the zeros x got from scaling).
    s64 shift = rest.last_place + f - fb;
    bool made = true;
    if (rest.words && rest.last_place >= 0) {
        ASSERT(shift >= 0);
        s64 low = shift / WORD_DIGITS;
        if (low < na) {
            x[low] %= powers_of_ten[shift % WORD_DIGITS];
            for (s64 i = low + 1; i < na; i++) x[i] = 0;
            ArenaMark mark = scratch_mark(engine);
            s64 nr = words_length(rest.words, rest.count);
            u32* moved = words_push(engine, nr + 1);
            made = moved != nullptr;
            if (made) {
                moved[nr] = words_mul_small(moved, rest.words, nr, powers_of_ten[shift % WORD_DIGITS]);
                s64 nm = words_length(moved, nr + 1);
                ASSERT(low + nm <= na);
                words_add(x + low, na - low, moved, nm);
            }
            scratch_release(engine, mark);
        } else {
            ASSERT(words_length(rest.words, rest.count) == 0);
        }
    } else {
        made = remainder_by_product(engine, q, x, na, y, nb);
    }
    if (!made) return nullptr;
    // The dividend's nodes, then the quotient's, become the remainder's.
    a_tail->next = q->head;
    DecimalNumber* r = number_from_words(engine, x, na, f, sign, recycled);
    if (!r) return nullptr;
    decimal_trim(r);   // drops nodes at the ends only: the positions stay current
    return r;
}

DecimalNumber* decimal_remainder(Engine* engine, DecimalNumber* a, DecimalNumber* b) {
    s64 longer = digits_of(a) > digits_of(b) ? digits_of(a) : digits_of(b);
    if (longer >= engine->remainder_packed_from) return remainder_packed(engine, a, b);
    DecimalNumber* a2 = decimal_copy(engine, a);
    DecimalNumber* b2 = decimal_copy(engine, b);
    if (!a2 || !b2) return nullptr;
    DecimalNumber* q = divide(engine, a, b, true, nullptr);
    if (!q) return nullptr;
    // The integer part of the quotient (which is cut to the precision's digits).
    if (has_point(q)) {
        DigitNode* point = find_point(q);
        q->tail = point->prev;
        q->tail->next = nullptr;
    }
    DecimalNumber* p = decimal_mul_reusing(engine, q, b2);
    if (!p) return nullptr;
    DecimalNumber* r = decimal_sub_magnitude(engine, a2, p);
    if (r) decimal_renumber(r);
    return r;
}
