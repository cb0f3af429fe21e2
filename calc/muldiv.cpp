// Products, quotients and remainders of decimal numbers.
#include "calc/division.h"

//~ Multiplication

static s64 digit_count(const DecimalNumber* number) {
    s64 count = -(s64)number->head->position;
    s32 fraction = fraction_digits(number);
    return fraction ? count + fraction : count;
}

// A new number from a word array: its digits with f of them after the point, as many zeros in
// front as it takes to have one before the point, and no other zeros in front. Its nodes come
// from the recycled chain (linked by next) while that lasts.
static DecimalNumber* number_from_words(Engine* engine, const u32* w, s64 n, s32 f, u8 sign,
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
        words_from_number(a, x);
        words_from_number(b, y);
        done = words_mul(engine, product, x, wa, y, wb);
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

//~ Division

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

// False when either operand is zero (no nodes are changed then).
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
    out->length_a = 0;
    out->last_nonzero = 0;
    for (DigitNode* node = source; node; node = node->next) {
        if (node->value == DECIMAL_POINT) continue;
        out->length_a++;
        if (node->value != 0) out->last_nonzero = out->length_a;
    }

    head_b->prev = nullptr;
    out->b = DigitRun{head_b, head_b, 0};
    for (DigitNode* node = head_b; node; node = node->next) {
        if (node->value == DECIMAL_POINT) {
            node->prev->next = node->next;
            if (node->next) node->next->prev = node->prev;
            continue;
        }
        out->b.tail = node;
        out->b.length++;
    }
    out->b.tail->next = nullptr;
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
    *out = QuotientDigits{quotient, further, exponent};
    return true;
}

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
static DecimalNumber* divide(Engine* engine, DecimalNumber* a, DecimalNumber* b, bool integer_only) {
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
    } else {
        done = long_division(engine, &operands, integer_only, &q);
    }
    if (!done) return nullptr;
    return place_point(engine, &q);
}

DecimalNumber* decimal_div(Engine* engine, DecimalNumber* a, DecimalNumber* b) {
    return divide(engine, a, b, false);
}

//~ Remainder

DecimalNumber* decimal_remainder(Engine* engine, DecimalNumber* a, DecimalNumber* b) {
    DecimalNumber* a2 = decimal_copy(engine, a);
    DecimalNumber* b2 = decimal_copy(engine, b);
    if (!a2 || !b2) return nullptr;
    // NOTE: only the quotient's integer part is used, so its fraction digits are not made:
    // at a precision in the billions they would run the arena out.
    DecimalNumber* q = divide(engine, a, b, true);
    if (!q) return nullptr;
    // The integer part of the quotient (which is cut to the precision's digits).
    if (has_point(q)) {
        DigitNode* point = find_point(q);
        q->tail = point->prev;
        q->tail->next = nullptr;
    }
    DecimalNumber* p = decimal_mul_reusing(engine, q, b2);
    if (!p) return nullptr;
    return decimal_sub_magnitude(engine, a2, p);
}
