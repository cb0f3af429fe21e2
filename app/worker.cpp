// The evaluation worker's thread and the hand-over between it and the window's thread. No OS
// headers: the thread, the lock and the events come from base/thread.h.
#include "app/worker.h"

#include "base/os.h"
#include "base/thread.h"

//~ Shared between the two threads; every field below is read and written under `lock`.
static Lock* lock;
static Event* work_event;   // raised for the worker: a snapshot is pending, or it is to quit
static Event* done_event;   // raised for the window's thread: a result was stored
static Event* exit_event;   // raised by the worker as its last act
static Thread* thread;
static WorkerEvaluate* evaluate;
static void (*wake_window)();

// The latest snapshot handed over, and whether the worker has still to pick it up.
static TextBuffer want_text;
static s32 want_precision = -1;
static u64 want_id;
static bool want_pending;
static u64 last_id;   // the newest id handed out; ids are never reused

// The last snapshot computed to the end, and its result. The result is ready exactly when
// done_id == want_id.
static TextBuffer done_text;
static s32 done_precision = -1;
static TextBuffer done_result;
static u64 done_id;

// The evaluation in progress (the worker resets the control before each one).
static EvalControl control;
static bool running;
static u64 running_id;
static bool quitting;

//~ The worker's own: what it is evaluating and the result's copy, swapped with done_* when it
// is kept, and the arena.
static TextBuffer job_text;
static TextBuffer job_result;
static Arena worker_arena;
// What the copies shrink back to once their texts are short again.
static const u64 FIRST_COPY_CAPACITY = 1024;

static Str str_of(const TextBuffer* buffer) { return Str{buffer->length, buffer->data}; }

static void swap_buffers(TextBuffer* a, TextBuffer* b) {
    TextBuffer t = *a;
    *a = *b;
    *b = t;
}

// Takes the pending snapshot into job_text; false when there is none or the worker is to quit.
static bool job_take(u64* id, s32* precision, bool* copied) {
    lock_enter(lock);
    bool take = want_pending && !quitting;
    if (take) {
        want_pending = false;
        *id = want_id;
        *precision = want_precision;
        *copied = textbuffer_set(&job_text, want_text.data, want_text.length);
        control.cancel.store(false);
        control.digits_done.store(0);
        control.digits_goal.store(0);
        running = true;
        running_id = want_id;
    }
    lock_leave(lock);
    return take;
}

// Stores the finished job's result when it still belongs to the latest snapshot.
static bool job_finish(u64 id, s32 precision, bool have_result) {
    lock_enter(lock);
    running = false;
    bool keep = have_result && id == want_id && !quitting;
    if (keep) {
        swap_buffers(&job_text, &done_text);
        swap_buffers(&job_result, &done_result);
        done_precision = precision;
        done_id = id;
    }
    lock_leave(lock);
    return keep;
}

static void worker_main(void*) {
    for (;;) {
        event_wait(work_event, -1);
        lock_enter(lock);
        bool quit = quitting;
        lock_leave(lock);
        if (quit) break;

        u64 id = 0;
        s32 precision = 0;
        bool copied = false;
        while (job_take(&id, &precision, &copied)) {
            // A snapshot that could not be copied is answered like an arena that ran out.
            Str result = copied ? evaluate(&worker_arena, precision, str_of(&job_text), &control)
                                : STR(out_of_memory_message);
            // Cancelled: {0, null}, dropped below.
            bool have = result.data && (textbuffer_set(&job_result, result.data, result.length) ||
                                        textbuffer_set(&job_result, out_of_memory_message,
                                                       sizeof out_of_memory_message - 1));
            arena_reset(&worker_arena);
            if (job_finish(id, precision, have)) {
                event_set(done_event);
                if (wake_window) wake_window();
            }
        }
    }
    event_set(exit_event);
}

//~ The window's side.
bool worker_running() { return thread != nullptr; }

bool worker_start(WorkerEvaluate* evaluate_with, void (*wake)()) {
    if (thread) return true;
    clock_init();   // the waits count time; calling it again changes nothing
    if (!lock) lock = lock_create();
    if (!work_event) work_event = event_create();
    if (!done_event) done_event = event_create();
    if (!exit_event) exit_event = event_create();
    if (!worker_arena.base) worker_arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
    if (!lock || !work_event || !done_event || !exit_event || !worker_arena.base) return false;
    evaluate = evaluate_with;
    wake_window = wake;
    // A fresh start: no snapshot yet, an empty result ready.
    quitting = false;
    want_text.length = 0;
    want_precision = -1;
    want_pending = false;
    done_precision = -1;
    done_result.length = 0;
    want_id = done_id = ++last_id;
    thread = thread_start(worker_main, nullptr);
    return thread != nullptr;
}

