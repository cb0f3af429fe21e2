// The evaluation worker: its results are the engine's, a newer snapshot cancels the running
// one, a result that comes too late is dropped, and only the latest snapshot counts. Stand-in
// evaluations (which spin until cancelled, or wait to be released) make the hand-over
// deterministic; the real engine checks the results.
#include "app/worker.h"
#include "base/thread.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

const s32 BOUND_MS = 60000;   // a generous bound for something that must happen

Str str_of(const std::string& s) { return Str{s.size(), s.data()}; }

std::string taken_result() {
    TextBuffer out = textbuffer_init(16);
    std::string text = worker_result(&out) ? std::string(out.data, out.length) : "(not ready)";
    heap_free(out.data);
    return text;
}

// The engine on this thread, with its process-wide precision: what the window showed before
// the worker existed.
std::string evaluated_here(const std::string& expression, s32 precision) {
    static bool made = false;
    if (!made) main_arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
    made = true;
    engine_precision = precision;
    Str result = evaluate_expression(str_of(expression));
    std::string text(result.data, result.length);
    arena_reset(&main_arena);
    engine_precision = 50;
    return text;
}

Event* woken;
void wake_test() { event_set(woken); }

// Each case starts its own worker: stop the one the frame's cases may have left running.
class Worker : public ::testing::Test {
protected:
    void SetUp() override { worker_stop(-1); }
    void TearDown() override { worker_stop(-1); }
};

struct Snapshot {
    std::string expression;
    s32 precision;
};

TEST_F(Worker, ResultsAreTheEnginesAndEachWakesTheWindow) {
    std::string big(4000, '7');
    const Snapshot cases[] = {
        {"100/(40+7)", 50},
        {"100/(40+7)", 0},
        {"1-2*3+4/5", 8},
        {"5-5", 50},
        {"(1", 50},
        {"2^3", 50},
        {"", 50},
        {"1/7", 100000},
        {big + "*" + big + "-" + big + "/3", 20},
        {std::string(20000, '(') + "1" + std::string(20000, ')'), 50},
    };
    std::vector<std::string> expected;
    for (const Snapshot& c : cases) expected.push_back(evaluated_here(c.expression, c.precision));

    woken = event_create();
    ASSERT_NE(woken, nullptr);
    ASSERT_TRUE(worker_start(evaluate_expression_in, wake_test));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Snapshot& c = cases[i];
        std::string label = c.expression.substr(0, 40) + " @" + std::to_string(c.precision);
        ASSERT_TRUE(worker_submit(str_of(c.expression), c.precision)) << label;
        ASSERT_TRUE(event_wait(woken, BOUND_MS)) << label;
        EXPECT_TRUE(worker_wait(0)) << label;
        EXPECT_EQ(taken_result(), expected[i]) << label;
        EXPECT_FALSE(worker_progress().busy) << label;
    }
    worker_stop(-1);
}

TEST_F(Worker, EqualSnapshotsChangeNothingAndTheLastComputedIsKept) {
    ASSERT_TRUE(worker_start(evaluate_expression_in, nullptr));
    ASSERT_TRUE(worker_submit(STR("6*7"), 50));
    ASSERT_TRUE(worker_wait(BOUND_MS));
    EXPECT_EQ(taken_result(), "42");
    // The same text and precision again (a caret move, Ctrl+A): nothing to do.
    EXPECT_FALSE(worker_submit(STR("6*7"), 50));
    EXPECT_TRUE(worker_wait(0));
    EXPECT_EQ(taken_result(), "42");
    // Another precision is another snapshot. Going back from a long one (a quotient that would
    // run until the arena is full) to the last computed one finds its result at once, without
    // waiting for the worker.
    EXPECT_TRUE(worker_submit(STR("1/3"), 2));
    ASSERT_TRUE(worker_wait(BOUND_MS));
    EXPECT_EQ(taken_result(), "0.333");
    EXPECT_TRUE(worker_submit(STR("1/3"), 2000000000));
    EXPECT_TRUE(worker_submit(STR("1/3"), 2));
    EXPECT_TRUE(worker_wait(0));
    EXPECT_EQ(taken_result(), "0.333");
    worker_stop(-1);
}

