// The fast products and quotients against the plain ones: the same operands through every
// path on either side of each crossover must give the same list, node for node.
#include "calc_test_util.h"

#include "calc/division.h"

#include <vector>

// Digits from a fixed linear congruential sequence; never starts with 0.
static std::string some_digits(size_t count, u32 seed) {
    std::string text;
    u32 state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < count; i++) {
        state = state * 1664525u + 1013904223u;
        char digit = (char)('0' + (state >> 24) % 10);
        if (i == 0 && digit == '0') digit = '3';
        text.push_back(digit);
    }
    return text;
}

// Operand texts of about `digits` significant digits, of the shapes that break carries and
// alignments: random, all nines, powers of ten, zeros inside, fractions and signs.
static std::vector<std::string> operand_shapes(size_t digits, u32 seed) {
    std::string random = some_digits(digits, seed);
    std::string inner_zeros = random;
    for (size_t i = 1; i + 1 < inner_zeros.size(); i++) {
        if ((i / 7) % 3 == 1) inner_zeros[i] = '0';
    }
    std::vector<std::string> shapes = {
        random,
        std::string(digits, '9'),
        "1" + std::string(digits - 1, '0'),
        inner_zeros,
        "-" + random,
    };
    if (digits >= 2) {
        shapes.push_back(random.substr(0, digits / 3 + 1) + "." + random.substr(digits / 3 + 1));
        shapes.push_back("-0.000" + std::string(digits - 1, '9') + "1");
    }
    return shapes;
}

struct MulPath {
    const char* name;
    s64 packed_from;   // engine->mul_packed_from
    s64 ntt_from;      // engine->ntt_from_words
    s64 ntt_max;       // engine->ntt_max_words
    bool through_apply;   // decimal_apply, which may reuse the operands' nodes
};

static const MulPath schoolbook_digits = {"digit rows", (s64)1 << 60, (s64)1 << 60, (s64)1 << 23, false};
static const MulPath mul_paths[] = {
    {"word rows", 1, (s64)1 << 60, (s64)1 << 23, false},
    {"transform", 1, 1, (s64)1 << 23, false},
    {"transform in pieces of 64 words", 1, 1, 64, false},
    {"the engine's own crossovers", -1, -1, -1, false},
    {"decimal_apply with the transform", 1, 1, (s64)1 << 23, true},
    {"decimal_apply with word rows", 1, (s64)1 << 60, (s64)1 << 23, true},
};

static std::string product_by(const MulPath& path, const std::string& x, const std::string& y) {
    calc_test_arena();
    Engine* engine = calc_engine();
    if (path.packed_from >= 0) {
        engine->mul_packed_from = path.packed_from;
        engine->ntt_from_words = path.ntt_from;
        engine->ntt_long_from_words = path.ntt_from;
        engine->ntt_max_words = path.ntt_max;
    }
    DecimalNumber* a = parse(x.c_str());
    DecimalNumber* b = parse(y.c_str());
    DecimalNumber* p = path.through_apply ? decimal_apply(engine, a, '*', b) : decimal_mul(engine, a, b);
    if (!p) return "<null>";
    if (!list_is_sound(p)) return "<unsound> " + list_text(p);
    return list_text(p);
}

TEST(FastProducts, EveryPathGivesTheSchoolbookList) {
    // Digit counts just around the word size, the packed crossover (20 digits), 64-word
    // pieces, and a few longer ones.
    const size_t sizes[] = {1, 2, 8, 9, 10, 18, 19, 20, 21, 40, 100, 575, 576, 577, 1200, 3001};
    u32 seed = 1;
    for (size_t n : sizes) {
        for (size_t m : {n, n / 2 + 1, (size_t)5}) {
            std::vector<std::string> xs = operand_shapes(n, seed++);
            std::vector<std::string> ys = operand_shapes(m, seed++);
            for (size_t i = 0; i < xs.size(); i++) {
                const std::string& x = xs[i];
                const std::string& y = ys[(i * 3 + 1) % ys.size()];
                std::string expected = product_by(schoolbook_digits, x, y);
                ASSERT_EQ(expected.find('<'), std::string::npos) << expected;
                for (const MulPath& path : mul_paths) {
                    EXPECT_EQ(product_by(path, x, y), expected)
                        << path.name << ": " << x.size() << " x " << y.size() << " digits, " << x
                        << " * " << y;
                }
            }
        }
    }
}

