// Benchmarks of the calculator engine: the whole evaluate_expression, from text to result
// text, with the arena reset after every evaluation as the frame does.
#include "base/base.h"
#include "calc/calc.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string>

//~ Workload texts. Digits come from a fixed linear congruential sequence, so every run
// evaluates the same expressions and no number is made of one repeated digit.
static std::string digits_text(u64 count, u32 seed) {
    std::string text;
    text.reserve(count);
    u32 state = seed;
    for (u64 i = 0; i < count; i += 1) {
        state = state * 1664525u + 1013904223u;
        char digit = (char)('0' + (state >> 24) % 10);
        if (i == 0 && digit == '0') digit = '7';
        text.push_back(digit);
    }
    return text;
}

static std::string product_text(u64 digits) {
    return digits_text(digits, 1) + "*" + digits_text(digits, 2);
}

// terms numbers of 1 to 9 digits joined by '+'.
static std::string sum_text(u64 terms) {
    std::string text;
    u32 state = 3;
    for (u64 i = 0; i < terms; i += 1) {
        state = state * 1664525u + 1013904223u;
        if (i > 0) text.push_back('+');
        text += digits_text(1 + (state >> 24) % 9, state);
    }
    return text;
}

static std::string nesting_text(u64 depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
}

//~ The loop shared by every benchmark. The result is checked once before timing, so a workload
// that ends in a message cannot pass for a fast one.
static void run_expression(benchmark::State& state, const std::string& text, s32 precision) {
    engine_precision = precision;
    Str expression = {text.size(), text.data()};
    Str result = evaluate_expression(expression);
    bool is_number = result.length > 0 &&
                     (result.data[0] == '-' || (result.data[0] >= '0' && result.data[0] <= '9'));
    u64 result_length = result.length;
    arena_reset(&main_arena);
    if (!is_number) {
        state.SkipWithError("the expression did not evaluate to a number");
        return;
    }
    for (auto _ : state) {
        Str r = evaluate_expression(expression);
        benchmark::DoNotOptimize(r.data);
        arena_reset(&main_arena);
    }
    state.counters["input_bytes"] = (double)text.size();
    state.counters["result_bytes"] = (double)result_length;
}

//~ Benchmarks.
static void BM_worked_example(benchmark::State& state) {
    run_expression(state, "100/(40+7)", 50);
}
BENCHMARK(BM_worked_example);

// 1/7 at precision state.range(0).
static void BM_one_seventh(benchmark::State& state) {
    run_expression(state, "1/7", (s32)state.range(0));
}
BENCHMARK(BM_one_seventh)->RangeMultiplier(10)->Range(1000, 10000000)->Unit(benchmark::kMillisecond);

// Product of two numbers of state.range(0) digits each.
static void BM_product(benchmark::State& state) {
    run_expression(state, product_text((u64)state.range(0)), 50);
}
BENCHMARK(BM_product)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);

// Sum of state.range(0) terms.
static void BM_sum(benchmark::State& state) {
    run_expression(state, sum_text((u64)state.range(0)), 50);
}
BENCHMARK(BM_sum)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// A number inside state.range(0) pairs of parentheses.
static void BM_nesting(benchmark::State& state) {
    run_expression(state, nesting_text((u64)state.range(0)), 50);
}
BENCHMARK(BM_nesting)->Arg(10000)->Unit(benchmark::kMillisecond);

// Chains whose intermediates are each consumed by the next operation, in an arena of their
// own: the time, and the arena's committed bytes at the end (the commit doubles as the arena
// fills, so this is under twice its high-water mark). More than 16 MiB fails the run.
static void run_chain(benchmark::State& state, const std::string& text, s32 precision) {
    Arena arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 16);
    Str expression = {text.size(), text.data()};
    for (auto _ : state) {
        arena_reset(&arena);
        Str r = evaluate_expression_in(&arena, precision, expression, nullptr);
        if (r.length == 0 || !(r.data[0] >= '0' && r.data[0] <= '9')) {
            state.SkipWithError("the chain did not evaluate to a number");
            break;
        }
        benchmark::DoNotOptimize(r.data);
    }
    state.counters["input_bytes"] = (double)text.size();
    state.counters["arena_committed_MB"] = (double)arena.committed / (1 << 20);
    if (arena.committed > (16ull << 20)) {
        state.SkipWithError("the chain committed more than 16 MiB");
    }
}

static std::string repeated(const std::string& item, u64 count, const char* op) {
    std::string text;
    for (u64 i = 0; i < count; i++) text += (i ? op : "") + item;
    return text;
}

