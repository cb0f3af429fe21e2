// The evaluation worker's latencies, with the real engine: a quick snapshot handed over and
// answered (what the frame's budget must cover), the stop latency: the time from a newer
// snapshot, handed over while a long evaluation runs, to that snapshot's answer, and a
// keystroke right after a big evaluation, before and after its pages went back.
#include "app/worker.h"
#include "base/os.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

Str str_of(const std::string& s) { return Str{s.size(), s.data()}; }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The start-up expression, at a precision that alternates so that each snapshot is new.
void BM_QuickSnapshotAnswered(benchmark::State& state) {
    worker_start(evaluate_expression_in, nullptr);
    s32 precision = 50;
    for (auto _ : state) {
        precision = precision == 50 ? 51 : 50;
        worker_submit(STR("100/(40+7)"), precision);
        if (!worker_wait(-1)) state.SkipWithError("no answer");
    }
    worker_stop(-1);
}
BENCHMARK(BM_QuickSnapshotAnswered)->Unit(benchmark::kMicrosecond);

// Long work of each kind the engine polls in: a quotient by a short divisor, a quotient by a
// long one, a long product, a long sum's additions, parsing a long number, and a chain of
// 200,000 products (its running product packed, moved down as it grows). Each runs far longer
// than the 30 ms it is given before the newer snapshot comes (the benchmark stops with an error
// otherwise).
struct LongWork {
    std::string expression;
    s32 precision;
};

LongWork long_work(int which) {
    switch (which) {
    case 0: return {"1/7", 2000000000};
    case 1: return {"(1/7)/(1/3)", 5000000};
    case 2: return {"(1/7)*(1/7)", 10000000};
    case 3: {
        std::string term(100000, '9');
        std::string sum = term;
        for (int i = 0; i < 200; i++) sum += "+" + term;
        return {sum, 50};
    }
    case 4: return {std::string(20000000, '7') + "+1", 50};
    default: {
        std::string chain = "2";
        for (int i = 1; i < 200000; i++) chain += "*2";
        return {chain, 50};
    }
    }
}

void BM_StopLatency(benchmark::State& state) {
    LongWork work = long_work((int)state.range(0));
    worker_start(evaluate_expression_in, nullptr);
    s32 round = 0;
    for (auto _ : state) {
        // A new long snapshot each round (the precision field differs by a digit's worth only
        // where it does not matter), given time to get well into its work.
        worker_submit(str_of(work.expression), work.precision + (round++ % 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (worker_wait(0)) {
            state.SkipWithError("the long work finished before the newer snapshot came");
            break;
        }
        // A quick snapshot never seen before, so that no earlier answer can stand in for it.
        std::string quick = "1+" + std::to_string(round);
        auto start = std::chrono::steady_clock::now();
        worker_submit(str_of(quick), 50);
        worker_wait(-1);
        state.SetIterationTime(seconds_since(start));
    }
    worker_stop(-1);
}
BENCHMARK(BM_StopLatency)
    ->ArgName("work")->DenseRange(0, 5)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A keystroke right after 1/7 to 10,000,000 digits: the snapshot it makes answered, with the
// worker's pages as the evaluation left them (released 0) or given back as an idle program
// gives them back (released 1). The keystroke either changes the precision's last digit, so
// that another 10,000,000-digit quotient is due (next 0), or replaces the expression by 1+1
// (next 1).
void BM_KeystrokeAfterABigEvaluation(benchmark::State& state) {
    bool released = state.range(0) != 0;
    bool small_next = state.range(1) != 0;
    worker_start(evaluate_expression_in, nullptr);
    s32 round = 0;
    for (auto _ : state) {
        s32 precision = 10000000 + 2 * (round++ % 2);
        worker_submit(STR("1/7"), precision);
        if (!worker_wait(-1)) state.SkipWithError("no answer");
        if (released) worker_release_memory();
        auto start = std::chrono::steady_clock::now();
        if (small_next) worker_submit(STR("1+1"), precision);
        else worker_submit(STR("1/7"), precision + 1);
        worker_wait(-1);
        state.SetIterationTime(seconds_since(start));
    }
    worker_stop(-1);
}
BENCHMARK(BM_KeystrokeAfterABigEvaluation)
    ->ArgNames({"released", "next"})->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
