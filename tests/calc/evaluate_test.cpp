// The evaluator and the result text: precedence and order, the worked example, deep nesting,
// huge precisions, a short arena, long chains in little memory, and the precision text.
#include "calc_test_util.h"

#include <string.h>

#include <vector>

// Runs expressions from text to result and checks what comes back, error messages included. Table
// rows go through eval_at, which empties main_arena and sets engine_precision for each expression;
// the worked example instead calls tokenize_expression, validate_tokens and evaluate_tokens in
// that order. The short-arena cases swap a small arena into main_arena, since evaluate_expression
// takes no arena as an argument.
TEST(Evaluate, EdgeCaseTable) {
    // Precision limits quotients, not products: the five-factor product at 0 keeps all its digits.
    // Quotients are cut, not rounded. One below 1 gets a digit more than the precision, so 1/3 at
    // 2 is 0.333 and times 3 gives 0.999, and 4/5 at 0 is still 0.8, which makes 1-2*3+4/5 equal
    // -4.2.
    static const EvalCase cases[] = {
        {"100/(40+7)", "2.12765957446808510638297872340425531914893617021276", P50},
        {"100/(40+7)", "2.12765957", 8},
        {"100/(40+7)", "2", 0},
        {"2+3*4", "14", P50},
        {"(2+3)*4", "20", P50},
        {"8/4/2", "1", P50},
        {"8-4-2", "2", P50},
        {"2*(3+4)*5", "70", P50},
        {"((1+2)*(3+4))", "21", P50},
        {"((((1))))", "1", P50},
        {"(1+2)-(3+4)", "-4", P50},
        {"10%4*3", "6", P50},
        {"2*3%4", "2", P50},
        {"-2*(-3)", "6", P50},
        {"1-2*3+4/5", "-4.2", P50},
        {"1-2*3+4/5", "-4.2", 0},
        {"1.000", "1.0", P50},
        {"0.10", "0.1", P50},
        {"007", "7", P50},
        {"100", "100", P50},
        {"-0", "-0", P50},
        {"5-5", "-0", P50},
        {"1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1", "40",
         P50},
        {"99999999999999999999*99999999999999999999*99999999999999999999*99999999999999999999*"
         "99999999999999999999",
         "99999999999999999995000000000000000000099999999999999999999000000000000000000004999999"
         "99999999999999",
         0},
        // Left to right within a level, whatever the grouping around it.
        {"2-3-4*5/2", "-11", P50},
        {"100/10/5*3", "6", P50},
        {"10-(2-3)-4", "7", P50},
        {"1-(2-(3-(4-5)))", "3", P50},
        {"(1+2*(3-4))/(5-6)", "1", P50},
        {"2*3+4*5-6/3", "24", P50},
        {"1/3*3", "0.999", 2},
        {"7%4%2", "1", P50},
        {"12.500", "12.5", P50},
        {"10.00", "10.0", P50},
        {"0.00", "0", P50},
        {"-0.0", "-0", P50},
    };
    check_eval_table(cases, sizeof cases / sizeof cases[0]);
}

TEST(Evaluate, WorkedExampleTokensAndResult) {
    calc_test_arena();
    engine_precision = 50;
    Str text = STR("100/(40+7)");
    Token* tokens = nullptr;
    u64 count = 0;
    // This call and validate_tokens both return an error text, and null data means no error.
    ASSERT_EQ(tokenize_expression(calc_engine(), text, &tokens, &count).data, nullptr);
    ASSERT_EQ(count, 7u);
    std::string kinds;
    for (u64 i = 0; i < count; i++) kinds += (char)tokens[i].kind;
    EXPECT_EQ(kinds, "0/(0+0)");
    ASSERT_EQ(validate_tokens(calc_engine(), tokens, count, text).data, nullptr);
    DecimalNumber* r = evaluate_tokens(calc_engine(), tokens, count);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(list_text(r), "2.12765957446808510638297872340425531914893617021276");
    EXPECT_TRUE(list_is_sound(r));
}

