// Decimal numbers as doubly linked lists of digit nodes: conversion from text, the list
// operations, and the arithmetic (sums, differences, products, quotients, remainders).
#include "calc/calc.h"

s32 engine_precision = 50;

//~ Allocation

// Arena blocks may follow odd-sized ones; the engine's records hold pointers, so pad the
// arena to an 8-byte boundary first.
void* engine_push(u64 size) {
    u64 misaligned = ((u64)(uintptr_t)main_arena.base + main_arena.used + 8) & 7;
    if (misaligned && !arena_push(&main_arena, 8 - misaligned)) return nullptr;
    return arena_push(&main_arena, size);
}

// NOTE: one arena block per node would cost an 8-byte header per digit and a call per node.
// During an evaluation nodes come from chunks instead; a chunk is only ever handed out while
// the evaluation that took it runs, so an arena reset between evaluations cannot leave stale
// nodes behind.
enum { POOL_FIRST_CHUNK = 64, POOL_LARGEST_CHUNK = 65536 };
static bool pool_active;
static DigitNode* pool_next;
static DigitNode* pool_end;
static u64 pool_chunk = POOL_FIRST_CHUNK;

void decimal_pool_begin() {
    pool_active = true;
    pool_next = pool_end = nullptr;
    pool_chunk = POOL_FIRST_CHUNK;
}

void decimal_pool_end() {
    pool_active = false;
    pool_next = pool_end = nullptr;
}

static DigitNode* node_alloc_slow() {
    if (!pool_active) return (DigitNode*)engine_push(sizeof(DigitNode));
    // When the arena is nearly full, smaller chunks still use what is left.
    for (u64 n = pool_chunk; n >= 1; n /= 2) {
        DigitNode* block = (DigitNode*)engine_push(n * sizeof(DigitNode));
        if (block) {
            pool_next = block + 1;
            pool_end = block + n;
            if (pool_chunk < POOL_LARGEST_CHUNK) pool_chunk *= 2;
            return block;
        }
    }
    return nullptr;
}

static inline DigitNode* node_alloc() {
    if (pool_next < pool_end) return pool_next++;
    return node_alloc_slow();
}

static DecimalNumber* number_new(u8 sign) {
    DecimalNumber* number = (DecimalNumber*)engine_push(sizeof(DecimalNumber));
    if (!number) return nullptr;
    number->head = number->tail = nullptr;
    number->sign = sign;
    return number;
}

// The number 0 with sign '+', as decimal_parse gives it for "0".
static DecimalNumber* number_zero() {
    DecimalNumber* number = number_new('+');
    if (!number || !decimal_append('0', number)) return nullptr;
    number->head->position = -1;
    return number;
}

//~ List helpers

static inline u8 node_value(char character) {
    return character == '.' ? (u8)DECIMAL_POINT : (u8)(character - '0');
}

static inline DigitNode* link_tail(DecimalNumber* number, u8 value, s32 position) {
    DigitNode* node = node_alloc();
    if (!node) return nullptr;
    node->value = value;
    node->position = position;
    node->next = nullptr;
    node->prev = number->tail;
    if (number->tail) number->tail->next = node;
    else number->head = node;
    number->tail = node;
    return node;
}

static inline DigitNode* link_head(DecimalNumber* number, u8 value, s32 position) {
    DigitNode* node = node_alloc();
    if (!node) return nullptr;
    node->value = value;
    node->position = position;
    node->prev = nullptr;
    node->next = number->head;
    if (number->head) number->head->prev = node;
    else number->tail = node;
    number->head = node;
    return node;
}

// Inserts a new node directly after `at` (which must be in the number).
static DigitNode* link_after(DecimalNumber* number, DigitNode* at, u8 value) {
    DigitNode* node = node_alloc();
    if (!node) return nullptr;
    node->value = value;
    node->position = 0;
    node->prev = at;
    node->next = at->next;
    if (at->next) at->next->prev = node;
    else number->tail = node;
    at->next = node;
    return node;
}