// The expression's result with products of lists only, or with the path's products (a
// chain's running product then stays packed from one '*' to the next).
static std::string chain_by(const MulPath& path, const std::string& expression, s32 precision) {
    calc_test_arena();
    Engine* engine = calc_engine();
    engine->precision = precision;
    if (path.packed_from >= 0) {
        engine->mul_packed_from = path.packed_from;
        engine->ntt_from_words = path.ntt_from;
        engine->ntt_max_words = path.ntt_max;
    }
    Str r = evaluate_with_engine(engine, Str{expression.size(), expression.data()});
    return r.data ? std::string(r.data, r.length) : "<null>";
}

TEST(FastProducts, PackedChainsGiveWhatProductsOfListsGive) {
    // Chains whose running product stays packed, meeting every other operator, parentheses,
    // zeros, signs and points, against the same chains with every product made of lists.
    const size_t sizes[] = {1, 8, 9, 19, 20, 21, 100, 577};
    u32 seed = 300;
    for (size_t n : sizes) {
        std::vector<std::string> xs = operand_shapes(n, seed++);
        std::vector<std::string> ys = operand_shapes(7, seed++);
        for (size_t i = 0; i < xs.size(); i++) {
            const std::string x = "(" + xs[i] + ")";
            const std::string y = "(" + ys[(i * 3 + 1) % ys.size()] + ")";
            const std::string z = "(" + ys[(i + 2) % ys.size()] + ")";
            const std::string chains[] = {
                x + "*" + y + "*" + z + "*" + y + "*" + x,
                x + "*" + y + "*" + z + "/" + y + "*" + x,
                x + "*" + y + "%" + z + "*" + x,
                x + "*" + y + "*" + z + "+" + x + "*" + y + "-" + z,
                "(" + x + "*" + y + ")*(" + z + "*" + x + ")*" + y,
                x + "*0*" + y + "*" + z,
                x + "*-0.000*" + y,
                "-1*" + x + "*-1*" + y + "*-1",
            };
            for (const std::string& e : chains) {
                std::string expected = chain_by(schoolbook_digits, e, 60);
                ASSERT_EQ(expected.find('<'), std::string::npos) << expected;
                for (const MulPath& path : mul_paths) {
                    if (path.through_apply) continue;
                    EXPECT_EQ(chain_by(path, e, 60), expected) << path.name << ": " << e;
                }
            }
        }
    }
}

TEST(FastProducts, LongProductsAgreeBetweenWordRowsAndTheTransform) {
    // Too long for digit rows under the sanitizers, but word rows are the reference here.
    const MulPath& rows = mul_paths[0];
    u32 seed = 100;
    for (size_t n : {(size_t)6000, (size_t)12001}) {
        std::vector<std::string> xs = operand_shapes(n, seed++);
        std::vector<std::string> ys = operand_shapes(n - 17, seed++);
        for (size_t i = 0; i < xs.size(); i += 2) {
            std::string expected = product_by(rows, xs[i], ys[i]);
            EXPECT_EQ(product_by(mul_paths[1], xs[i], ys[i]), expected) << n << " digits, shape " << i;
            EXPECT_EQ(product_by(mul_paths[2], xs[i], ys[i]), expected) << n << " digits, shape " << i;
        }
    }
    // Either side of the engine's own crossover to the transform (1,200 words).
    for (size_t n : {(size_t)10790, (size_t)10791, (size_t)10792, (size_t)10801}) {
        std::string x = some_digits(n, seed++);
        std::string y = some_digits(n, seed++);
        EXPECT_EQ(product_by(mul_paths[3], x, y), product_by(rows, x, y)) << n << " digits";
    }
    // Either side of the crossover for a factor at least eight times the other (513 words):
    // 512 and 513 words by 4,104, and 513 by 4,103.
    const size_t long_sizes[][2] = {{4608, 36936}, {4617, 36936}, {4617, 36927}};
    for (const auto& size : long_sizes) {
        std::string x = some_digits(size[0], seed++);
        std::string y = some_digits(size[1], seed++);
        EXPECT_EQ(product_by(mul_paths[3], x, y), product_by(rows, x, y))
            << size[0] << " x " << size[1] << " digits";
        EXPECT_EQ(product_by(mul_paths[3], std::string(size[0], '9'), y),
                  product_by(rows, std::string(size[0], '9'), y))
            << size[0] << " nines x " << size[1] << " digits";
    }
    // All nines squared: 10^2n - 2 x 10^n + 1, worked out by hand.
    std::string nines(30000, '9');
    EXPECT_EQ(product_by(mul_paths[1], nines, nines),
              std::string(29999, '9') + "8" + std::string(29999, '0') + "1");
}

