// Tokenizer and validator: every message, the unary minus, whitespace and trailing periods.
#include "calc_test_util.h"

// Runs expressions through the evaluator and compares the resulting text, a value or an error
// message, with the expected one. It also calls the tokenizer and then the validator directly, to
// look at the token array between the two steps. The messages are compared in full, so a change of
// wording in the engine must be repeated in these constants.
static const char NO_EXPR[] = "No expression.";
static const char INVALID[] = "Invalid character.";
static const char PERIODS[] = "Number has multiple periods.";
static const char LONE_PERIOD[] = "No numbers attached to a period.";
static const char MINUS_APART[] = "Minus of negative number is not attached to the number.";
static const char NUM_NUM[] = "Number cannot be next to number.";
static const char OPEN_PREV[] = "'(' must be preceded by an operator or '('.";
static const char OPEN_NEXT[] = "'(' must be followed by a number or '('.";
static const char CLOSE_UNMATCHED[] = "Found ')' with no matching '('.";
static const char CLOSE_NEXT[] = "')' must be followed by an operator or ')'.";
static const char CLOSE_PREV[] = "')' must be preceded by a number or ')'.";
static const char EXPONENT[] = "Exponent '^' is not supported.";
static const char OP_PREV[] = "Operator must be preceded by number or ')'.";
static const char OP_NEXT[] = "Operator must be followed by number or '('.";
static const char OPEN_UNMATCHED[] = "Found '(' with no matching ')'.";

TEST(TokenizeAndValidate, EdgeCaseTable) {
    // Where several errors apply, a row fixes which one is reported. "1 2 1..2" gives PERIODS
    // although "1 2" comes first, because lexical errors win over the whole text, while "1-^2"
    // gives OP_NEXT because the minus stands left of the '^'. A minus after a number subtracts,
    // even with a space before it ("2 -1" is 1); after an operator or '(' it is a sign and must
    // touch its digits, so "1- -1" is 2 but "1*- 1" is refused.
    static const EvalCase cases[] = {
        {"", NO_EXPR, P50},
        {"   ", NO_EXPR, P50},
        {"\t\n", NO_EXPR, P50},
        {"1+2\n", "3", P50},
        {"\t1\n+ 2", "3", P50},
        {"1\r", INVALID, P50},
        {"1,5", INVALID, P50},
        {"1e5", INVALID, P50},
        {"1x2", INVALID, P50},
        {"$", INVALID, P50},
        {"1..2", PERIODS, P50},
        {"1.2.3", PERIODS, P50},
        {".", LONE_PERIOD, P50},
        {"-.", LONE_PERIOD, P50},
        {"5 .", LONE_PERIOD, P50},
        {"1 2", NUM_NUM, P50},
        {"2(3)", OPEN_PREV, P50},
        {"5 (", OPEN_PREV, P50},
        {"()", OPEN_NEXT, P50},
        {"(+1)", OPEN_NEXT, P50},
        {"(1)(2)", CLOSE_NEXT, P50},
        {"(2)3", CLOSE_NEXT, P50},
        {")", CLOSE_UNMATCHED, P50},
        {"1)", CLOSE_UNMATCHED, P50},
        {"(1))", CLOSE_UNMATCHED, P50},
        {"(1", OPEN_UNMATCHED, P50},
        {"((1)", OPEN_UNMATCHED, P50},
        {"1+(", OPEN_UNMATCHED, P50},
        {"1^2", EXPONENT, P50},
        {"^", EXPONENT, P50},
        {"+1", OP_PREV, P50},
        {"*1", OP_PREV, P50},
        {"--1", OP_PREV, P50},
        {"-(1)", OP_PREV, P50},
        {"1+", OP_NEXT, P50},
        {"1**2", OP_NEXT, P50},
        {"(1+)", OP_NEXT, P50},
        {"1+)", OP_NEXT, P50},
        {"- 1", MINUS_APART, P50},
        {"1*- 1", MINUS_APART, P50},
        {"(- 1)", MINUS_APART, P50},
        {"-1", "-1", P50},
        {"1--1", "2", P50},
        {"1- -1", "2", P50},
        {"1-(-1)", "2", P50},
        {"1*-1", "-1", P50},
        {"( -1)", "-1", P50},
        {"2 -1", "1", P50},
        {"5.", "5", P50},
        {"-1.", "-1", P50},
        {"1.+2", "3", P50},
        {"(1 a", INVALID, P50},
        {"1 2 a", INVALID, P50},
        // The order of the checks: the left-hand token reports, lexical errors win.
        {"1 2^", NUM_NUM, P50},
        {"(1)^2", EXPONENT, P50},
        {"2^(", EXPONENT, P50},
        {"1 2 1..2", PERIODS, P50},
        {")(", CLOSE_UNMATCHED, P50},
        {"(*", OPEN_NEXT, P50},
        {"(1*)", OP_NEXT, P50},
        {"1 (", OPEN_PREV, P50},
        {"1-^2", OP_NEXT, P50},
        {"1/-2", "-0.5", P50},
        {"(-.5)", "-0.5", P50},
    };
    check_eval_table(cases, sizeof cases / sizeof cases[0]);
}

