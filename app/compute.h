// The result field's evaluations, run by the worker (app/worker.h) so that the window keeps
// answering. A result that comes back within a frame's budget is drawn in the same frame, as if
// it had been computed in place; a later one is drawn when it arrives, and until then the
// result line shows, dimmed, that it is being computed.
#pragma once

#include "base/base.h"

struct Framebuffer;
struct TextMetrics;

// How long a frame waits for the worker before it draws the computing state instead: about
// one frame at 60 Hz (16 ms). Tests that read the result right after a frame raise it.
extern s32 compute_budget_ms;
// How often the computing state is redrawn while the work runs.
enum : s32 { COMPUTE_TICK_MS = 250 };

// Evaluates expression at precision into result_field: through the worker (starting it when it
// is not running), or on this thread when the worker cannot be started. A snapshot equal to the latest
// one only puts that snapshot's result back into the field (or keeps the field empty while it
// is being computed).
void compute_result(Str expression, s32 precision);
// True while result_field waits for the worker; the field is then empty.
bool compute_pending();
// What the computing state said when it was last drawn ("Computing... 2.3 s", with the digits
// while they are counted), for screen readers; empty while nothing is being computed, and
// before the first frame of the work has drawn it.
Str compute_status();
// For the main loop after each batch of messages: takes a result that has arrived into
// result_field and asks for a redraw, or asks for one when the computing state is due.
void compute_poll();
// How long the main loop may sleep before compute_poll has something to do; -1: no limit.
s32 compute_sleep_ms();
// Draws the computing state with its top-left corner at (x, y), in text of metrics: "Computing... 1.2 s", with
// ", 51234 of 200001 digits" while a quotient's digits are counted, in grey.
void compute_draw(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y);
// Cancels the work and ends the worker (the window is gone).
void compute_stop();