struct DivPath {
    const char* name;
    s64 short_digits;   // engine->short_divisor_digits
    s64 blocks_ratio;   // engine->blocks_divisor_ratio
    s64 ntt_from;       // engine->ntt_from_words
    s64 leading_from;   // engine->leading_divisor_digits
    s64 remainder_from;   // engine->remainder_packed_from
    s64 reciprocal_from = -1;   // engine->leading_reciprocal_from_words (-1: the engine's)
};

static const s64 never = (s64)1 << 60;
static const DivPath long_division_only = {"long division", 0, 0, never, never, never};
static const DivPath div_paths[] = {
    {"machine words for short divisors", 18, 0, never, never, 1},
    {"blocks for every divisor", 0, never, never, never, 1},
    {"blocks with transform products", 0, never, 1, never, never},
    {"leading words for every divisor", 0, 0, never, 1, 1},
    {"leading words with transform products", 0, 0, 1, 1, never},
    {"long division and remainders on packed words", 0, 0, never, never, 1},
    {"the engine's own crossovers", -1, -1, -1, -1, -1},
    {"leading words through their reciprocal", 0, 0, never, 1, 1, 1},
    {"leading words through their reciprocal with transform products", 0, 0, 1, 1, never, 1},
    {"blocks from the divisor's length, short last blocks from the leading words", 0, 1, never, 1,
     1, 1},
    {"leading words word by word", 0, 0, 1, 1, 1, never},
};

static const DivPath& engine_crossovers = div_paths[6];

static std::string apply_by(const DivPath& path, const std::string& x, char op,
                            const std::string& y, s32 precision) {
    calc_test_arena();
    Engine* engine = calc_engine();
    engine->precision = precision;
    if (path.short_digits >= 0) {
        engine->short_divisor_digits = path.short_digits;
        engine->blocks_divisor_ratio = path.blocks_ratio;
        engine->ntt_from_words = path.ntt_from;
        engine->ntt_long_from_words = path.ntt_from;
        engine->leading_divisor_digits = path.leading_from;
        engine->remainder_packed_from = path.remainder_from;
        if (path.reciprocal_from >= 0) engine->leading_reciprocal_from_words = path.reciprocal_from;
    }
    DecimalNumber* r = decimal_apply(engine, parse(x.c_str()), op, parse(y.c_str()));
    if (!r) return "<null>";
    if (!list_is_sound(r)) return "<unsound> " + list_text(r);
    return list_text(r);
}

static void expect_every_division_path(const std::string& x, const std::string& y, s32 precision) {
    for (char op : {'/', '%'}) {
        std::string expected = apply_by(long_division_only, x, op, y, precision);
        ASSERT_EQ(expected.find('<'), std::string::npos) << expected;
        for (const DivPath& path : div_paths) {
            EXPECT_EQ(apply_by(path, x, op, y, precision), expected)
                << path.name << ": " << x << " " << op << " " << y << " at precision " << precision;
        }
    }
}

