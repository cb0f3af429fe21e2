// Addition and subtraction: the edge-case table, signs of zero, and carries and borrows
// through long runs.
#include "calc_test_util.h"

// Checks addition and subtraction at two levels. The first test sends whole expressions through
// check_eval_table and compares the final text; the second parses operands itself, calls
// decimal_apply and decimal_sub_magnitude, and compares the digit lists. The levels differ in
// trailing zeros: 1.50+1 is the list 2.50 but the text 2.5.
TEST(AddSubtract, EdgeCaseTable) {
    // An exact cancellation takes the sign opposite to the left operand's: 5-5 and 1+-1 give -0,
    // while -5+5 and -1--1 give 0. The zero keeps one fraction digit when the operands had a
    // fraction, so 1.5-1.5 is -0.0.
    static const EvalCase cases[] = {
        {"1+2", "3", P50},
        {"0.1+0.2", "0.3", P50},
        {"99.99+0.01", "100.0", P50},
        {"999+1", "1000", P50},
        {".5+.5", "1.0", P50},
        {"1.50+1", "2.5", P50},
        {"12.340+0.660", "13.0", P50},
        {"-2.5-2.5", "-5.0", P50},
        {"1-5", "-4", P50},
        {"5-7.5", "-2.5", P50},
        {"7.5-5", "2.5", P50},
        {"1-0.001", "0.999", P50},
        {"0.001-1", "-0.999", P50},
        {"100-0.5", "99.5", P50},
        {"10-9.99", "0.01", P50},
        {"1-0.0", "1", P50},
        {"0.00-1", "-1", P50},
        {"1000000-0.000001", "999999.999999", P50},
        {"5-5", "-0", P50},
        {"0-0", "-0", P50},
        {"-5+5", "0", P50},
        {"1+-1", "-0", P50},
        {"-1--1", "0", P50},
        {"1.5-1.5", "-0.0", P50},
        {"2.50-2.5", "-0.0", P50},
        {"0+0", "0", P50},
        {"-1-1", "-2", P50},
        {"1--1", "2", P50},
        {"123456789012345678901234567890+987654321098765432109876543210",
         "1111111110111111111011111111100", P50},
        // Carries and borrows through long runs, on either side of the point.
        {"99999999999999999999.99999+0.00001", "100000000000000000000.0", P50},
        {"0.00001+99999999999999999999.99999", "100000000000000000000.0", P50},
        {"1+99999999999999999999", "100000000000000000000", P50},
        {"100000000000000000000-0.00000000001", "99999999999999999999.99999999999", P50},
        {"100000000000000000000-1", "99999999999999999999", P50},
        {"1-100000000000000000000", "-99999999999999999999", P50},
        {"1000.001-999.002", "0.999", P50},
        {"-0.5+0.25", "-0.25", P50},
        {"0.25+-0.5", "-0.25", P50},
        {"5.5+-5.5", "-0.0", P50},
        {"-5.5+5.5", "0.0", P50},
        {"1+2-3+4-5+6", "5", P50},
        {"0.1+0.02+0.003", "0.123", P50},
    };
    check_eval_table(cases, sizeof cases / sizeof cases[0]);
}

TEST(AddSubtract, RoutinesKeepListsSound) {
    calc_test_arena();
    struct Case { const char* a; char op; const char* b; const char* list; };
    static const Case cases[] = {
        // decimal_add_magnitudes keeps the fraction's zeros; decimal_sub_magnitude trims.
        {"1.50", '+', "1", "2.50"},
        {"12.340", '+', "0.660", "13.000"},
        {"9.9", '+', "0.1", "10.0"},
        {"1", '+', "999.5", "1000.5"},
        {"100", '-', "0.5", "99.5"},
        {"10", '-', "9.99", "0.01"},
        {"1.5", '-', "1.5", "-0.0"},
        {"1000", '-', "1", "999"},
    };
    for (const Case& c : cases) {
        // Both operands are positive, so the operator alone picks the routine: '+' adds magnitudes
        // and '-' subtracts them.
        DecimalNumber* r = decimal_apply(calc_engine(), parse(c.a), c.op, parse(c.b));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(list_text(r), c.list) << c.a << c.op << c.b;
        // The text leaves out links and positions, so a wrong prev or tail pointer would show only
        // here.
        EXPECT_TRUE(list_is_sound(r)) << c.a << c.op << c.b;
    }
    // decimal_sub_magnitude pads a with the zeros b's fraction needs and leaves b alone.
    DecimalNumber* a = parse("5");
    DecimalNumber* b = parse("0.125");
    // 5 is padded to 5.000 before 0.125 is taken away, leaving 4.875 in a itself; a caller that
    // still needs the old a must copy it first.
    DecimalNumber* r = decimal_sub_magnitude(calc_engine(), a, b);
    decimal_renumber(r);
    EXPECT_EQ(r, a);
    EXPECT_EQ(list_text(r), "4.875");
    EXPECT_EQ(list_text(b), "0.125");
}
