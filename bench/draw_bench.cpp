// Drawing speed: clear_framebuffer against memset over the same 3840 x 2160 pixels, and the
// content of one frame (clear, band, separator, four texts of 60 characters) at the default
// window size and at 3840 x 2160; the font check on the compiled-in font, on a real one, and
// on a generated font whose kerning costs the most the check allows.
#include "app/font/embedded_font.h"
#include "draw/draw.h"
#include "base/os.h"
#include "draw/font.h"
#include "draw/font_check.h"
#include "draw/text.h"
#include "tests/draw/font_maker.h"
#include "tests/support/pixel_buffer.h"

#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

namespace {

struct BenchBuffer : PixelBuffer {
    BenchBuffer(s32 width, s32 height) : PixelBuffer(width, height, 0) {}
};

const s32 uhd_width = 3840, uhd_height = 2160;

void BM_clear_framebuffer(benchmark::State& state) {
    BenchBuffer buffer(uhd_width, uhd_height);
    for (auto _ : state) {
        clear_framebuffer(&buffer.framebuffer, 0xff000000);
        benchmark::DoNotOptimize(buffer.storage.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((s64)state.iterations() * (s64)buffer.storage.size() * 4);
}
BENCHMARK(BM_clear_framebuffer);

void BM_memset(benchmark::State& state) {
    BenchBuffer buffer(uhd_width, uhd_height);
    for (auto _ : state) {
        memset(buffer.storage.data(), 0, buffer.storage.size() * 4);
        benchmark::DoNotOptimize(buffer.storage.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((s64)state.iterations() * (s64)buffer.storage.size() * 4);
}
BENCHMARK(BM_memset);

// Sixty characters of each field, laid out as the frame lays out its four texts.
const Str expression = STR("12345678901234567890*(98765.4321-1234.5678)/(40+7)+3.1415926");
const Str result = STR("262672.92253825395489329708059797830499139240374340136218838");
const Str label = STR("Precision: Precision: Precision: Precision: Precision: Precis");
const Str precision = STR("505050505050505050505050505050505050505050505050505050505050");

void BM_frame(benchmark::State& state) {
    if (!main_font.info.data) font_load(&main_font, Str{embedded_font_size, (const char*)embedded_font});
    BenchBuffer buffer((s32)state.range(0), (s32)state.range(1));
    Framebuffer* fb = &buffer.framebuffer;
    Rect bounds = {0, 0, fb->width, fb->height};
    CursorRange range = {0, 60};
    EditState edit = {1, 1, &range};
    for (auto _ : state) {
        clear_framebuffer(fb, 0xff000000);
        fill_rect(fb, bounds, Rect{0, 0, fb->width, 37}, 0xff333333);
        fill_rect(fb, bounds, Rect{0, 37, fb->width, 1}, 0xff7f7f7f);
        draw_text(fb, 8, 8, expression, &edit);
        draw_text(fb, 8, 8 + 37, result, nullptr);
        TextExtent e = draw_text(fb, 8, 8 + 37 + line_height, label, nullptr);
        draw_text(fb, 8 + e.width, 8 + 37 + line_height, precision, nullptr);
        benchmark::DoNotOptimize(buffer.storage.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame)->Args({500, 110})->Args({uhd_width, uhd_height})->Unit(benchmark::kMicrosecond);

// The font check run by font_load, on the compiled-in font (arg 0), on DejaVu Sans, a
// TrueType font with a GPOS whose kerning of every pair it walks (arg 1), and on a font of
// 1,024 lookups of 16,000 pair adjustments that all cover glyph 1 without its pairs, which the
// check walks until its cost limit refuses it (arg 2): the most a font's kerning can cost.
void BM_font_check(benchmark::State& state) {
    std::vector<u8> font(embedded_font, embedded_font + embedded_font_size);
    if (state.range(0) == 2) {
        font_maker::Sfnt costly = font_maker::truetype(font_maker::TrueTypeDesc());
        costly.table("GPOS") = font_maker::gpos_costly(FONT_CHECK_GPOS_LOOKUPS, 16000);
        font = costly.build();
    }
    if (state.range(0) == 1) {
        Str read = file_read_all(STR("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        if (!read.data) {
            state.SkipWithError("DejaVuSans.ttf missing: scripts/bootstrap installs fonts-dejavu-core");
            return;
        }
        font.assign((const u8*)read.data, (const u8*)read.data + read.length);
    }
    FontAnswers answers;
    for (auto _ : state) {
        const char* refused = font_check(font.data(), font.size(), 0, &answers);
        benchmark::DoNotOptimize(refused);
        heap_free(answers.vertices);
    }
}
BENCHMARK(BM_font_check)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
