// Sums and differences of decimal numbers, in place in one operand's list, and decimal_apply,
// the engine's one entry for an operator.
#include "calc/decimal_list.h"

//~ Addition and subtraction

DecimalNumber* decimal_add_magnitudes(Engine* engine, DecimalNumber* a, DecimalNumber* b) {
    // The accumulator is the number with the longer fraction, whose digits right of the other
    // number's stay as they are. NOTE: on a tie either one gives the same digits; the one with
    // more integer digits needs no new nodes, which keeps a long sum of short terms from
    // growing by a copy of the running total at every term.
    bool a_longer = a->tail->position > b->tail->position ||
                    (a->tail->position == b->tail->position && a->head->position < b->head->position);
    DecimalNumber* acc = a_longer ? a : b;
    DecimalNumber* add = a_longer ? b : a;
    DigitNode* x = acc->tail;
    while (x->position > add->tail->position) x = x->prev;
    DigitNode* y = add->tail;
    u8 carry = 0;
    u64 steps = 0;
    // Both cursors walk left together; the places line up because positions match.
    while (x && y) {
        if ((++steps & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return nullptr;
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
        if (!link_head(engine, acc, carry ? (u8)(sum - 10) : sum, acc->head->position - 1)) return nullptr;
    }
    if (carry && !link_head(engine, acc, 1, acc->head->position - 1)) return nullptr;
    return acc;
}

DecimalNumber* decimal_sub_magnitude(Engine* engine, DecimalNumber* a, const DecimalNumber* b) {
    if (!has_point(a) && has_point(b)) {
        if (!link_tail(engine, a, DECIMAL_POINT, 0) || !link_tail(engine, a, 0, 1)) return nullptr;
    }
    s32 target = b->tail->position;
    while (a->tail->position < target) {
        if (!link_tail(engine, a, 0, a->tail->position + 1)) return nullptr;
    }
    DigitNode* x = a->tail;
    while (x->position > target) x = x->prev;
    const DigitNode* y = b->tail;
    u8 borrow = 0;
    u64 steps = 0;
    while (x && y) {
        if ((++steps & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return nullptr;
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

//~ The operators

DecimalNumber* decimal_apply(Engine* engine, DecimalNumber* a, char op, DecimalNumber* b) {
    DecimalNumber* result = nullptr;
    switch (op) {
    case '+':
    case '-':
        if (op == '-') b->sign = b->sign == '+' ? '-' : '+';
        if (a->sign == b->sign) {
            result = decimal_add_magnitudes(engine, a, b);
        } else if (decimal_compare_magnitude(a, b) > 0) {
            result = decimal_sub_magnitude(engine, a, b);
        } else {
            result = decimal_sub_magnitude(engine, b, a);
        }
        break;
    case '*':
        return decimal_mul_reusing(engine, a, b);   // renumbered already
    case '/':
        // A zero dividend cannot start the division; its quotient is plain 0.
        // decimal_div leaves its quotient's positions current.
        if (decimal_is_zero(b) || decimal_is_zero(a)) return number_zero(engine);
        return decimal_div(engine, a, b);
    case '%': {
        if (decimal_is_zero(b) || decimal_is_zero(a)) {
            result = number_zero(engine);
            break;
        }
        return decimal_remainder(engine, a, b);   // renumbered already
    }
    default:
        return nullptr;
    }
    if (result) decimal_renumber(result);
    return result;
}
