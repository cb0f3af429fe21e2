// Shared helpers of the engine's tests: the arena, evaluation as std::string, list checks.
#pragma once

#include "calc/calc.h"

#include <gtest/gtest.h>

#include <string>

// The engine the list-level tests run on: over main_arena at precision 50, made afresh by
// calc_test_arena.
inline Engine test_engine;
inline Engine* calc_engine() { return &test_engine; }

// main_arena, made once for the whole test exe and emptied before every case.
inline void calc_test_arena() {
    static bool made = false;
    if (!made) {
        main_arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
        made = true;
    }
    arena_reset(&main_arena);
    test_engine = engine_make(&main_arena, 50, nullptr);
}

inline std::string eval_at(const std::string& expression, s32 precision = 50) {
    calc_test_arena();
    engine_precision = precision;
    Str result = evaluate_expression(Str{expression.size(), expression.data()});
    std::string text(result.data ? result.data : "", result.length);
    engine_precision = 50;
    return text;
}

// The list as written (every node, no trimming), e.g. "00.5" or "-12.500".
inline std::string list_text(const DecimalNumber* n) {
    std::string text = n->sign == '-' ? "-" : "";
    for (const DigitNode* node = n->head; node; node = node->next) {
        text += node->value == DECIMAL_POINT ? '.' : (char)('0' + node->value);
    }
    return text;
}

// Links consistent both ways, one point at most, and positions as the list's order gives them.
inline ::testing::AssertionResult list_is_sound(const DecimalNumber* n) {
    if (!n || !n->head || !n->tail) return ::testing::AssertionFailure() << "empty number";
    if (n->head->prev || n->tail->next) return ::testing::AssertionFailure() << "open ends";
    s64 before = 0;
    const DigitNode* node = n->head;
    while (node && node->value != DECIMAL_POINT) {
        before++;
        node = node->next;
    }
    s64 position = -before;
    int points = 0;
    const DigitNode* last = nullptr;
    for (node = n->head; node; node = node->next) {
        if (node->prev != last) return ::testing::AssertionFailure() << "broken prev link";
        if (node->value == DECIMAL_POINT) points++;
        else if (node->value > 9) return ::testing::AssertionFailure() << "bad digit";
        if (node->position != position) {
            return ::testing::AssertionFailure() << "position " << node->position << " should be "
                                                 << position << " in " << list_text(n);
        }
        position++;
        last = node;
    }
    if (last != n->tail) return ::testing::AssertionFailure() << "tail is not the last node";
    if (points > 1) return ::testing::AssertionFailure() << "two points";
    if (n->sign != '+' && n->sign != '-') return ::testing::AssertionFailure() << "bad sign";
    return ::testing::AssertionSuccess();
}

inline DecimalNumber* parse(const char* text) {
    return decimal_parse(calc_engine(), std::char_traits<char>::length(text), text);
}

// A number holding exactly the given characters (no normalising), renumbered.
inline DecimalNumber* raw_list(const char* text) {
    DecimalNumber* n = (DecimalNumber*)engine_push(calc_engine(), sizeof(DecimalNumber));
    n->head = n->tail = nullptr;
    n->sign = '+';
    if (*text == '-') n->sign = (u8)*text++;
    for (; *text; text++) decimal_append(calc_engine(), *text, n);
    decimal_renumber(n);
    return n;
}

struct EvalCase {
    const char* expression;
    const char* result;
    s32 precision;
};

// Runs a table of expressions and results (precision 50 where a row gives -1).
inline void check_eval_table(const EvalCase* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        s32 precision = cases[i].precision < 0 ? 50 : cases[i].precision;
        EXPECT_EQ(eval_at(cases[i].expression, precision), cases[i].result)
            << "expression [" << cases[i].expression << "] at precision " << precision;
    }
}
#define P50 (-1)