static inline bool has_point(const DecimalNumber* number) { return number->tail->position >= 1; }

static inline s32 fraction_digits(const DecimalNumber* number) {
    return number->tail->position >= 1 ? number->tail->position : 0;
}

//~ Conversion and list operations

DecimalNumber* decimal_parse(u64 n, const char* t) {
    u8 sign = '+';
    u64 i = 0;
    if (n > 0 && (t[0] == '+' || t[0] == '-')) {
        sign = (u8)t[0];
        i = 1;
    }
    DecimalNumber* number = number_new(sign);
    if (!number) return nullptr;
    if (i >= n) {
        // Never handed over by the validator; a bare sign reads as zero.
        if (!link_tail(number, 0, -1)) return nullptr;
        return number;
    }
    s64 j = (s64)n - 1;
    if ((s64)i < j) {
        while (t[i] == '0' && (s64)i < j) i++;
    }
    if (t[i] == '.') {
        if (!link_tail(number, 0, 0)) return nullptr;
        while (j >= (s64)i && (t[j] == '0' || t[j] == '.')) j--;
    }
    for (s64 k = (s64)i; k <= j; k++) {
        if (!link_tail(number, node_value(t[k]), 0)) return nullptr;
    }
    decimal_renumber(number);
    return number;
}

void decimal_renumber(DecimalNumber* number) {
    s32 before = 0;
    DigitNode* node = number->head;
    while (node && node->value != DECIMAL_POINT) {
        before++;
        node = node->next;
    }
    s32 position = -before;
    for (node = number->head; node; node = node->next) {
        // Without a point the positions run -before .. -1; with one the point gets 0.
        node->position = position++;
    }
}

bool decimal_append(char character, DecimalNumber* number) {
    return link_tail(number, node_value(character), 0) != nullptr;
}

bool decimal_prepend(char character, DecimalNumber* number) {
    return link_head(number, node_value(character), 0) != nullptr;
}

static DigitNode* find_point(const DecimalNumber* number) {
    DigitNode* node = number->tail;
    while (node && node->value != DECIMAL_POINT) node = node->prev;
    return node;
}

bool decimal_times_ten(DecimalNumber* number) {
    if (!has_point(number)) {
        if (!link_tail(number, 0, 0)) return false;
    } else {
        DigitNode* point = find_point(number);
        DigitNode* digit = point->next;
        point->value = digit->value;
        digit->value = DECIMAL_POINT;
        if (!digit->next && !link_tail(number, 0, 0)) return false;
    }
    decimal_renumber(number);
    return true;
}