// One call per bracket would need 100000 stack frames. The first text only nests, the second
// leaves an addition to do at each level, and the last drops one ')' so that a single '(' stays
// open.
TEST(Evaluate, DeepNestingUsesNoRecursion) {
    std::string text(100000, '(');
    text += "-12.5";
    text += std::string(100000, ')');
    EXPECT_EQ(eval_at(text), "-12.5");
    std::string sum(100000, '(');
    sum += "1";
    for (int i = 0; i < 100000; i++) sum += "+1)";
    EXPECT_EQ(eval_at(sum), "100001");
    EXPECT_EQ(eval_at(text.substr(0, text.size() - 1)), "Found '(' with no matching ')'.");
}

// Memory must follow the result's length: a buffer sized from the precision would take about 2 GB
// for the single digit of 2+2. 1/8 ends when its remainder reaches zero, but 7/3 never ends, so
// 7%3 has to stop at the quotient's integer part.
TEST(Evaluate, ResultTextIsSizedFromTheNumber) {
    // Any precision works for a short result; an exact quotient stops by itself.
    static const EvalCase cases[] = {
        {"2+2", "4", 2000000000},
        {"1/8", "0.125", 2147483647},
        {"-10/4", "-2.5", 2147483647},
        {"99999*99999", "9999800001", 2147483647},
        // A remainder needs only its quotient's integer part, however large the precision.
        {"7%3", "1", 2147483647},
        {"-7.5%2", "-1.5", 2000000000},
        {"1%3", "1", 2147483647},
        {"100000000000000000000000%7", "5", 2147483647},
    };
    check_eval_table(cases, sizeof cases / sizeof cases[0]);
    // A result far longer than precision + 32 bytes.
    std::string big = "1";
    for (int i = 0; i < 300; i++) big += "0";
    EXPECT_EQ(eval_at(big + "*" + big, 0), "1" + std::string(600, '0'));
}

TEST(Evaluate, AlignedAfterAnOddSizedBlock) {
    calc_test_arena();
    // evaluate_expression is called directly below because eval_at would empty the arena and this
    // 3-byte block with it.
    ASSERT_NE(arena_push(&main_arena, 3), nullptr);
    engine_precision = 50;
    Str r = evaluate_expression(STR("1.5*(2-0.25)/7"));
    EXPECT_EQ(std::string(r.data, r.length), "0.375");
}

// Runs one expression in an arena of its own with only `room` bytes usable.
static std::string eval_with_room(const char* expression, u64 room, s32 precision) {
    static Arena small = arena_init(1 << 20, 4096);
    Arena saved = main_arena;
    arena_reset(&small);
    main_arena = small;
    // room must not exceed the reserved size, or this unsigned subtraction wraps.
    u64 fill = main_arena.reserved - room;
    if (fill > 8) arena_push(&main_arena, fill - 8);
    engine_precision = precision;
    Str r = evaluate_expression(str_from_cstr(expression));
    std::string text = r.data ? std::string(r.data, r.length) : std::string("<null>");
    if (r.length == 0) text = "<empty>";
    engine_precision = 50;
    // The evaluation changed main_arena, not small, so that state is written back before the saved
    // arena replaces it; the next call resets small from there.
    small = main_arena;
    main_arena = saved;
    return text;
}