TEST_F(Worker, ManySnapshotsInARowLeaveTheLastOnesResult) {
    std::vector<Snapshot> snapshots;
    for (int i = 0; i < 300; i++) {
        // Every third one a long quotient, so that most are cancelled while they run.
        snapshots.push_back({i % 3 ? std::to_string(i) + "+1" : "1/" + std::to_string(i + 7),
                             i % 3 ? 50 : 200000 + i});
    }
    snapshots.push_back({"2/3", 10});
    ASSERT_TRUE(worker_start(evaluate_expression_in, nullptr));
    for (const Snapshot& s : snapshots) {
        worker_submit(str_of(s.expression), s.precision);
        // Whatever is ready now must belong to the snapshot just handed over.
        std::string now = taken_result();
        if (now != "(not ready)") {
            EXPECT_EQ(now, evaluated_here(s.expression, s.precision)) << s.expression;
        }
    }
    ASSERT_TRUE(worker_wait(BOUND_MS));
    EXPECT_EQ(taken_result(), "0.66666666666");
    worker_stop(-1);
}

//~ Stand-in evaluations.
Event* stand_in_started;
Event* stand_in_release;

// "spin" runs until it is cancelled; anything else answers with its own text.
Str spin_until_cancelled(Arena* arena, s32, Str expression, EvalControl* control) {
    if (str_equal(expression, STR("spin"))) {
        event_set(stand_in_started);
        while (!control->cancel.load()) {
        }
        return Str{0, nullptr};
    }
    return arena_push_copy(arena, expression);
}

// "stubborn" ignores the cancel and answers "stale" once released.
Str finish_despite_cancel(Arena* arena, s32, Str expression, EvalControl*) {
    if (str_equal(expression, STR("stubborn"))) {
        event_set(stand_in_started);
        event_wait(stand_in_release, -1);
        return arena_push_copy(arena, STR("stale"));
    }
    return arena_push_copy(arena, expression);
}

TEST_F(Worker, ANewerSnapshotAndTheStopCancelTheRunningEvaluation) {
    stand_in_started = event_create();
    ASSERT_NE(stand_in_started, nullptr);
    ASSERT_TRUE(worker_start(spin_until_cancelled, nullptr));
    ASSERT_TRUE(worker_submit(STR("spin"), 50));
    ASSERT_TRUE(event_wait(stand_in_started, BOUND_MS));
    EXPECT_TRUE(worker_progress().busy);
    EXPECT_EQ(taken_result(), "(not ready)");
    // Caret moves hand over the same snapshot again: the evaluation goes on.
    EXPECT_FALSE(worker_submit(STR("spin"), 50));
    EXPECT_FALSE(worker_wait(50));
    // Without the cancel the worker would spin for ever and this would time out.
    ASSERT_TRUE(worker_submit(STR("next"), 50));
    ASSERT_TRUE(worker_wait(BOUND_MS));
    EXPECT_EQ(taken_result(), "next");

    // Closing: a spinning evaluation is cancelled and the thread ends (else the join hangs).
    ASSERT_TRUE(worker_submit(STR("spin"), 7));
    ASSERT_TRUE(event_wait(stand_in_started, BOUND_MS));
    worker_stop(-1);
    EXPECT_FALSE(worker_running());
}

TEST_F(Worker, AResultThatArrivesAfterANewerSnapshotIsDropped) {
    stand_in_started = event_create();
    stand_in_release = event_create();
    ASSERT_TRUE(worker_start(finish_despite_cancel, nullptr));
    ASSERT_TRUE(worker_submit(STR("stubborn"), 50));
    ASSERT_TRUE(event_wait(stand_in_started, BOUND_MS));
    ASSERT_TRUE(worker_submit(STR("fresh"), 50));
    event_set(stand_in_release);   // "stale" now comes back although it was cancelled
    ASSERT_TRUE(worker_wait(BOUND_MS));
    EXPECT_EQ(taken_result(), "fresh");

    // The same when the stale one is the last snapshot's neighbour in the other direction:
    // going back to an older text must not pick up the late answer either.
    ASSERT_TRUE(worker_submit(STR("stubborn"), 50));
    ASSERT_TRUE(event_wait(stand_in_started, BOUND_MS));
    ASSERT_TRUE(worker_submit(STR("fresh"), 50));   // the last computed: ready at once
    EXPECT_EQ(taken_result(), "fresh");
    event_set(stand_in_release);
    ASSERT_TRUE(worker_submit(STR("other"), 50));
    ASSERT_TRUE(worker_wait(BOUND_MS));
    EXPECT_EQ(taken_result(), "other");
    worker_stop(-1);
}

}  // namespace