TEST(FastQuotients, EveryPathGivesTheLongDivisionDigits) {
    // Divisor lengths around the machine-word limit (18 digits) and the word size, and a few
    // blocks long; precisions that end a block early, exactly, or a digit later.
    const size_t divisor_sizes[] = {1, 2, 9, 17, 18, 19, 20, 27, 28, 61, 150};
    u32 seed = 500;
    for (size_t m : divisor_sizes) {
        size_t block = ((m + 8) / 9) * 9;
        const s32 precisions[] = {0, 3, 50, (s32)block - 1, (s32)block, (s32)block + 1, 300};
        for (size_t n : {(size_t)1, (size_t)5, m, 2 * m + 3}) {
            std::vector<std::string> xs = operand_shapes(n, seed++);
            std::vector<std::string> ys = operand_shapes(m, seed++);
            for (size_t i = 0; i < xs.size(); i++) {
                const std::string& x = xs[i];
                const std::string& y = ys[(i * 5 + 2) % ys.size()];
                s32 precision = precisions[(i + n) % (sizeof precisions / sizeof precisions[0])];
                expect_every_division_path(x, y, precision);
            }
        }
    }
}

TEST(FastQuotients, QuotientsEndingInRunsOfNinesAndZerosAndExactOnes) {
    // Dividends made as divisor x q + c: quotients that are exact, that end in long runs of
    // zeros or nines, and ones just below a power of ten, where an approximate reciprocal is
    // most likely one off.
    u32 seed = 900;
    for (size_t m : {(size_t)3, (size_t)18, (size_t)19, (size_t)40, (size_t)100}) {
        std::string y = some_digits(m, seed++);
        const std::string qs[] = {
            "1" + std::string(120, '0'),
            some_digits(20, seed++) + std::string(80, '0'),
            some_digits(20, seed++) + std::string(80, '9'),
            std::string(130, '9'),
            "5",
        };
        for (const std::string& q : qs) {
            for (const char* c : {"", "-1", "+1", "-" "0.5"}) {
                std::string x = eval_at(y + "*" + q + c, 50);
                for (s32 precision : {0, 20, 99, 100, 101, 129, 130, 131, 400}) {
                    expect_every_division_path(x, y, precision);
                }
            }
        }
    }
}

TEST(FastQuotients, LongQuotientsAgreeBetweenMachineWordsAndBlocks) {
    // 1/7-style quotients many blocks long, and a 2n/n division with n past the transform's
    // crossover, too long for long division under the sanitizers.
    const DivPath& words = div_paths[0];
    const DivPath& blocks = div_paths[1];
    for (const char* y : {"7", "999999999999999999", "123456789012345678"}) {
        EXPECT_EQ(apply_by(blocks, "1", '/', y, 20000), apply_by(words, "1", '/', y, 20000)) << y;
    }
    std::string y = some_digits(1500, 77);
    std::string x = some_digits(3000, 78);
    std::string via_transform = apply_by(div_paths[2], x, '/', y, 1500);
    EXPECT_EQ(via_transform, apply_by(blocks, x, '/', y, 1500));
    // Quotients of 255 and 256 digits by a divisor more than 16 times longer (where block
    // division once took over from the leading words) against the long division.
    std::string long_divisor = some_digits(9000, 81);
    std::string long_dividend = some_digits(9600, 82);
    for (s32 precision : {254, 255}) {
        EXPECT_EQ(apply_by(engine_crossovers, long_dividend, '/', long_divisor, precision),
                  apply_by(long_division_only, long_dividend, '/', long_divisor, precision))
            << precision;
    }
    // q x y + r with r < y comes back as q and r.
    std::string q = some_digits(1400, 79);
    std::string r = some_digits(1499, 80);
    std::string dividend = eval_at(q + "*" + y + "+" + r, 50);
    EXPECT_EQ(apply_by(div_paths[2], dividend, '/', y, 1399), q);
    EXPECT_EQ(apply_by(div_paths[2], dividend, '%', y, 1399), r);
}