// Unlinks a node that is neither the head nor the tail.
static void unlink_inner(DigitNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

bool decimal_shift_point(DecimalNumber* number, s32 k) {
    if (k == 0) return true;
    if (has_point(number)) {
        DigitNode* point = find_point(number);
        if (k > 0) {
            // The point moves k digits to the right; zeros are appended where digits run out
            // and one more when it ends up last.
            DigitNode* after = point;   // the node the point will follow
            DigitNode* cursor = point->next;
            for (s64 moved = 0; moved < k; moved++) {
                if (!cursor) {
                    if (!link_tail(number, 0, 0)) return false;
                    cursor = number->tail;
                }
                after = cursor;
                cursor = cursor->next;
            }
            if (after != point) {
                // Move the point node itself: after the (inner) point is unlinked, relink it.
                if (point == number->head) {
                    number->head = point->next;
                    number->head->prev = nullptr;
                } else {
                    unlink_inner(point);
                }
                point->prev = after;
                point->next = after->next;
                if (after->next) after->next->prev = point;
                else number->tail = point;
                after->next = point;
            }
            if (!point->next && !link_tail(number, 0, 0)) return false;
        } else {
            s64 left = -(s64)k;
            DigitNode* before = point;   // the node the point will precede
            DigitNode* cursor = point->prev;
            for (s64 moved = 0; moved < left; moved++) {
                if (!cursor) {
                    if (!link_head(number, 0, 0)) return false;
                    cursor = number->head;
                }
                before = cursor;
                cursor = cursor->prev;
            }
            if (before != point) {
                if (point == number->tail) {
                    number->tail = point->prev;
                    number->tail->next = nullptr;
                } else {
                    unlink_inner(point);
                }
                point->next = before;
                point->prev = before->prev;
                if (before->prev) before->prev->next = point;
                else number->head = point;
                before->prev = point;
            }
            if (!point->prev && !link_head(number, 0, 0)) return false;
        }
    } else {
        s64 digits = -(s64)number->head->position;
        if (k > 0) {
            for (s32 i = 0; i < k; i++) {
                if (!link_tail(number, 0, 0)) return false;
            }
        } else if (digits > -(s64)k) {
            DigitNode* at = number->tail;
            for (s64 i = 1; i < -(s64)k; i++) at = at->prev;
            // at is the first digit that goes after the point.
            if (!link_after(number, at->prev, DECIMAL_POINT)) return false;
        } else {
            for (s64 i = 0; i < -(s64)k - digits; i++) {
                if (!link_head(number, 0, 0)) return false;
            }
            if (!link_head(number, DECIMAL_POINT, 0) || !link_head(number, 0, 0)) return false;
        }
    }
    decimal_renumber(number);
    return true;
}

// Removes zeros before the units digit (positions current).
static void trim_head(DecimalNumber* number) {
    DigitNode* head = number->head;
    while (head->value == 0 && head->position < -1) head = head->next;
    head->prev = nullptr;
    number->head = head;
}

void decimal_trim(DecimalNumber* number) {
    DigitNode* tail = number->tail;
    while (tail->value == 0 && tail->position > 1) tail = tail->prev;
    tail->next = nullptr;
    number->tail = tail;
    trim_head(number);
}

DecimalNumber* decimal_copy(const DecimalNumber* number) {
    DecimalNumber* copy = number_new(number->sign);
    if (!copy) return nullptr;
    for (DigitNode* node = number->head; node; node = node->next) {
        if (!link_tail(copy, node->value, node->position)) return nullptr;
    }
    return copy;
}

bool decimal_is_zero(const DecimalNumber* number) {
    for (DigitNode* node = number->head; node; node = node->next) {
        if (node->value != 0 && node->value != DECIMAL_POINT) return false;
    }
    return true;
}

int decimal_compare_magnitude(const DecimalNumber* a, const DecimalNumber* b) {
    if (a->head->position != b->head->position) {
        return a->head->position < b->head->position ? 1 : -1;
    }
    const DigitNode* x = a->head;
    const DigitNode* y = b->head;
    for (; x && y; x = x->next, y = y->next) {
        if (x->value != y->value) return x->value > y->value ? 1 : -1;
    }
    for (; x; x = x->next) {
        if (x->value != 0 && x->value != DECIMAL_POINT) return 1;
    }
    for (; y; y = y->next) {
        if (y->value != 0 && y->value != DECIMAL_POINT) return -1;
    }
    return 0;
}

//~ Addition and subtraction

DecimalNumber* decimal_add_magnitudes(DecimalNumber* a, DecimalNumber* b) {
    // The accumulator is the number with the strictly longer fraction, b on a tie.
    bool a_longer = has_point(a) && a->tail->position > b->tail->position;
    DecimalNumber* acc = a_longer ? a : b;
    DecimalNumber* add = a_longer ? b : a;
    DigitNode* x = acc->tail;
    while (x->position > add->tail->position) x = x->prev;
    DigitNode* y = add->tail;
    u8 carry = 0;
    // Both cursors walk left together; the places line up because positions match.
    while (x && y) {
        if (y->value != DECIMAL_POINT) {
            u8 sum = (u8)(x->value + y->value + carry);
            carry = sum > 9;
            x->value = carry ? (u8)(sum - 10) : sum;
        }
        x = x->prev;
        y = y->prev;
    }
    for (; x && carry; x = x->prev) {
        if (x->value == 9) {
            x->value = 0;
        } else {
            x->value++;
            carry = 0;
        }
    }
    for (; y; y = y->prev) {
        u8 sum = (u8)(y->value + carry);
        carry = sum > 9;
        if (!link_head(acc, carry ? (u8)(sum - 10) : sum, acc->head->position - 1)) return nullptr;
    }
    if (carry && !link_head(acc, 1, acc->head->position - 1)) return nullptr;
    return acc;
}

DecimalNumber* decimal_sub_magnitude(DecimalNumber* a, const DecimalNumber* b) {
    if (!has_point(a) && has_point(b)) {
        if (!link_tail(a, DECIMAL_POINT, 0) || !link_tail(a, 0, 1)) return nullptr;
    }
    s32 target = b->tail->position;
    while (a->tail->position < target) {
        if (!link_tail(a, 0, a->tail->position + 1)) return nullptr;
    }
    DigitNode* x = a->tail;
    while (x->position > target) x = x->prev;
    const DigitNode* y = b->tail;
    u8 borrow = 0;
    while (x && y) {
        if (x->value != DECIMAL_POINT) {
            int d = (int)x->value - (int)y->value - borrow;
            borrow = d < 0;
            x->value = (u8)(borrow ? d + 10 : d);
        }
        x = x->prev;
        y = y->prev;
    }
    // |a| >= |b|, so a pending borrow always meets a non-zero digit of a.
    for (; x && borrow; x = x->prev) {
        if (x->value == DECIMAL_POINT) continue;
        if (x->value == 0) {
            x->value = 9;
        } else {
            x->value--;
            borrow = 0;
        }
    }
    decimal_trim(a);
    return a;
}

//~ Multiplication

static s64 digit_count(const DecimalNumber* number) {
    s64 count = -(s64)number->head->position;
    s32 fraction = fraction_digits(number);
    return fraction ? count + fraction : count;
}

DecimalNumber* decimal_mul(const DecimalNumber* a, const DecimalNumber* b) {
    s64 na = digit_count(a);
    s64 nb = digit_count(b);
    // The longer operand is the multiplicand; on a tie a is the multiplier.
    const DecimalNumber* multiplicand = na > nb ? a : b;
    const DecimalNumber* multiplier = na > nb ? b : a;
    s64 n = na > nb ? na : nb;
    s64 m = na > nb ? nb : na;
    s32 f = fraction_digits(a) + fraction_digits(b);

    // The multiplicand's digits in a scratch row, so the inner loop follows one list only.
    u8* digits = (u8*)engine_push((u64)n);
    if (!digits) return nullptr;
    s64 at = 0;
    for (DigitNode* node = multiplicand->head; node; node = node->next) {
        if (node->value != DECIMAL_POINT) digits[at++] = node->value;
    }

    DecimalNumber* product = number_new(a->sign != b->sign ? '-' : '+');
    if (!product) return nullptr;
    s64 length = n + m;
    if (length < f + 1) length = f + 1;
    for (s64 i = 0; i < length; i++) {
        if (!link_head(product, 0, 0)) return nullptr;
    }

    // Schoolbook rows, the multiplier taken eighteen digits at a time (a row value below
    // 10^18 keeps every column sum below 2^64): the row cursor steps one group left per row,
    // and each row's cursor steps along the product with the multiplicand's digits.
    DigitNode* row = product->tail;
    DigitNode* node = multiplier->tail;
    while (node) {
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
        if (!link_after(product, at_point->prev, DECIMAL_POINT)) return nullptr;
    }
    decimal_renumber(product);
    trim_head(product);
    return product;
}

//~ Division

// A run of digit nodes read as an integer: no point, no leading zeros, length 0 for zero.
struct DigitRun {
    DigitNode* head;
    DigitNode* tail;
    s64 length;
};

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

static bool remainder_bring_down(Remainder* r, u8 digit) {
    if (r->digits.length == 0 && digit == 0) return true;
    DigitNode* node = r->spare;
    if (node) r->spare = node->next;
    else if (!(node = node_alloc())) return false;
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
static bool run_add(DigitRun* sum, const DigitRun* x, const DigitRun* y) {
    DecimalNumber list = {};
    const DigitNode* a = x->tail;
    const DigitNode* b = y->tail;
    u8 carry = 0;
    s64 length = 0;
    while (a || b || carry) {
        u8 v = (u8)((a ? a->value : 0) + (b ? b->value : 0) + carry);
        carry = v > 9;
        if (!link_head(&list, carry ? (u8)(v - 10) : v, 0)) return false;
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
// once) and taken off with one subtraction the divisor's length long. The digits, where the
// division stops and where the point goes are those of the repeated-subtraction division of
// both operands scaled to N.0 with the divisor aligned under the dividend.
// With integer_only, digits past the units digit are not made unless the precision cuts the
// quotient before it: the integer part comes out as with the full precision.
static DecimalNumber* divide(DecimalNumber* a, DecimalNumber* b, bool integer_only) {
    u8 sign = a->sign != b->sign ? '-' : '+';
    s64 scale_a = fraction_digits(a);
    s64 scale_b = fraction_digits(b);

    // The divisor's significant digits, reusing b's nodes: the point and leading zeros go.
    DigitNode* head_b = b->head;
    while (head_b && (head_b->value == 0 || head_b->value == DECIMAL_POINT)) head_b = head_b->next;
    if (!head_b) return number_zero();
    head_b->prev = nullptr;
    DigitRun multiples[10];   // multiples[d] = d x divisor, for d = 1 .. 9
    multiples[1] = DigitRun{head_b, head_b, 0};
    for (DigitNode* node = head_b; node; node = node->next) {
        if (node->value == DECIMAL_POINT) {
            node->prev->next = node->next;
            if (node->next) node->next->prev = node->prev;
            continue;
        }
        multiples[1].tail = node;
        multiples[1].length++;
    }
    multiples[1].tail->next = nullptr;
    for (int d = 2; d <= 9; d++) {
        if (!run_add(&multiples[d], &multiples[d - 1], &multiples[1])) return nullptr;
    }
    s64 length_b = multiples[1].length;

    // The dividend's significant digits are read in place from its first non-zero digit.
    DigitNode* source = a->head;
    while (source && (source->value == 0 || source->value == DECIMAL_POINT)) source = source->next;
    if (!source) return number_zero();
    s64 length_a = 0;
    s64 last_nonzero = 0;   // 1-based index of the dividend's last non-zero digit
    for (DigitNode* node = source; node; node = node->next) {
        if (node->value == DECIMAL_POINT) continue;
        length_a++;
        if (node->value != 0) last_nonzero = length_a;
    }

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
        return remainder_bring_down(&r, digit);
    };

    // The first quotient digit uses as many dividend digits as the divisor has, or one more.
    for (s64 i = 0; i < length_b; i++) {
        if (!bring_down()) return nullptr;
    }
    if (run_compare(&r.digits, &multiples[1]) < 0 && !bring_down()) return nullptr;
    s64 exponent = (length_a - brought) + scale_b - scale_a;   // place of the first digit
    s64 precision = engine_precision;
    if (integer_only && precision > exponent) precision = exponent > 0 ? exponent : 0;

    DecimalNumber* quotient = number_new(sign);
    if (!quotient) return nullptr;
    // The divisor's first digits (at most eight) estimate each quotient digit from the
    // remainder's first digits; comparisons with the multiples then settle it.
    s64 top_digits = length_b < 8 ? length_b : 8;
    u32 top_b = 0;
    {
        const DigitNode* node = multiples[1].head;
        for (s64 i = 0; i < top_digits; i++, node = node->next) top_b = top_b * 10 + node->value;
    }
    s64 further = 0;   // digits after the first
    for (;;) {
        // Largest d with multiples[d] <= r (0 when r is below the divisor).
        int d = 0;
        if (r.digits.length >= length_b) {
            s64 take = top_digits + (r.digits.length - length_b);   // one more when r is longer
            u32 top_r = 0;
            const DigitNode* node = r.digits.head;
            for (s64 i = 0; i < take; i++, node = node->next) top_r = top_r * 10 + node->value;
            u32 estimate = top_r / top_b;
            d = estimate > 9 ? 9 : (int)estimate;
            // With the whole divisor in top_b the estimate is exact.
            if (length_b > top_digits) {
                while (d > 0 && run_compare(&r.digits, &multiples[d]) < 0) d--;
                while (d < 9 && run_compare(&r.digits, &multiples[d + 1]) >= 0) d++;
            }
        }
        if (d > 0) remainder_subtract(&r, &multiples[d]);
        if (!link_tail(quotient, (u8)d, 0)) return nullptr;
        bool exact = r.digits.length == 0 && brought >= last_nonzero;
        if (exact || further >= precision) break;
        if (!bring_down()) return nullptr;
        further++;
    }
    // An integer of further + 1 digits; the point shift renumbers it.
    s64 shift = exponent - further;
    if (shift == 0) {
        decimal_renumber(quotient);
    } else {
        quotient->head->position = -(s32)(further + 1);
        quotient->tail->position = -1;
        if (!decimal_shift_point(quotient, (s32)shift)) return nullptr;
    }
    return quotient;
}

DecimalNumber* decimal_div(DecimalNumber* a, DecimalNumber* b) { return divide(a, b, false); }

//~ The operators

DecimalNumber* decimal_apply(DecimalNumber* a, char op, DecimalNumber* b) {
    DecimalNumber* result = nullptr;
    switch (op) {
    case '+':
    case '-':
        if (op == '-') b->sign = b->sign == '+' ? '-' : '+';
        if (a->sign == b->sign) {
            result = decimal_add_magnitudes(a, b);
        } else if (decimal_compare_magnitude(a, b) > 0) {
            result = decimal_sub_magnitude(a, b);
        } else {
            result = decimal_sub_magnitude(b, a);
        }
        break;
    case '*':
        return decimal_mul(a, b);   // renumbered already
    case '/':
        // A zero dividend cannot start the division; its quotient is plain 0.
        // decimal_div leaves its quotient's positions current.
        if (decimal_is_zero(b) || decimal_is_zero(a)) return number_zero();
        return decimal_div(a, b);
    case '%': {
        if (decimal_is_zero(b) || decimal_is_zero(a)) {
            result = number_zero();
            break;
        }
        DecimalNumber* a2 = decimal_copy(a);
        DecimalNumber* b2 = decimal_copy(b);
        if (!a2 || !b2) return nullptr;
        // NOTE: only the quotient's integer part is used, so its fraction digits are not made:
        // at a precision in the billions they would run the arena out.
        DecimalNumber* q = divide(a, b, true);
        if (!q) return nullptr;
        // The integer part of the quotient (which is cut to the precision's digits).
        if (has_point(q)) {
            DigitNode* point = find_point(q);
            q->tail = point->prev;
            q->tail->next = nullptr;
        }
        DecimalNumber* p = decimal_mul(q, b2);
        if (!p) return nullptr;
        result = decimal_sub_magnitude(a2, p);
        break;
    }
    default:
        return nullptr;
    }
    if (result) decimal_renumber(result);
    return result;
}