TEST(Evaluate, ArenaExhaustionGivesTheHelpMessage) {
    const char* expressions[][2] = {
        {"100/(40+7)", "2.12765957446808510638297872340425531914893617021276"},
        {"12345%7+0.5*(3-4.25)", "3.375"},
        {"1+2+3+4+5+6+7+8+9+10+11+12+13+14+15+16+17+18+19+20+21+22+23+24+25+26+27+28+29+30+31+"
         "32+33+34",
         "595"},
        {"-2.5*-4.125/(1-0.875)", "82.5"},
        // A remainder on packed words whose quotient comes from the divisor's leading words.
        {"123456789012345678901234567890123456789%98765432109876543210987654321098765432",
         "24691356902469135690246913569024691357"},
        {"1 2", "Number cannot be next to number."},
    };
    for (auto& e : expressions) {
        bool saw_help = false;
        bool saw_result = false;
        // Steps of 8 bytes up to 2048 and of 64 after that make the arena run out at many
        // different points; each run must give the help message or the full result, never a
        // shortened one.
        for (u64 room = 0; room <= 8192; room += (room < 2048 ? 8 : 64)) {
            std::string r = eval_with_room(e[0], room, 50);
            if (r == "ERROR! HELP!!") saw_help = true;
            else if (r == e[1]) saw_result = true;
            else ADD_FAILURE() << e[0] << " with " << room << " bytes gave " << r;
        }
        EXPECT_TRUE(saw_result) << e[0];
        if (strcmp(e[1], "Number cannot be next to number.") != 0) {
            EXPECT_TRUE(saw_help) << e[0];
        }
    }
    // Nothing left at all: even the copy of the message fails, and the text is still there.
    EXPECT_EQ(eval_with_room("1+1", 0, 50), "ERROR! HELP!!");
    // An empty expression is reported without needing arena memory.
    EXPECT_EQ(eval_with_room("", 0, 50), "No expression.");
    // A long quotient runs the arena out part way.
    EXPECT_EQ(eval_with_room("1/7", 100000, 1000000), "ERROR! HELP!!");
}

//~ Long chains

// Whole numbers in words of nine digits, least significant first: the chains' oracle, which
// shares nothing with the engine's lists.
struct Whole {
    std::vector<u64> words{1};

    Whole& times(u64 factor) {   // factor < 10^9
        u64 carry = 0;
        for (u64& w : words) {
            u64 v = w * factor + carry;
            w = v % 1000000000u;
            carry = v / 1000000000u;
        }
        if (carry) words.push_back(carry);
        return *this;
    }
    Whole& plus(const Whole& other) {
        u64 carry = 0;
        for (size_t i = 0; i < other.words.size() || carry; i++) {
            if (i == words.size()) words.push_back(0);
            u64 v = words[i] + carry + (i < other.words.size() ? other.words[i] : 0);
            words[i] = v % 1000000000u;
            carry = v / 1000000000u;
        }
        return *this;
    }
    std::string text() const {
        std::string out = std::to_string(words.back());
        for (size_t i = words.size() - 1; i-- > 0;) {
            std::string w = std::to_string(words[i]);
            out += std::string(9 - w.size(), '0') + w;
        }
        return out;
    }
};

static Whole power(u64 base, int exponent) {
    Whole w;
    for (int i = 0; i < exponent; i++) w.times(base);
    return w;
}

// count copies of factor joined by op.
static std::string chain(const std::string& factor, int count, const char* op = "*") {
    std::string out;
    for (int i = 0; i < count; i++) out += (i ? op : "") + factor;
    return out;
}

static std::string eval_in_arena(Arena* arena, s32 precision, const std::string& expression) {
    arena_reset(arena);
    Str r = evaluate_expression_in(arena, precision, Str{expression.size(), expression.data()}, nullptr);
    return r.data ? std::string(r.data, r.length) : std::string("<null>");
}

static ::testing::AssertionResult same_digits(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    return ::testing::AssertionFailure() << got.size() << " against " << want.size()
                                         << " characters, apart from " << at << ": "
                                         << got.substr(at > 10 ? at - 10 : 0, 40);
}

TEST(Evaluate, LongChainsNeedMemoryForTheirLiveValuesOnly) {
    // Each of these kept every intermediate until the end: 2*2*...*1 with 18,000 factors ran a
    // 1 GiB arena out, 3,000 seven-digit factors took 660 MB. A 16 MiB arena now holds every
    // one (the tokens and their numbers included).
    std::string half = "0." + std::string(2001 - power(5, 2001).text().size(), '0') + power(5, 2001).text();
    Whole sum = power(2, 3000);
    sum.plus(power(3, 2000));
    struct Chain {
        std::string expression;
        std::string result;
        s32 precision;
    };
    const Chain chains[] = {
        {chain("2", 18000) + "*1", power(2, 18000).text(), 50},
        {chain("1234567", 3000), power(1234567, 3000).text(), 50},
        {chain("(3*7)", 5000), power(21, 5000).text(), 50},
        // Signs and points through every move: (-0.5)^2001.
        {chain("-0.5", 2001), "-" + half, 50},
        // A product chain, then a division chain that stays exact at this precision.
        {chain("2", 4000) + "/" + chain("2", 3999, "/"), "2", 2000},
        {"3*" + chain("2", 3000) + "/" + chain("2", 2999, "/") + "/3", "2", 1500},
        // Two chains, then their sum; and a chain inside parentheses inside a chain.
        {chain("2", 3000) + "+" + chain("3", 2000), sum.text(), 50},
        {"(" + chain("2", 3000) + ")*(" + chain("3", 2000) + ")-" + chain("6", 2000) + "*" +
             chain("2", 1000),
         "-0", 50},
    };
    Arena arena = arena_init(16ull << 20, 1ull << 16);
    ASSERT_NE(arena.base, nullptr);
    for (const Chain& c : chains) {
        EXPECT_TRUE(same_digits(eval_in_arena(&arena, c.precision, c.expression), c.result))
            << c.expression.substr(0, 40) << "... (" << c.expression.size() << " bytes)";
    }
}