TEST(FastQuotients, ShortQuotientsOfLongDivisorsAroundTheCrossovers) {
    // Quotients of 1, 2 and about 256 digits (where blocks once took over from 256) by
    // divisors 2, 15, 16 and 17 times longer (blocks once up to 16): the leading words against
    // the long division, shape by shape.
    u32 seed = 1300;
    for (size_t g : {(size_t)1, (size_t)2, (size_t)254, (size_t)255, (size_t)256, (size_t)257}) {
        for (size_t ratio : {(size_t)2, (size_t)15, (size_t)16, (size_t)17}) {
            size_t m = g * ratio > 19 ? g * ratio : 19;
            std::vector<std::string> ys = operand_shapes(m, seed++);
            std::vector<std::string> xs = operand_shapes(m + g, seed++);
            // Random, all nines, a power of ten, zeros inside: two of them per size in turn.
            for (size_t i = (g + ratio) % 2; i < 4; i += 2) {
                // Whole operands, so that precision g - 1 asks for the quotient's g digits.
                expect_every_division_path(xs[i], ys[(i * 3 + 1) % 4], (s32)g - 1);
            }
            // Negative (the last shape) by negative.
            expect_every_division_path(xs[4], "-" + ys[(g + ratio) % 4], (s32)g - 1);
            // Dividends d x q + r for r = 0, 1 and d - 1, so that q is exact, one above a
            // multiple, or one below the next.
            std::string d = some_digits(m, seed++);
            std::string q = g > 1 ? some_digits(g - 1, seed++) + "9" : std::string("7");
            for (const std::string& r : {std::string("0"), std::string("1"), eval_at(d + "-1", 0)}) {
                expect_every_division_path(eval_at(d + "*" + q + "+" + r, 0), d, (s32)g - 1);
            }
        }
    }
}

// Equal texts, or where they part (long operands would flood the log).
static ::testing::AssertionResult same_text(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    size_t from = at > 20 ? at - 20 : 0;
    return ::testing::AssertionFailure() << got.size() << " against " << want.size()
                                         << " characters, apart from " << at << ": "
                                         << got.substr(from, 60) << " | " << want.substr(from, 60);
}

TEST(FastQuotients, QuotientsAroundTheLeadingWordsCrossovers) {
    // Quotients of 1,000 digits by a divisor twice as long; quotients about as long as the
    // divisor (where block division takes over), one block and a third long (where the last
    // block comes from the leading words), and of 1,323 and 1,324 digits (where the leading
    // words' quotient comes from their reciprocal): every path against the long division, in
    // every shape.
    struct Size {
        size_t quotient_digits;
        size_t divisor_digits;
    };
    std::vector<Size> sizes = {{1000, 2000}};
    for (size_t n : {(size_t)40, (size_t)300}) {
        for (size_t g : {n - 1, n, n + 1}) sizes.push_back({g, n});
    }
    // A 300-digit divisor has blocks of 306 digits.
    for (size_t tail : {(size_t)101, (size_t)102, (size_t)103}) sizes.push_back({306 + tail, 300});
    for (size_t g : {(size_t)1323, (size_t)1324}) sizes.push_back({g, g + 200});
    u32 seed = 1600;
    for (const Size& size : sizes) {
        size_t g = size.quotient_digits;
        size_t m = size.divisor_digits;
        // Whole operands (random, all nines, a power of ten, zeros inside, negative) of m + g
        // digits by m digits: quotients of g digits at precision g - 1. Two of them per size
        // in turn, the negative one always.
        std::vector<std::string> ys = operand_shapes(m, seed++);
        std::vector<std::string> xs = operand_shapes(m + g, seed++);
        for (size_t i = (g + m) % 2; i < 4; i += 2) {
            expect_every_division_path(xs[i], ys[(i * 3 + 1) % 4], (s32)g - 1);
        }
        expect_every_division_path(xs[4], ys[1], (s32)g - 1);
        expect_every_division_path(xs[2], "-" + ys[0], (s32)g - 1);
        // Dividends d x q + r for r = 0, 1 and d - 1, with quotients ending in nines, zeros
        // and a power of ten.
        std::string d = some_digits(m, seed++);
        const std::string qs[] = {some_digits(g - 1, seed++) + "9", "1" + std::string(g - 1, '0'),
                                  some_digits(g / 2, seed++) + std::string(g - g / 2, '9')};
        const std::string rs[] = {"0", "1", eval_at(d + "-1", 0)};
        for (size_t i = 0; i < 3; i++) {
            expect_every_division_path(eval_at(d + "*" + qs[i] + "+" + rs[i], 0), d, (s32)g - 1);
        }
    }
}