// 2*2*...*2*1 with state.range(0) twos; 3,000 factors of seven digits; 5,000 pairs (3*7); the
// twos, then 2,000 divisions by 2 at precision 6,000 (each quotient exact).
static void BM_chain_of_twos(benchmark::State& state) {
    run_chain(state, repeated("2", (u64)state.range(0), "*") + "*1", 50);
}
BENCHMARK(BM_chain_of_twos)->Arg(1000)->Arg(18000)->Unit(benchmark::kMillisecond);
static void BM_chain_of_7_digit_factors(benchmark::State& state) {
    std::string text;
    for (u32 i = 0; i < 3000; i++) text += (i ? "*" : "") + digits_text(7, 13 + i);
    run_chain(state, text, 50);
}
BENCHMARK(BM_chain_of_7_digit_factors)->Unit(benchmark::kMillisecond);
static void BM_chain_of_pairs(benchmark::State& state) {
    run_chain(state, repeated("(3*7)", 5000, "*"), 50);
}
BENCHMARK(BM_chain_of_pairs)->Unit(benchmark::kMillisecond);
static void BM_chain_then_quotients(benchmark::State& state) {
    run_chain(state, repeated("2", 18000, "*") + "/" + repeated("2", 2000, "/"), 6000);
}
BENCHMARK(BM_chain_then_quotients)->Unit(benchmark::kMillisecond);

//~ The crossovers: one operation through each path on the same operands, with the engine's
// thresholds moved so that each path runs at every size.
enum : s64 { NEVER = (s64)1 << 60 };

struct PathSetting {
    s64 mul_packed_from;
    s64 ntt_from_words;
    s64 short_divisor_digits;
    s64 blocks_divisor_ratio;
    s64 leading_divisor_digits;
    s64 leading_reciprocal_from_words = -1;   // -1: the engine's own
};
static const PathSetting digit_rows = {NEVER, NEVER, 18, 16, 1};
static const PathSetting word_rows = {0, NEVER, 18, 16, 1};
static const PathSetting transform = {0, 0, 18, 16, 1};
static const PathSetting long_division = {NEVER, NEVER, 0, 0, NEVER};
static const PathSetting blocks = {-1, -1, 0, NEVER, NEVER};   // products at the engine's crossovers
static const PathSetting leading_words = {-1, -1, 0, 0, 1};
static const PathSetting leading_word_by_word = {-1, -1, 0, 0, 1, NEVER};
static const PathSetting leading_reciprocal = {-1, -1, 0, 0, 1, 0};
static const PathSetting engine_own = {-1, -1, SHORT_DIVISOR_DIGITS, BLOCKS_DIVISOR_RATIO,
                                       LEADING_DIVISOR_DIGITS};

static void run_operation(benchmark::State& state, const PathSetting& path, const std::string& x,
                          char op, const std::string& y, s32 precision) {
    for (auto _ : state) {
        arena_reset(&main_arena);
        Engine engine = engine_make(&main_arena, precision, nullptr);
        if (path.mul_packed_from >= 0) {
            engine.mul_packed_from = path.mul_packed_from;
            engine.ntt_from_words = path.ntt_from_words;
            engine.ntt_long_from_words = path.ntt_from_words;
        }
        engine.short_divisor_digits = path.short_divisor_digits;
        engine.blocks_divisor_ratio = path.blocks_divisor_ratio;
        engine.leading_divisor_digits = path.leading_divisor_digits;
        if (path.leading_reciprocal_from_words >= 0) {
            engine.leading_reciprocal_from_words = path.leading_reciprocal_from_words;
        }
        DecimalNumber* a = decimal_parse(&engine, x.size(), x.data());
        DecimalNumber* b = decimal_parse(&engine, y.size(), y.data());
        DecimalNumber* r = a && b ? decimal_apply(&engine, a, op, b) : nullptr;
        if (!r) {
            state.SkipWithError("the operation ran out of memory");
            break;
        }
        benchmark::DoNotOptimize(r->head);
    }
    arena_reset(&main_arena);
}

// Products of two numbers of state.range(0) digits each, by path.
static void BM_product_digit_rows(benchmark::State& state) {
    u64 n = (u64)state.range(0);
    run_operation(state, digit_rows, digits_text(n, 1), '*', digits_text(n, 2), 50);
}
static void BM_product_word_rows(benchmark::State& state) {
    u64 n = (u64)state.range(0);
    run_operation(state, word_rows, digits_text(n, 1), '*', digits_text(n, 2), 50);
}
static void BM_product_transform(benchmark::State& state) {
    u64 n = (u64)state.range(0);
    run_operation(state, transform, digits_text(n, 1), '*', digits_text(n, 2), 50);
}
BENCHMARK(BM_product_digit_rows)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Arg(300)->Arg(600)->Arg(1200);
BENCHMARK(BM_product_word_rows)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Arg(300)->Arg(1200)->Arg(5000)
    ->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_product_transform)->Arg(1200)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(100000)
    ->Arg(1000000)->Unit(benchmark::kMillisecond);

// Products of a g-digit factor (g = state.range(0)) by an n-digit one (n = state.range(1)), by
// path: the product that settles a short quotient of a long divisor.
static void BM_unbalanced_product_word_rows(benchmark::State& state) {
    run_operation(state, word_rows, digits_text((u64)state.range(0), 1), '*',
                  digits_text((u64)state.range(1), 2), 50);
}
static void BM_unbalanced_product_transform(benchmark::State& state) {
    run_operation(state, transform, digits_text((u64)state.range(0), 1), '*',
                  digits_text((u64)state.range(1), 2), 50);
}
static void unbalanced_args(benchmark::internal::Benchmark* b) {
    for (s64 n : {100000, 1000000}) {
        for (s64 g : {1800, 2700, 3600, 4500, 4608, 4617, 5400, 7200, 9000, 10800, 12600}) b->Args({g, n});
    }
    // Eight times longer.
    for (s64 g : {4500, 5400, 7200, 9000, 10800}) b->Args({g, 8 * g});
}
BENCHMARK(BM_unbalanced_product_word_rows)->Apply(unbalanced_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unbalanced_product_transform)->Apply(unbalanced_args)->Unit(benchmark::kMillisecond);

