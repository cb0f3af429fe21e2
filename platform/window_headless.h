// The headless window backend's own calls, for the tests that drive a program through it:
// queue the events a user would cause, then let window_pump_messages deliver them.
#pragma once

#include "platform/input.h"
#include "platform/window.h"

// What the backend has seen since the process started (tests read it, and may reset it).
struct HeadlessRecord {
    u32 presents;      // window_present calls on a live framebuffer window
    u32 shows;         // window_show(window, true) calls on a live window
    s32 cursor;        // the last set_cursor index, -1 before the first
};
extern HeadlessRecord headless_record;

// The DPI of the display new windows open on: 96 unless a test sets another. An
// EVENT_DPI_CHANGED, when delivered, sets the window's dpi to the event's.
extern s32 headless_dpi;

// window_create fails this many times before it makes windows again (0: never fails).
extern u32 headless_failing_creations;
// The largest side window_create makes here (it refuses more, as SDL does).
enum { HEADLESS_CLIENT_LIMIT = 16384 };

// Queues a copy of event for the next window_pump_messages; a null event->window means the
// most recently created window that is live when the event is delivered. False when the
// queue cannot grow.
bool headless_queue_event(const InputEvent* event);
// Events waiting in the queue.
u32 headless_queued_count();