TEST(TokenizeAndValidate, TokensPointIntoTheText) {
    calc_test_arena();
    Str text = STR("12 *(-3.)");
    Token* tokens = nullptr;
    u64 count = 0;
    // A null data pointer in the returned message means success.
    ASSERT_EQ(tokenize_expression(calc_engine(), text, &tokens, &count).data, nullptr);
    // Must stop the test on a mismatch, since the loop below indexes five-element arrays by count.
    ASSERT_EQ(count, 5u);
    const char kinds[] = {'0', '*', '(', '0', ')'};
    const u64 offsets[] = {0, 3, 4, 5, 8};
    const u64 lengths[] = {2, 1, 1, 3, 1};
    for (u64 i = 0; i < count; i++) {
        EXPECT_EQ(tokens[i].kind, kinds[i]) << i;
        // Compares addresses, not characters: a token is a view into the expression, so the text
        // has to outlive the tokens.
        EXPECT_EQ(tokens[i].text, text.data + offsets[i]) << i;
        EXPECT_EQ(tokens[i].length, lengths[i]) << i;
        // Still null even for the two numbers, because parsing is left to validate_tokens, which
        // updates this same array.
        EXPECT_EQ(tokens[i].number, nullptr) << i;
    }
    ASSERT_EQ(validate_tokens(calc_engine(), tokens, count, text).data, nullptr);
    ASSERT_NE(tokens[3].number, nullptr);
    EXPECT_EQ(tokens[3].length, 2u);   // the trailing period is dropped
    EXPECT_EQ(list_text(tokens[3].number), "-3");
}

TEST(TokenizeAndValidate, ManyTokensGrowTheArray) {
    // Far beyond the first 32 tokens; any byte outside the classes is refused.
    std::string sum = "1";
    // Makes 10,001 tokens: 5,001 ones and 5,000 plus signs.
    for (int i = 0; i < 5000; i++) sum += "+1";
    EXPECT_EQ(eval_at(sum), "5001");
    for (int c = 0; c < 256; c++) {
        // "1+" alone would give OP_NEXT, so INVALID also shows that the bad byte is reported
        // first. For c = 0 it shows that the zero byte counts as part of the text instead of
        // ending it.
        std::string text = "1+";
        text += (char)c;
        bool allowed = (c >= '0' && c <= '9') || c == '(' || c == '\t' || c == '\n' || c == ' ' ||
                       c == '.' || c == '%' || c == '*' || c == '+' || c == '-' || c == '/' ||
                       c == '^' || c == ')';
        // Allowed bytes are skipped because their results differ: '5' completes a sum, '*' gives
        // OP_NEXT.
        if (!allowed) {
            EXPECT_EQ(eval_at(text), INVALID) << c;
        }
    }
}
