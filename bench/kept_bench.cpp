// The kept calculations' costs: what start-up spends reading history.txt (none, a day's
// 10,000 short entries, a file at its bounds), one frame's list at a tall window (short
// entries and entries with cut 16 KiB results), a keep of a 10,000,000-digit result, and the
// writer's encoding of a whole file at its bounds (the longest a keep can wait for the lock).
// The state folder is one beside the program, never the user's.
#include "app/app.h"
#include "app/kept.h"
#include "app/layout.h"
#include "app/font/embedded_font.h"
#include "base/kept_file.h"
#include "base/os.h"
#include "draw/font.h"
#include "tests/support/pixel_buffer.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

std::string state_folder() {
    Str dir = exe_directory();
    return std::string(dir.data, dir.length) + "kept_bench.state";
}

void prepare() {
    static bool done;
    if (done) return;
    done = true;
    setenv("XDG_STATE_HOME", state_folder().c_str(), 1);
    main_arena = arena_init(ARENA_RESERVE_SIZE, 1 << 20);
    font_load(&main_font, Str{embedded_font_size, (const char*)embedded_font});
}

// count entries whose results are result_length digits long (cut past the limit).
void fill(s64 count, u64 expression_length, u64 result_length) {
    kept_start(false);
    std::string result = "0." + std::string(result_length, '3');
    for (s64 i = 0; i < count; i++) {
        std::string expression = std::to_string(i) + "/3" + std::string(expression_length, ' ');
        kept_keep(Str{expression.size(), expression.data()}, 50, Str{result.size(), result.data()});
    }
}

// Writes history.txt for the benchmark's arguments: 0 no file; 1 10,000 short entries; 2 a
// file at its bounds (10,000 entries of 420 bytes).
void write_history(s64 kind) {
    Str path = history_file_path(&main_arena, true);
    std::string file(path.data, path.length);
    arena_reset(&main_arena);
    unlink(file.c_str());
    if (kind == 0) return;
    fill(KEPT_MAX_ENTRIES, kind == 1 ? 10 : 380, kind == 1 ? 20 : 40);
    TextBuffer text = {};
    kept_file_write(&text, &kept.entries);
    file_replace(Str{file.size(), file.data()}, text.data, text.length);
    heap_free(text.data);
}

void BM_kept_start(benchmark::State& state) {
    prepare();
    write_history(state.range(0));
    for (auto _ : state) {
        kept_start(true);
        benchmark::DoNotOptimize(kept.entries.count);
        arena_reset(&main_arena);
    }
    state.counters["entries"] = (double)kept.entries.count;
    kept_start(false);
}
BENCHMARK(BM_kept_start)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One frame's list in a 500 x 1000 window at 96 DPI (42 rows) and a 1000 x 2000 one at 192.
void BM_kept_draw(benchmark::State& state) {
    prepare();
    fill(200, 20, state.range(0) ? 100000 : 40);
    s32 dpi = (s32)state.range(1);
    const Layout l = layout_for_dpi(dpi);
    s32 width = dpi_scale(500, dpi), height = dpi_scale(1000, dpi);
    PixelBuffer buffer(width, height, 0);
    for (auto _ : state) {
        kept_draw(&buffer.framebuffer, &l, width, height);
        arena_reset(&main_arena);
        benchmark::DoNotOptimize(buffer.storage.data());
    }
    state.counters["rows"] = (double)kept.rows.count;
    kept_start(false);
}
BENCHMARK(BM_kept_draw)->Args({0, 96})->Args({1, 96})->Args({0, 192})->Args({1, 192})->Unit(benchmark::kMicrosecond);

// Enter after a 10,000,000-digit result, with the history at its bounds: the window's side of
// the keep (the cut copy, the record's size, the hand-over).
void BM_kept_keep_long_result(benchmark::State& state) {
    prepare();
    fill(KEPT_MAX_ENTRIES - 1, 380, 40);
    std::string result = "0." + std::string(10000000, '7');
    s64 i = 0;
    for (auto _ : state) {
        std::string expression = "7/9+" + std::to_string(i++);
        kept_keep(Str{expression.size(), expression.data()}, 10000000, Str{result.size(), result.data()});
    }
    kept_start(false);
}
BENCHMARK(BM_kept_keep_long_result)->Unit(benchmark::kMicrosecond);

// The writer's encoding of a file at its bounds, done under the lock a keep takes.
void BM_kept_encode_full(benchmark::State& state) {
    prepare();
    fill(KEPT_MAX_ENTRIES, 380, 40);
    TextBuffer text = {};
    for (auto _ : state) {
        kept_file_write(&text, &kept.entries);
        benchmark::DoNotOptimize(text.data);
    }
    state.SetBytesProcessed((s64)state.iterations() * (s64)text.length);
    heap_free(text.data);
    kept_start(false);
}
BENCHMARK(BM_kept_encode_full)->Unit(benchmark::kMillisecond);

}   // namespace