void worker_stop(s32 milliseconds) {
    if (!thread) return;
    lock_enter(lock);
    quitting = true;
    control.cancel.store(true);
    lock_leave(lock);
    event_set(work_event);
    if (event_wait(exit_event, milliseconds)) thread_join(thread);
    thread = nullptr;
}

bool worker_submit(Str expression, s32 precision) {
    lock_enter(lock);
    bool same = precision == want_precision && str_equal(expression, str_of(&want_text));
    if (!same) {
        if (running) control.cancel.store(true);
        if (!textbuffer_set(&want_text, expression.data, expression.length)) {
            // Out of memory: the snapshot cannot be kept. It is answered with the engine's own
            // message for that, and the next snapshot is taken as new whatever it holds.
            want_text.length = 0;
            want_precision = -1;
            want_pending = false;
            want_id = ++last_id;
            done_precision = -1;
            done_id = want_id;
            if (!textbuffer_set(&done_result, out_of_memory_message, sizeof out_of_memory_message - 1)) {
                done_result.length = 0;
            }
        } else if (precision == done_precision && str_equal(expression, str_of(&done_text))) {
            // Back to the snapshot computed last: its result is still at hand.
            want_precision = precision;
            want_pending = false;
            want_id = done_id;
        } else {
            want_precision = precision;
            want_pending = true;
            want_id = ++last_id;
        }
    }
    bool pending = want_pending;
    lock_leave(lock);
    if (pending) event_set(work_event);
    return !same;
}

bool worker_result(TextBuffer* out) {
    lock_enter(lock);
    bool ready = done_id == want_id;
    if (ready && !textbuffer_set(out, done_result.data, done_result.length)) {
        textbuffer_set(out, out_of_memory_message, sizeof out_of_memory_message - 1);
    }
    lock_leave(lock);
    return ready;
}

static bool result_ready() {
    lock_enter(lock);
    bool ready = done_id == want_id;
    lock_leave(lock);
    return ready;
}

bool worker_wait(s32 milliseconds) {
    u64 start = perf_counter();
    for (;;) {
        if (result_ready()) return true;
        u64 waited = ticks_to_microseconds(perf_counter() - start) / 1000;
        if (milliseconds >= 0 && waited >= (u64)milliseconds) return false;
        // done_event may still be raised by a result that a newer snapshot has since made
        // stale: wake, look again, wait out the rest.
        event_wait(done_event, milliseconds < 0 ? -1 : milliseconds - (s32)waited);
    }
}

WorkerProgress worker_progress() {
    WorkerProgress progress = {false, 0, 0};
    lock_enter(lock);
    progress.busy = done_id != want_id;
    if (progress.busy && running && running_id == want_id) {
        progress.digits_done = control.digits_done.load();
        progress.digits_goal = control.digits_goal.load();
    }
    lock_leave(lock);
    return progress;
}

void worker_release_memory() {
    if (!lock) return;
    lock_enter(lock);
    // Not running and nothing pending: the worker waits, and its arena and its own copies are
    // not in use until it takes the lock again.
    if (!running && !want_pending) {
        arena_release(&worker_arena, ARENA_RETAINED_SIZE);
        // Their texts belong to snapshots no longer wanted.
        job_text.length = job_result.length = 0;
        if (job_text.data) job_text.data[0] = 0;
        if (job_result.data) job_result.data[0] = 0;
        textbuffer_fit(&job_text, FIRST_COPY_CAPACITY);
        textbuffer_fit(&job_result, FIRST_COPY_CAPACITY);
    }
    textbuffer_fit(&want_text, FIRST_COPY_CAPACITY);
    textbuffer_fit(&done_text, FIRST_COPY_CAPACITY);
    textbuffer_fit(&done_result, FIRST_COPY_CAPACITY);
    lock_leave(lock);
}

u64 worker_held_bytes() {
    if (!lock) return 0;
    lock_enter(lock);
    u64 held = worker_arena.base ? vm_resident_bytes(worker_arena.base, worker_arena.reserved) : 0;
    const TextBuffer* copies[] = {&want_text, &done_text, &done_result, &job_text, &job_result};
    for (const TextBuffer* copy : copies) held += copy->data ? copy->capacity + 1 : 0;
    lock_leave(lock);
    return held;
}
