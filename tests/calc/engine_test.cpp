// The per-evaluation entry point: evaluations on two threads at once, each in its own arena,
// and the cancel flag with its progress counters.
#include "calc_test_util.h"

#include <thread>
#include <vector>

static std::string eval_in(Arena* arena, s32 precision, const std::string& expression,
                           EvalControl* control) {
    arena_reset(arena);
    Str r = evaluate_expression_in(arena, precision, Str{expression.size(), expression.data()},
                                   control);
    if (!r.data) return "<null>";
    return std::string(r.data, r.length);
}

struct ThreadCase {
    std::string expression;
    s32 precision;
};

// Long enough that both threads are inside an evaluation at the same time for most of the run.
static std::vector<ThreadCase> thread_cases(int seed) {
    std::string a(3000, '0' + (char)(seed + 1));
    std::string b(2000, '0' + (char)(9 - seed));
    return {
        {"100/(40+7)", 50 + seed},
        {"1/7", 20000 + 1000 * seed},
        {a + "*" + b, 0},
        {a + "/" + b, 3000 + seed},
        {a + "%" + b.substr(0, 700), 50},
        {"-12.5*(3-4.25)/7", 10 * seed},
        {"1 2", 50},
    };
}

TEST(EngineThreads, TwoThreadsEvaluateAtOnceInTheirOwnArenas) {
    // What one thread alone gives, worked out first.
    Arena reference = arena_init(1ull << 28, 1ull << 20);
    ASSERT_NE(reference.base, nullptr);
    std::vector<std::string> expected[2];
    for (int t = 0; t < 2; t++) {
        for (const ThreadCase& c : thread_cases(t)) {
            expected[t].push_back(eval_in(&reference, c.precision, c.expression, nullptr));
        }
    }
    EXPECT_EQ(expected[0][0], "2.12765957446808510638297872340425531914893617021276");
    EXPECT_EQ(expected[1][0], "2.127659574468085106382978723404255319148936170212765");
    EXPECT_EQ(expected[0][6], "Number cannot be next to number.");
    EXPECT_EQ(expected[0][1].size(), 20003u);

    // The process-wide precision must not leak into either thread.
    engine_precision = 3;
    std::vector<std::string> got[2];
    auto work = [&](int t) {
        Arena arena = arena_init(1ull << 28, 1ull << 20);
        EvalControl control;
        for (int round = 0; round < 2; round++) {
            got[t].clear();
            for (const ThreadCase& c : thread_cases(t)) {
                got[t].push_back(eval_in(&arena, c.precision, c.expression, round % 2 ? &control : nullptr));
            }
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    engine_precision = 50;
    for (int t = 0; t < 2; t++) {
        ASSERT_EQ(got[t].size(), expected[t].size());
        for (size_t i = 0; i < got[t].size(); i++) {
            EXPECT_EQ(got[t][i], expected[t][i]) << "thread " << t << " case " << i;
        }
    }
}

TEST(EngineCancel, ASetFlagGivesNoResult) {
    Arena arena = arena_init(1ull << 26, 1ull << 20);
    ASSERT_NE(arena.base, nullptr);
    const char* expressions[] = {
        "1+1", "100/(40+7)", "1 2", "(((", "7%3", "99999999999999999999*99999999999999999999", "-0",
    };
    for (const char* expression : expressions) {
        EvalControl control;
        control.cancel = true;
        arena_reset(&arena);
        Str r = evaluate_expression_in(&arena, 50, str_from_cstr(expression), &control);
        EXPECT_EQ(r.data, nullptr) << expression;
        EXPECT_EQ(r.length, 0u) << expression;
        // Without the flag the same control gives the result.
        control.cancel = false;
        EXPECT_NE(eval_in(&arena, 50, expression, &control), "<null>") << expression;
    }
}

TEST(EngineCancel, ARunningQuotientReportsProgressAndStopsWhenCancelled) {
    // Without the flag this quotient would run until the arena is full and end in the message.
    Arena arena = arena_init(1ull << 28, 1ull << 20);
    ASSERT_NE(arena.base, nullptr);
    EvalControl control;
    const s32 precision = 2000000000;
    std::string result = "<not run>";
    std::thread worker([&] { result = eval_in(&arena, precision, "1/7", &control); });
    while (control.digits_done.load() < 1000) std::this_thread::yield();
    EXPECT_EQ(control.digits_goal.load(), (s64)precision + 1);
    control.cancel = true;
    worker.join();
    EXPECT_EQ(result, "<null>");

    // The same control after the flag is cleared: a finished quotient leaves the counters at 0.
    control.cancel = false;
    EXPECT_EQ(eval_in(&arena, 5, "22/7", &control), "3.14285");
    EXPECT_EQ(control.digits_goal.load(), 0);
    EXPECT_EQ(control.digits_done.load(), 0);
}