TEST(FastQuotients, QuotientsOfThousandsOfDigitsByLongDivisorsComeOutExact) {
    // Too long for the long division under the sanitizers: d x q + r gives back q and r for
    // r = 0, 1 and d - 1, with either sign on either operand, for quotients of 1,000 to
    // 100,000 digits by divisors 2 to 1,000 times longer (up to 1,000,000 digits), and a
    // 5-digit quotient by a divisor 100,000 times longer: the engine's own paths, and the
    // leading words' quotient taken the other way (word by word where the engine takes it
    // through their reciprocal, and the other way round).
    struct Size {
        size_t quotient_digits;
        size_t ratio;
    };
    const Size sizes[] = {{1000, 15}, {1000, 16}, {1000, 17}, {1000, 1000}, {10000, 2},
                          {100000, 2}, {100000, 10}, {5, 100000}};
    u32 seed = 1700;
    const DivPath& reciprocal = div_paths[7];
    const DivPath& word_by_word = div_paths[10];
    for (const Size& size : sizes) {
        size_t g = size.quotient_digits;
        size_t m = g * size.ratio;
        const std::string divisors[] = {some_digits(m, seed++), std::string(m, '9'),
                                        "1" + std::string(m - 1, '0')};
        // Random, all nines, and a run of zeros after a leading 1.
        const std::string qs[] = {
            some_digits(g, seed++), std::string(g, '9'),
            "1" + std::string(g / 2, '0') + some_digits(g - 1 - g / 2, seed++)};
        for (size_t i = 0; i < 3; i++) {
            const std::string& d = divisors[i];
            const std::string& q = qs[(i + g) % 3];
            const std::string r = i == 0 ? "0" : i == 1 ? "1" : eval_at(d + "-1", 0);
            std::string x = eval_at(d + "*" + q + "+" + r, 0);
            // The engine takes the leading words' quotient through their reciprocal from
            // LEADING_RECIPROCAL_FROM_WORDS words on (word by word is too slow for 100,000
            // digits under the sanitizers).
            bool through_reciprocal = (s64)(g + 8) / 9 + 2 >= LEADING_RECIPROCAL_FROM_WORDS;
            std::vector<const DivPath*> paths = {&engine_crossovers};
            if (!through_reciprocal) paths.push_back(&reciprocal);
            else if (g <= 10000) paths.push_back(&word_by_word);
            for (const DivPath* path : paths) {
                // The quotient's sign from both operands, the remainder's from the dividend.
                const bool negative_dividend = (i + g) % 2 == 1;
                const std::string sx = negative_dividend ? "-" + x : x;
                const std::string sd = i == 1 ? "-" + d : d;
                const std::string sign_q = negative_dividend != (i == 1) ? "-" : "";
                const std::string sign_r = negative_dividend ? "-" : "";
                EXPECT_TRUE(same_text(apply_by(*path, sx, '/', sd, (s32)g - 1), sign_q + q))
                    << path->name << ": " << g << " digits by " << m << ", shape " << i;
                EXPECT_TRUE(same_text(apply_by(*path, sx, '%', sd, (s32)g + 3), sign_r + r))
                    << path->name << ": " << g << " digits by " << m << ", shape " << i;
            }
        }
    }
}