TEST(Evaluate, ArenaStarvedDuringAChainGivesTheHelpMessage) {
    // From too little room for the tokens to enough for the whole chain, every answer is the
    // number or the message. Just below the least room that is enough, the arena runs out at
    // the chain's peak, while an intermediate is being moved down.
    const std::string expected = power(2, 1200).text();
    const std::string expression = chain("2", 1200) + "*1";
    Arena arena = arena_init(4ull << 20, 1ull << 16);
    ASSERT_NE(arena.base, nullptr);
    ASSERT_EQ(eval_in_arena(&arena, 50, expression), expected);
    auto with_room = [&](u64 room) {
        arena_reset(&arena);
        arena_push(&arena, arena.reserved - room - 8);
        Str r = evaluate_expression_in(&arena, 50, Str{expression.size(), expression.data()}, nullptr);
        return std::string(r.data ? r.data : "<null>", r.data ? r.length : 6);
    };
    u64 least = 0;
    u64 short_of = 0;   // the largest room below `least` that was not enough
    for (u64 room = 4096; room < arena.reserved; room = room * 21 / 20) {
        std::string text = with_room(room);
        if (text == expected) {
            if (!least) least = room;
        } else if (text == "ERROR! HELP!!") {
            if (!least) short_of = room;
        } else {
            ADD_FAILURE() << "room " << room << " gave " << text.substr(0, 40);
        }
    }
    ASSERT_NE(least, 0u);
    ASSERT_NE(short_of, 0u);
    while (least - short_of > 8) {
        u64 room = (short_of + least) / 2 / 8 * 8;
        std::string text = with_room(room);
        EXPECT_TRUE(text == expected || text == "ERROR! HELP!!") << "room " << room;
        (text == expected ? least : short_of) = room;
    }
    for (u64 room = least - 8; room + 1024 > least; room -= 8) {
        std::string text = with_room(room);
        if (text != expected && text != "ERROR! HELP!!") {
            ADD_FAILURE() << "room " << room << " gave " << text.substr(0, 40);
        }
    }
}

TEST(PrecisionText, ParseTable) {
    struct Case { const char* text; s32 value; };
    static const Case cases[] = {
        {"", 0}, {"50", 50}, {"0", 0}, {"007", 7}, {"-5", 0}, {"-0", 0},
        {"a1b2", 12}, {"1-2", 12}, {"--5", 0}, {" 8 ", 8}, {"-", 0},
        {"2147483647", 2147483647}, {"2147483648", 0}, {"4294967296", 0}, {"4294967297", 1},
        {"4294967346", 50}, {"-4294967295", 1}, {"18446744073709551616", 0},
        {"18446744073709551617", 1}, {"99999999999999999999999", 0},
    };
    // Characters other than digits are skipped, so a1b2 is 12, and a minus matters only before the
    // first digit. The value behaves as its low 32 bits read as signed, with negatives turned to
    // 0: 4294967346 is 2^32 + 50 and gives 50, while 2147483648 turns negative and gives 0.
    for (const Case& c : cases) {
        EXPECT_EQ(precision_from_text(str_from_cstr(c.text)), c.value) << "[" << c.text << "]";
    }
}
