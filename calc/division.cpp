// Quotients and remainders of decimal numbers: the operands read as digit strings, the choice
// of the path that makes the quotient's digits, the quotient builder the paths share, and the
// remainder. Four paths: machine words for divisors that fit in 64 bits (here), and on packed
// words (division_words.cpp) blocks through the divisor's reciprocal for long quotients and
// the divisor's leading words for quotients much shorter than their divisors; the reference
// long division here, digit by digit, runs only when the tests ask for it. Every path gives
// exactly its digits (the truncated quotient of 1 + precision significant digits, or fewer
// where the long division comes out exactly and stops), which the differential tests check.
// The remainder is the dividend less the quotient's integer part times the divisor, on packed
// words: from what the quotient's path leaves when it keeps that as words, else with one
// product.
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

//~ Building the quotient

static bool builder_start(Engine* engine, QuotientBuilder* q, const DivisionOperands* d,
                          DigitNode* recycled) {
    q->number = number_new(engine, d->sign);
    q->count = 0;
    q->last_nonzero = 0;
    q->recycled = recycled;
    return q->number != nullptr;
}

// The long division stops at the first digit after which the remainder is zero and every
// non-zero dividend digit has come down; from there on it would only make zeros. Called once
// that holds after the digits made so far: cuts them to where the long division stopped.
void builder_stop_exact(QuotientBuilder* q, const DivisionOperands* d, s64 first_brought) {
    s64 keep = d->last_nonzero - first_brought + 1;   // digits until the last one came down
    if (keep < 1) keep = 1;
    if (keep < q->last_nonzero) keep = q->last_nonzero;
    DigitNode* tail = q->number->tail;
    for (s64 i = keep; i < q->count; i++) tail = tail->prev;
    tail->next = nullptr;
    q->number->tail = tail;
    q->count = keep;
}

void publish_progress(Engine* engine, s64 done, s64 goal) {
    if (!engine->control) return;
    engine->control->digits_done.store(done, std::memory_order_relaxed);
    engine->control->digits_goal.store(goal, std::memory_order_relaxed);
}

bool quotient_begin(Engine* engine, const DivisionOperands* d, bool integer_only,
                    s64 first_brought, QuotientPlan* plan, QuotientBuilder* q) {
    plan->first_brought = first_brought;
    plan->brought = first_brought - 1;
    plan->exponent = first_digit_exponent(d, first_brought);
    plan->goal = 1 + digits_wanted(engine, plan->exponent, integer_only);
    if (!builder_start(engine, q, d, d->b.head)) return false;
    publish_progress(engine, 0, plan->goal);
    return true;
}

void builder_finish(const QuotientBuilder* q, s64 exponent, QuotientDigits* out) {
    *out = QuotientDigits{q->number, q->count - 1, exponent, nullptr, 0};
}
//~ The reference long division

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

// The reference long division of the digit strings, the one the fast paths are checked
// against. The dividend's digits come down one at a time (zeros once they run out) into a
// remainder below ten times the divisor; each quotient digit is the largest d with d x divisor
// <= remainder, found among the divisor's nine multiples (made once as digit lists) and taken
// off with one subtraction the divisor's length long. The digits, and where the division
// stops, are those of the repeated-subtraction division of both operands scaled to N.0 with
// the divisor aligned under the dividend. NOTE: the multiples cost nine times the divisor's
// nodes, so long divisors would run the arena out; the engine's crossovers never choose it.
static bool reference_long_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                                    QuotientDigits* out) {
    DigitRun multiples[10];   // multiples[k] = k x divisor, for k = 1 .. 9
    multiples[1] = d->b;
    for (int k = 2; k <= 9; k++) {
        if (!run_add(engine, &multiples[k], &multiples[k - 1], &multiples[1])) return false;
    }
    s64 length_b = d->b.length;

    DigitReader reader = {d->a_first};
    Remainder r = {};
    s64 brought = 0;
    auto bring_down = [&]() -> bool {
        brought++;
        return remainder_bring_down(engine, &r, read_digit(&reader));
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
    publish_progress(engine, 0, 1 + precision);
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
            publish_progress(engine, further, 1 + precision);
        }
    }
    publish_progress(engine, 0, 0);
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
    // Machine words while the divisor fits in 64 bits (10^18 - 1 < 2^63): each nine digits of
    // the quotient are one division of a 128-bit number.
    //
    // A quotient shorter than its divisor comes from the divisor's leading words: a g-digit
    // quotient costs one division of about g + 18 digits by g + 18 digits and one g-digit by
    // n-digit product, where block division would make the whole divisor's reciprocal and
    // products of its whole length. From the divisor's length on, blocks as long as the
    // divisor (and the last block, cut short by the precision, again from the leading words).
    // With the quotient as long as the divisor the two cost about the same
    // (BM_long_divisor_blocks and BM_long_divisor_engine: 15.7 against 16.3 ms for 99,990
    // digits by 100,000; 100,010 digits take 18.2 ms in blocks), so the ratio is 1.
    //
    // The reference long division is left for the tests.
    bool blocks = engine->blocks_divisor_ratio > 0 &&
                  length_b / engine->blocks_divisor_ratio <= quotient_digits;
    bool done;
    if (length_b <= engine->short_divisor_digits) {
        done = short_division(engine, &operands, integer_only, &q);
    } else if (blocks) {
        done = block_division(engine, &operands, integer_only, &q);
    } else if (length_b >= engine->leading_divisor_digits) {
        done = leading_division(engine, &operands, integer_only, &q);
    } else {
        done = reference_long_division(engine, &operands, integer_only, &q);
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
