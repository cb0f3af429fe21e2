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
BENCHMARK(BM_one_seventh)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// Product of two numbers of state.range(0) digits each.
static void BM_product(benchmark::State& state) {
    run_expression(state, product_text((u64)state.range(0)), 50);
}
BENCHMARK(BM_product)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) {
    main_arena = arena_init(1ull << 30, 1ull << 20);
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
