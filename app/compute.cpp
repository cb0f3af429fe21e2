// The result field's evaluations through the worker, and the computing state. No OS headers.
#include "app/compute.h"

#include "app/app.h"
#include "app/worker.h"
#include "base/os.h"
#include "calc/calc.h"
#include "draw/draw.h"
#include "draw/text.h"
#include "platform/window.h"

s32 compute_budget_ms = 16;

static bool worker_failed;
static bool pending;
static u64 pending_since;    // perf_counter when the snapshot being computed was handed over
static u64 last_drawn;       // perf_counter when the computing state was last drawn
static char drawn_text[96];  // what it then said
static u32 drawn_length;

// The computing state's grey: black at half strength over the white text, which leaves the
// glyphs at 0x7f7f7f (the separator's colour) on the black background.
static const u32 COMPUTING_DIM = 0x80000000;

static u64 milliseconds_since(u64 ticks) { return ticks_to_microseconds(perf_counter() - ticks) / 1000; }

void compute_result(Str expression, s32 precision) {
    if (!worker_running() && !worker_failed) {
        worker_failed = !worker_start(evaluate_expression_in, window_wake);
    }
    if (!worker_running()) {
        engine_precision = precision;
        Str result = evaluate_expression(expression);
        textbuffer_set(&app.result_field, result.data, result.length);
        pending = false;
        return;
    }
    bool fresh = worker_submit(expression, precision);
    if (fresh) pending_since = perf_counter();
    // Only a new snapshot gets the budget: an equal one (a caret move) must not hold the frame.
    if (worker_wait(fresh ? compute_budget_ms : 0) && worker_result(&app.result_field)) {
        pending = false;
        return;
    }
    if (!pending) {
        last_drawn = perf_counter();
        drawn_length = 0;
    }
    pending = true;
    // Whatever the field held belongs to an older snapshot (or was typed into it).
    textbuffer_set(&app.result_field, "", 0);
}

bool compute_pending() { return pending; }

Str compute_status() { return pending ? Str{drawn_length, drawn_text} : Str{0, nullptr}; }

void compute_poll() {
    if (!pending) return;
    if (worker_result(&app.result_field)) {
        pending = false;
        app.redraw_requested = true;
    } else if (milliseconds_since(last_drawn) >= (u64)COMPUTE_TICK_MS) {
        app.redraw_requested = true;
    }
}

s32 compute_sleep_ms() {
    if (!pending) return -1;
    u64 since = milliseconds_since(last_drawn);
    return since >= (u64)COMPUTE_TICK_MS ? 0 : COMPUTE_TICK_MS - (s32)since;
}

void compute_draw(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y) {
    last_drawn = perf_counter();
    u64 tenths = ticks_to_microseconds(last_drawn - pending_since) / 100000;
    WorkerProgress progress = worker_progress();

    char* text = drawn_text;
    u32 n = format_text(text, sizeof drawn_text, "Computing... %llu.%llu s", (unsigned long long)(tenths / 10),
                        (unsigned long long)(tenths % 10));
    if (progress.digits_goal > 0) {
        n += format_text(text + n, sizeof drawn_text - n, ", %llu of %llu digits",
                         (unsigned long long)progress.digits_done, (unsigned long long)progress.digits_goal);
    }
    drawn_length = n;
    TextExtent extent = draw_text_scaled(framebuffer, metrics, x, y, Str{n, text}, nullptr);
    Rect bounds = {0, 0, framebuffer->width, framebuffer->height};
    blend_rect(framebuffer, bounds, Rect{x, y, extent.width, extent.height}, COMPUTING_DIM);
}

void compute_stop() {
    // The engine stops a cancelled evaluation within milliseconds; the bound only keeps a
    // closing window from waiting on a worker that does not.
    worker_stop(200);
}
