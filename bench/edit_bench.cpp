// Editing speed with and without the undo history: a typed character and a Backspace in the
// middle of a field of 1 KB and of 1 MB (each keystroke a step of its own, so the history
// records, trims and frees at the rate of typing), and hit-testing a point on a 1 MB line near
// its start and near its end against one whole drawing walk of it.
#include "app/font/embedded_font.h"
#include "draw/font.h"
#include "draw/text.h"
#include "edit/edit.h"
#include "edit/history.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void record(u16 code, u8 state) {
    InputEvent event = {};
    event.kind = EVENT_KEY;
    event.code = code;
    event.state = state;
    input_record_event(&event);
}

// range(0): the field's bytes; range(1): 1 with a history, 0 without.
void BM_keystroke(benchmark::State& state) {
    std::string text((size_t)state.range(0), '7');
    TextBuffer field = textbuffer_init(text.size() + 16);
    textbuffer_set(&field, text.data(), text.size());
    CursorRange middle = {(s32)(text.size() / 2), (s32)(text.size() / 2)};
    EditState ranges = dynarray_make(sizeof(CursorRange), 16);
    dynarray_push(&ranges, sizeof(CursorRange), &middle);
    EditHistory history = {};
    EditHistory* kept = state.range(1) ? &history : nullptr;
    InputEvent typed = {};
    typed.kind = EVENT_CHAR;
    typed.character = '+';
    InputEvent backspace = {};
    backspace.kind = EVENT_KEY;
    backspace.code = KEY_BACKSPACE;
    backspace.state = KEY_PRESSED;
    record(KEY_BACKSPACE, KEY_PRESSED);
    for (auto _ : state) {
        bool changed = false;
        edit_handle_event(&field, &ranges, kept, &typed, &changed);
        edit_handle_event(&field, &ranges, kept, &backspace, &changed);
        benchmark::DoNotOptimize(field.data);
    }
    record(KEY_BACKSPACE, KEY_RELEASED);
    state.counters["history_bytes"] = (double)history.size;
    edit_history_clear(&history);
    heap_free(ranges.items);
    heap_free(field.data);
}
BENCHMARK(BM_keystroke)->ArgsProduct({{1 << 10, 1 << 20}, {0, 1}})->Unit(benchmark::kMicrosecond);

// range(0): 0 a point 100 characters in, 1 a point at the end, 2 the whole drawing walk
// (text_spot of the end) for comparison.
void BM_hit_long_line(benchmark::State& state) {
    if (!main_font.info.data) font_load(&main_font, Str{embedded_font_size, (const char*)embedded_font});
    std::string line;
    while (line.size() < (1u << 20)) line += "123456789+";
    Str text = {line.size(), line.data()};
    const TextMetrics metrics = text_metrics_for_dpi(96);
    s64 end_x = text_spot(&metrics, text, (s64)line.size()).x;
    for (auto _ : state) {
        if (state.range(0) == 2) {
            benchmark::DoNotOptimize(text_spot(&metrics, text, (s64)line.size()));
        } else {
            benchmark::DoNotOptimize(text_hit(&metrics, text, state.range(0) ? end_x - 3 : 803, 0));
        }
    }
}
BENCHMARK(BM_hit_long_line)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