TEST(FastQuotients, ShortQuotientsOfVeryLongDivisorsComeOutExact) {
    // Divisors 1,000 and 100,000 times longer than the quotient, too long for the long
    // division under the sanitizers: d x q + r gives back q and r for r = 0, 1 and d - 1,
    // with random, all-nines and power-of-ten divisors and quotients.
    u32 seed = 1400;
    struct Size {
        size_t quotient_digits;
        size_t ratio;
    };
    const Size sizes[] = {{1, 1000}, {2, 1000}, {254, 1000}, {255, 1000}, {256, 1000},
                          {1, 100000}, {2, 100000}};
    const DivPath& leading = div_paths[3];
    for (const Size& size : sizes) {
        size_t g = size.quotient_digits;
        size_t m = g * size.ratio;
        const std::string divisors[] = {some_digits(m, seed++), std::string(m, '9'),
                                        "1" + std::string(m - 1, '0')};
        const std::string qs[] = {some_digits(g, seed++), std::string(g, '9'),
                                  "1" + std::string(g - 1, '0')};
        for (size_t i = 0; i < 3; i++) {
            const std::string& d = divisors[i];
            const std::string& q = qs[(i + g) % 3];
            const std::string r = i == 0 ? "0" : i == 1 ? "1" : eval_at(d + "-1", 0);
            std::string x = eval_at(d + "*" + q + "+" + r, 0);
            // The engine's own choice (the leading words) and, from 256 digits, the leading
            // words forced whatever the crossovers say.
            const DivPath* path = g < 256 ? &engine_crossovers : &leading;
            EXPECT_TRUE(same_text(apply_by(*path, x, '/', d, (s32)g - 1), q))
                << path->name << ": " << g << " digits by " << m << ", shape " << i;
            EXPECT_TRUE(same_text(apply_by(*path, x, '%', d, (s32)g + 3), r))
                << path->name << ": " << g << " digits by " << m << ", shape " << i;
        }
    }
}

TEST(FastQuotients, RemaindersAndShortQuotientsOfMillionsOfDigitsFitTheArena) {
    // Where building the divisor's multiples as digit lists ran the 1 GiB arena out: 3,300,000
    // sevens % as many threes is as many ones, 4,200,000 sevens / as many threes at precision 0
    // is 2, and 4,200,000 eights / as many twos is exactly 4.
    const size_t m = 3300000;
    std::string r = eval_at(std::string(m, '7') + "%" + std::string(m, '3'), 50);
    EXPECT_TRUE(same_text(r, std::string(m, '1')));
    const size_t n = 4200000;
    EXPECT_EQ(eval_at(std::string(n, '7') + "/" + std::string(n, '3'), 0), "2");
    EXPECT_EQ(eval_at(std::string(n, '8') + "/" + std::string(n, '2'), 254), "4");
}

