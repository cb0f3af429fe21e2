// Decimal numbers: conversion from text and the list operations, checked on the list itself
// (nodes, positions, links, sign).
#include "calc_test_util.h"

// Builds small digit lists, changes or compares them, and checks their text with list_text and
// their links and positions with list_is_sound. Numbers come from parse, which normalises, or from
// raw_list, which keeps the characters as given. Each test starts with calc_test_arena, which
// empties the arena and rebuilds the engine, so lists made before that call must not be used after
// it.
TEST(DecimalNumbers, ParseTable) {
    calc_test_arena();
    struct Case { const char* text; const char* list; };
    static const Case cases[] = {
        {"007", "7"}, {"000", "0"}, {"0", "0"}, {"-0", "-0"},
        {".5", "0.5"}, {"-.5", "-0.5"}, {"00.500", "0.5"},
        {"0.0", "0"}, {".0", "0"}, {"00.000", "0"}, {"-0.0", "-0"},
        {"12.500", "12.500"}, {"10.0", "10.0"}, {"300", "300"}, {"+4", "4"},
        {"0.05", "0.05"}, {"007.50", "7.50"}, {"-000123", "-123"},
    };
    for (const Case& c : cases) {
        DecimalNumber* n = parse(c.text);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(list_text(n), c.list) << c.text;
        EXPECT_TRUE(list_is_sound(n)) << c.text;
    }
    // Positions of 12.5 and of 300.
    DecimalNumber* n = parse("12.5");
    // The point has a node of its own at position 0, so the units digit is -1 and the first
    // fraction digit is 1. Without a point the units digit is still -1, which puts the 3 of 300 at
    // -3.
    const s32 expected[] = {-2, -1, 0, 1};
    int i = 0;
    for (DigitNode* node = n->head; node; node = node->next) EXPECT_EQ(node->position, expected[i++]);
    EXPECT_EQ(n->head->next->next->value, DECIMAL_POINT);
    n = parse("300");
    EXPECT_EQ(n->head->position, -3);
    EXPECT_EQ(n->tail->position, -1);
}

TEST(DecimalNumbers, ListOperationTable) {
    calc_test_arena();
    struct Case { const char* op; const char* in; s32 k; const char* out; };
    static const Case cases[] = {
        {"times_ten", "12", 0, "120"},
        {"times_ten", "12.5", 0, "125.0"},
        {"times_ten", "0.5", 0, "05.0"},    // 5.0; the zero before it stays
        {"times_ten", "9.99", 0, "99.9"},
        {"times_ten", "0.05", 0, "00.5"},   // not normalised
        {"shift", "1.5", 3, "1500.0"},
        {"shift", "1.5", -2, "0.015"},
        {"shift", "1234", -2, "12.34"},
        {"shift", "25", -2, "0.25"},
        {"shift", "25", -3, "0.025"},
        {"shift", "25", -4, "0.0025"},
        {"shift", "7", 2, "700"},
        {"shift", "12.345", 1, "123.45"},
        {"shift", "12.345", 3, "12345.0"},
        {"shift", "12.345", -1, "1.2345"},
        {"shift", "1.5", -1, "0.15"},
        {"shift", "1.5", 0, "1.5"},
        {"shift", "-1234", -4, "-0.1234"},
        {"trim", "1.500", 0, "1.5"},
        {"trim", "2.000", 0, "2.0"},
        {"trim", "007", 0, "7"},
        {"trim", "0.0", 0, "0.0"},
        {"trim", "00.5", 0, "0.5"},
        {"trim", "000", 0, "0"},
        {"trim", "0010.0100", 0, "10.01"},
        {"copy", "-12.50", 0, "-12.50"},
    };
    for (const Case& c : cases) {
        DecimalNumber* n = nullptr;
        std::string op = c.op;
        // parse would already drop leading zeros such as those of 007, leaving decimal_trim
        // nothing to do there, so these rows start from raw_list.
        if (op == "trim") {
            n = raw_list(c.in);
            decimal_trim(n);
        } else {
            n = parse(c.in);
            if (op == "times_ten") {
                ASSERT_TRUE(decimal_times_ten(calc_engine(), n));
            }
            // A positive k moves the point right and a negative one left, padding with zeros as
            // needed: 25 with -3 becomes 0.025, and 7 with 2 becomes 700 with no point.
            if (op == "shift") {
                ASSERT_TRUE(decimal_shift_point(calc_engine(), n, c.k));
            }
            if (op == "copy") {
                DecimalNumber* copy = decimal_copy(calc_engine(), n);
                ASSERT_NE(copy, n);
                for (DigitNode *a = n->head, *b = copy->head; a; a = a->next, b = b->next) {
                    ASSERT_NE(b, nullptr);
                    EXPECT_NE(a, b);
                    EXPECT_EQ(a->value, b->value);
                    EXPECT_EQ(a->position, b->position);
                }
                // The loop ends with the original and ignores the sign; checking the copy's text
                // below catches extra nodes or a lost sign.
                n = copy;
            }
        }
        EXPECT_EQ(list_text(n), c.out) << c.op << " " << c.in << " " << c.k;
        EXPECT_TRUE(list_is_sound(n)) << c.op << " " << c.in;
    }
}

TEST(DecimalNumbers, AppendPrependRenumber) {
    calc_test_arena();
    DecimalNumber* n = parse("5");
    ASSERT_TRUE(decimal_append(calc_engine(), '.', n));
    ASSERT_TRUE(decimal_append(calc_engine(), '2', n));
    ASSERT_TRUE(decimal_prepend(calc_engine(), '4', n));
    // list_is_sound compares positions too, so they are counted again after digits were added at
    // both ends: 4, 5, the point and 2 become -2, -1, 0 and 1.
    decimal_renumber(n);
    EXPECT_EQ(list_text(n), "45.2");
    EXPECT_TRUE(list_is_sound(n));
    EXPECT_EQ(n->tail->position, 1);
}

TEST(DecimalNumbers, CompareAndZeroTable) {
    calc_test_arena();
    struct Case { const char* a; const char* b; int order; };
    static const Case cases[] = {
        {"2", "2.0", 0}, {"10", "9.99", 1}, {"0.5", "0.25", 1}, {"-3", "2", 1},
        {"2.0", "2", 0}, {"9.99", "10", -1}, {"0.25", "0.5", -1}, {"1.001", "1", 1},
        {"1", "1.001", -1}, {"0", "-0", 0}, {"123", "124", -1}, {"0.05", "0.5", -1},
    };
    for (const Case& c : cases) {
        // Signs and trailing zeros don't count: -3 is above 2, and 2 equals 2.0. The result has to
        // be exactly -1, 0 or 1, not just of the right sign.
        EXPECT_EQ(decimal_compare_magnitude(parse(c.a), parse(c.b)), c.order) << c.a << " " << c.b;
    }
    EXPECT_TRUE(decimal_is_zero(parse("0")));
    EXPECT_TRUE(decimal_is_zero(parse("-0.000")));
    EXPECT_FALSE(decimal_is_zero(parse("0.001")));
    EXPECT_FALSE(decimal_is_zero(parse("10")));
}