// Quotients of a 2n-digit number by an n-digit one (n = state.range(0)) to n digits, and
// short quotients (51 digits) of a 2n-digit number by an n-digit divisor, by path.
static void BM_quotient_long_division(benchmark::State& state) {
    u64 n = (u64)state.range(0);
    run_operation(state, long_division, digits_text(2 * n, 3), '/', digits_text(n, 4), (s32)n);
}
static void BM_quotient_blocks(benchmark::State& state) {
    u64 n = (u64)state.range(0);
    run_operation(state, blocks, digits_text(2 * n, 3), '/', digits_text(n, 4), (s32)n);
}
static void BM_short_quotient_long_division(benchmark::State& state) {
    u64 n = (u64)state.range(0);
    run_operation(state, long_division, digits_text(2 * n, 3), '/', digits_text(n, 4), 50);
}
static void BM_short_quotient_blocks(benchmark::State& state) {
    u64 n = (u64)state.range(0);
    run_operation(state, blocks, digits_text(2 * n, 3), '/', digits_text(n, 4), 50);
}
static void BM_short_quotient_leading_words(benchmark::State& state) {
    u64 n = (u64)state.range(0);
    run_operation(state, leading_words, digits_text(2 * n, 3), '/', digits_text(n, 4), 50);
}
BENCHMARK(BM_quotient_long_division)->Arg(20)->Arg(100)->Arg(300)->Arg(1000)->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_quotient_blocks)->Arg(20)->Arg(100)->Arg(300)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_short_quotient_long_division)->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_short_quotient_blocks)->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_short_quotient_leading_words)->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)
    ->Arg(1000000)->Unit(benchmark::kMillisecond);

// A quotient of g = state.range(0) digits by a divisor of n = state.range(1) digits: the
// dividend's leading 9 and the divisor's leading 1 fix the quotient's length, and the
// precision asks for all of it.
static void run_long_divisor(benchmark::State& state, const PathSetting& path) {
    u64 g = (u64)state.range(0);
    u64 n = (u64)state.range(1);
    run_operation(state, path, "9" + digits_text(n + g - 2, 5), '/', "1" + digits_text(n - 1, 6),
                  (s32)g - 1);
}
static void BM_long_divisor_blocks(benchmark::State& state) { run_long_divisor(state, blocks); }
static void BM_long_divisor_leading_word_by_word(benchmark::State& state) {
    run_long_divisor(state, leading_word_by_word);
}
static void BM_long_divisor_leading_reciprocal(benchmark::State& state) {
    run_long_divisor(state, leading_reciprocal);
}
static void BM_long_divisor_engine(benchmark::State& state) { run_long_divisor(state, engine_own); }
// Where the leading words' quotient goes from word by word to their reciprocal (quotients of
// 900 to 18,000 digits by a 100,000-digit divisor), and where block division takes over from
// the leading words (quotients about as long as the divisor).
static void leading_crossover_args(benchmark::internal::Benchmark* b) {
    for (s64 g : {90, 180, 360, 540, 900, 1800, 3600, 9000}) b->Args({g, 100000});
}
static void blocks_crossover_args(benchmark::internal::Benchmark* b) {
    for (s64 n : {10000, 100000}) {
        for (s64 g : {n / 8, n / 4, n / 2, n - 10, n + 10, 2 * n}) b->Args({g, n});
    }
}
// Quotients one block and a part long (blocks of 100,008 digits for a 100,000-digit divisor):
// where the last, shorter block is better taken from the divisor's leading words.
static void last_block_args(benchmark::internal::Benchmark* b) {
    for (s64 c : {1000, 3000, 6000, 12500, 25000, 50000}) b->Args({100008 + c, 100000});
}
// The quotients of the peer table: 200 to 100,000 digits by a 1,000,000-digit divisor.
static void million_divisor_args(benchmark::internal::Benchmark* b) {
    for (s64 g : {200, 254, 255, 256, 257, 1001, 4608, 4617, 10000, 100000}) b->Args({g, 1000000});
}
BENCHMARK(BM_long_divisor_leading_word_by_word)->Apply(leading_crossover_args)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_divisor_leading_reciprocal)->Apply(leading_crossover_args)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_divisor_blocks)->Apply(blocks_crossover_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_divisor_leading_reciprocal)->Apply(blocks_crossover_args)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_divisor_engine)->Apply(million_divisor_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_divisor_engine)->Apply(blocks_crossover_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_divisor_engine)->Apply(last_block_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_divisor_blocks)->Apply(last_block_args)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    main_arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
    if (!main_arena.base) {
        fprintf(stderr, "calc_bench: cannot reserve the arena\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