TEST(FastQuotients, ReciprocalIsExactlyTheFloor) {
    // 0 <= 10^(18 n) - d v < d for divisors whose top word is at least half the base: the
    // smallest and largest such tops, all nines, a lone top word, and digits from the sequence;
    // with the engine's products, and with transforms from one word on (whose last correction
    // takes d v modulo 10^(9 L) - 1).
    for (s64 ntt_from : {(s64)-1, (s64)1})
    for (s64 n : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 70, 150}) {
        for (int shape = 0; shape < 5; shape++) {
            calc_test_arena();
            Engine* engine = calc_engine();
            if (ntt_from > 0) engine->ntt_from_words = engine->ntt_long_from_words = ntt_from;
            std::vector<u32> d((size_t)n);
            u32 state = (u32)(n * 31 + shape);
            for (s64 i = 0; i < n; i++) {
                state = state * 1664525u + 1013904223u;
                d[(size_t)i] = shape == 1 ? WORD_BASE - 1 : shape == 2 ? 0 : state % WORD_BASE;
            }
            u32 tops[] = {WORD_BASE / 2, WORD_BASE - 1, WORD_BASE / 2, 876543210u, WORD_BASE / 2 + 1};
            d[(size_t)n - 1] = tops[shape];
            std::vector<u32> v((size_t)n + 1), dv((size_t)(2 * n + 1));
            ASSERT_TRUE(words_reciprocal(engine, d.data(), n, v.data()));
            ASSERT_TRUE(words_mul_schoolbook(engine, dv.data(), d.data(), n, v.data(), n + 1));
            // rest = 10^(18 n) - d v, which must not borrow and must be below d.
            std::vector<u32> rest((size_t)(2 * n + 1), 0);
            rest[(size_t)(2 * n)] = 1;
            EXPECT_EQ(words_sub(rest.data(), 2 * n + 1, dv.data(), 2 * n + 1), 0u) << n << " " << shape << " " << ntt_from;
            EXPECT_LT(words_compare(rest.data(), 2 * n + 1, d.data(), n), 0) << n << " " << shape << " " << ntt_from;
            // The last step alone brings an estimate a few units off either way back to it.
            for (u32 off : {1u, 3u}) {
                std::vector<u32> above = v, below = v;
                words_add(above.data(), n + 1, &off, 1);
                words_sub(below.data(), n + 1, &off, 1);
                ASSERT_TRUE(words_reciprocal_correct(engine, d.data(), n, above.data()));
                ASSERT_TRUE(words_reciprocal_correct(engine, d.data(), n, below.data()));
                EXPECT_EQ(above, v) << n << " " << shape << " " << ntt_from << " +" << off;
                EXPECT_EQ(below, v) << n << " " << shape << " " << ntt_from << " -" << off;
            }
        }
    }
}

TEST(FastPaths, ArenaExhaustionOnEveryPathGivesTheHelpMessage) {
    // Arenas from too small for the operands to big enough for everything: every result is
    // the right one or the message, and the sanitizers see no stray access in between (the
    // fast paths' scratch, the transform's tables, the reciprocal and the blocks run out too).
    std::string x = some_digits(12000, 41);
    std::string y = some_digits(12000, 42);
    struct Case {
        std::string expression;
        s32 precision;
    };
    const Case cases[] = {
        {x + "*" + y, 0},                           // the transform
        {x.substr(0, 3000) + "*" + y.substr(0, 2000), 0},   // word rows
        {x.substr(0, 6000) + "/" + y.substr(0, 3000), 3000},   // blocks
        {x.substr(0, 6000) + "%" + y.substr(0, 3000), 50},
        {x.substr(0, 9000) + "/" + y.substr(0, 6000), 50},   // the divisor's leading words
        {x.substr(0, 9000) + "/" + y.substr(0, 6000), 3000},   // through their reciprocal
        {x + "/" + y.substr(0, 3000), 3505},        // blocks, the last one from the leading words
        {x + "%" + y, 50},                          // and a remainder on packed words
        {"1/7", 100000},                            // machine words
    };
    Arena arena = arena_init(1ull << 26, 1ull << 16);
    ASSERT_NE(arena.base, nullptr);
    for (const Case& c : cases) {
        arena_reset(&arena);
        Str whole = evaluate_expression_in(&arena, c.precision, Str{c.expression.size(), c.expression.data()}, nullptr);
        std::string expected(whole.data, whole.length);
        ASSERT_NE(expected, "ERROR! HELP!!");
        bool saw_help = false;
        for (u64 room = 1 << 16; room < arena.reserved; room = room * 5 / 4) {
            arena_reset(&arena);
            // Everything but `room` bytes is taken before the evaluation starts.
            arena_push(&arena, arena.reserved - room - 8);
            Str r = evaluate_expression_in(&arena, c.precision, Str{c.expression.size(), c.expression.data()}, nullptr);
            std::string text(r.data ? r.data : "<null>", r.data ? r.length : 6);
            if (text == "ERROR! HELP!!") saw_help = true;
            else if (text != expected) ADD_FAILURE() << "room " << room << " gave " << text.substr(0, 40);
        }
        EXPECT_TRUE(saw_help) << c.expression.substr(0, 40);
    }
}
